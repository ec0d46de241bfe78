; The Windows installer: a per-user install (no administrator rights) of the runnable folder that
; `cmake --install` lays out, with a Start-menu entry and an uninstaller.
;   makensis -DSOURCE=<runnable folder> -DVERSION_FILE=<build>/installer_version.nsh
;            -DOUTFILE=<installer.exe> [-DSIGN=<command that signs the file named after it>]
; VERSION_FILE is written by the build (cmake/windows-runtime.cmake), so the installer carries
; the version the program reports. With SIGN the uninstaller is signed before it is packed into
; the installer; the release script signs the installer itself afterwards.
; `/S` installs and uninstalls silently.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "${VERSION_FILE}"
!include LogicLib.nsh
!include MUI2.nsh

!define PRODUCT "Pellwyn"
!define APP_ID "Pellwyn.Overlay"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; Per user, so that an update never needs an administrator; beside other per-user programs.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${PRODUCT_VERSION}"

VIProductVersion "${PRODUCT_VERSION_4}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${PRODUCT_VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PRODUCT}"

!ifdef SIGN
  !uninstfinalize `${SIGN} "%1"` = 0
!endif

; No choice of folder: the uninstaller removes its folder whole, which must never be one the
; user keeps other things in.
!define MUI_FINISHPAGE_RUN "$INSTDIR\pellwyn.exe"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; The shortcut carries the identity the running program claims, so that the taskbar files the
; program's windows under the Start-menu entry (its name and icon) and not under pellwyn.exe.
; Through the shell link's property store: NSIS has no instruction for it.
Function SetShortcutAppId
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, \
    g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r0'
  ${If} $0 <> 0
    Return
  ${EndIf}
  ; IPersistFile: Load(STGM_READWRITE), later Save.
  System::Call '$1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r2) i .r0'
  ${If} $0 = 0
    System::Call '$2->5(w "${SHORTCUT}", i 2) i .r0'
    ; IPropertyStore: SetValue(PKEY_AppUserModel_ID, VT_LPWSTR value), Commit.
    System::Call '$1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .r3) i .r0'
    ${If} $0 = 0
      System::Call '*(&g16 "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r4'
      System::Call '*(&w32 "${APP_ID}") p .r5'
      System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r5, p 0) p .r6'
      System::Call '$3->6(p r4, p r6) i .r0'
      System::Call '$3->7() i .r0'
      System::Call '$2->6(w "${SHORTCUT}", i 1)'
      System::Call '$3->2()'
      System::Free $4
      System::Free $5
      System::Free $6
    ${EndIf}
    System::Call '$2->2()'
  ${EndIf}
  System::Call '$1->2()'
FunctionEnd

Section "Pellwyn"
  ; Started by the program's updater, which quits right after: wait (up to 30 s) until the old
  ; program has let go of its file.
  ${If} ${FileExists} "$INSTDIR\pellwyn.exe"
    StrCpy $0 0
    ${DoWhile} $0 < 60
      ClearErrors
      FileOpen $1 "$INSTDIR\pellwyn.exe" a
      ${IfNot} ${Errors}
        FileClose $1
        ${Break}
      ${EndIf}
      Sleep 500
      IntOp $0 $0 + 1
    ${Loop}
  ${EndIf}
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\pellwyn.exe" "" "$INSTDIR\pellwyn.exe" 0
  Call SetShortcutAppId

  ; Apps & features lists the per-user install under the current user's hive.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pellwyn.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "${SHORTCUT}"
  ; Only the program's folder: the data folder with the user's settings, sign-in and caches stays,
  ; as it does across updates.
  RMDir /r "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
