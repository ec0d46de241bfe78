# macOS: pellwyn as the application bundle Pellwyn.app, with the Info.plist that names it to the
# system (the bundle identifier claims the program's identity, the usage text is shown when the
# system asks for the Screen Recording permission). Included only on Apple platforms.
set(PELLWYN_BUNDLE_ID "com.pellwyn.Pellwyn" CACHE STRING "macOS bundle identifier of Pellwyn.app")
set(PELLWYN_MACOS_MINIMUM "11.0" CACHE STRING "Oldest macOS that Pellwyn.app starts on")
set(PELLWYN_SCREEN_CAPTURE_USAGE
  "Pellwyn reads the MTG Arena window to see the cards in your pack. Nothing is recorded or sent anywhere."
  CACHE STRING "Text macOS shows when it asks for the Screen Recording permission")

# pellwyn_macos_bundle(TARGET VERSION): makes TARGET Pellwyn.app.
function(pellwyn_macos_bundle target version)
  set(PELLWYN_BUNDLE_EXECUTABLE Pellwyn)
  set(PELLWYN_APP_VERSION ${version})
  set(plist ${CMAKE_CURRENT_BINARY_DIR}/${target}-Info.plist)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/macos/Info.plist.in ${plist} @ONLY)
  set_target_properties(${target} PROPERTIES
    MACOSX_BUNDLE ON
    OUTPUT_NAME Pellwyn
    MACOSX_BUNDLE_INFO_PLIST ${plist})
endfunction()
