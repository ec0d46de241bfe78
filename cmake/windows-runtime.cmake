# The runnable Windows folder: `cmake --install <build> --prefix <folder>` puts the programs, the
# DLLs they load and Qt's plugins side by side, so the folder runs as it is (windeployqt does this
# for a native Qt; the cross build has none). Qt looks for its plugins beside the program.
# Qt's prefix: the Windows SDK when cross-built, the Qt installation (whose bin/ holds the MinGW
# runtime DLLs too) when built on Windows.
get_filename_component(PELLWYN_WINDOWS_SDK "${Qt6_DIR}/../../.." ABSOLUTE)
set(sdk_bin ${PELLWYN_WINDOWS_SDK}/bin)
set(sdk_plugins ${PELLWYN_WINDOWS_SDK}/plugins)

install(TARGETS pellwyn pellwyn-tool RUNTIME DESTINATION .)
# Qt, libcurl (with Windows' own TLS, so no OpenSSL), and the shared MinGW runtime the Qt DLLs and
# the programs are linked against.
install(FILES
  ${sdk_bin}/Qt6Core.dll ${sdk_bin}/Qt6Gui.dll ${sdk_bin}/Qt6Widgets.dll $<TARGET_FILE:CURL::libcurl>
  ${sdk_bin}/libstdc++-6.dll ${sdk_bin}/libgcc_s_seh-1.dll ${sdk_bin}/libwinpthread-1.dll
  DESTINATION .)
install(FILES ${sdk_plugins}/platforms/qwindows.dll DESTINATION platforms)
# Card images from Scryfall are JPEG; PNG is built into Qt itself.
install(FILES ${sdk_plugins}/imageformats/qjpeg.dll DESTINATION imageformats)
# The native look of message boxes and the progress dialog.
install(FILES ${sdk_plugins}/styles/qwindowsvistastyle.dll DESTINATION styles)
# Whoever receives these DLLs receives their licences too.
install(DIRECTORY ${PELLWYN_WINDOWS_SDK}/share/licenses/ DESTINATION licenses)

# The installer (packaging/windows/pellwyn.nsi, made by makensis from the folder above) carries
# the version the program reports, and Windows' four-part form of it for the file's properties.
get_directory_property(app_version DIRECTORY src DEFINITION PELLWYN_APP_VERSION)
string(REGEX MATCHALL "[0-9]+" version_parts "${app_version}")
list(APPEND version_parts 0 0 0 0)
list(SUBLIST version_parts 0 4 version_parts)
list(JOIN version_parts "." version_4)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/installer_version.nsh CONTENT
  "!define PRODUCT_VERSION \"${app_version}\"\n!define PRODUCT_VERSION_4 \"${version_4}\"\n")
