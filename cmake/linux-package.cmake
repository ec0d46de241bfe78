# The Linux packages, built by CPack (scripts/package): "pellwyn" with the desktop program, its
# command-line tool, the menu entry, the icons and the AppStream record, and "pellwyn-service"
# with the web service, its systemd unit and the system user it runs as. Install prefix /usr.
set(pkg_dir ${PROJECT_SOURCE_DIR}/packaging/linux)
include(GNUInstallDirs)

# The icons are the program's own mark, painted at each size by the UI code.
add_executable(pellwyn-icons ${pkg_dir}/icons.cpp)
target_link_libraries(pellwyn-icons PRIVATE pellwyn_ui Qt6::Gui)
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor)
add_custom_command(OUTPUT ${icon_dir}/256x256/apps/pellwyn.png
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:pellwyn-icons> ${icon_dir}
  DEPENDS pellwyn-icons
  COMMENT "Painting the hicolor icons")
add_custom_target(pellwyn_icons ALL DEPENDS ${icon_dir}/256x256/apps/pellwyn.png)

configure_file(${pkg_dir}/io.github.pellwyn.Pellwyn.metainfo.xml
  ${CMAKE_CURRENT_BINARY_DIR}/io.github.pellwyn.Pellwyn.metainfo.xml @ONLY)
# The unit of deploy/, with a system user made by the package in place of a dynamic one.
file(READ ${PROJECT_SOURCE_DIR}/deploy/pellwyn-service.service unit)
string(REPLACE "# A system user of its own, made by systemd; its data lives in /var/lib/pellwyn-service.\nDynamicUser=yes"
  "# The package's system user; its data lives in /var/lib/pellwyn-service.\nUser=pellwyn-service\nGroup=pellwyn-service"
  unit "${unit}")
if(NOT unit MATCHES "User=pellwyn-service")
  message(FATAL_ERROR "deploy/pellwyn-service.service no longer names its user as expected")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/pellwyn-service.service "${unit}")

install(TARGETS pellwyn pellwyn-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
install(FILES ${pkg_dir}/pellwyn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT app)
install(DIRECTORY ${icon_dir} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT app)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/io.github.pellwyn.Pellwyn.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT app)
# A native package's changelog, one entry for the version built, compressed reproducibly.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(package pellwyn pellwyn-service)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/changelog/${package}/changelog
    "${package} (${PROJECT_VERSION}) stable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}.\n\n"
    " -- The Pellwyn developers <support@pellwyn.example>  ${changelog_date}\n")
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog/${package}/changelog.gz
    COMMAND gzip -n -9 -f -k ${CMAKE_CURRENT_BINARY_DIR}/changelog/${package}/changelog
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog/${package}/changelog)
  list(APPEND changelogs ${CMAKE_CURRENT_BINARY_DIR}/changelog/${package}/changelog.gz)
endforeach()
add_custom_target(pellwyn_changelogs ALL DEPENDS ${changelogs})
install(FILES ${pkg_dir}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog/pellwyn/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pellwyn COMPONENT app)

install(TARGETS pellwyn-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT service)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pellwyn-service.service
  DESTINATION lib/systemd/system COMPONENT service)
install(FILES ${pkg_dir}/copyright
  ${CMAKE_CURRENT_BINARY_DIR}/changelog/pellwyn-service/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pellwyn-service COMPONENT service)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellwyn)
set(CPACK_PACKAGE_VENDOR "The Pellwyn developers")
set(CPACK_PACKAGE_CONTACT "The Pellwyn developers <support@pellwyn.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app service)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pellwyn.example")
set(CPACK_DEBIAN_APP_PACKAGE_NAME pellwyn)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_APP_DESCRIPTION "draft companion for MTG Arena
Pellwyn runs beside MTG Arena while you draft: it follows the game's log,
finds the pack's cards on screen and shows a grade for each card in a side
panel and as stamps over the cards, and builds a deck from the finished pool.
pellwyn-tool runs the stages of that pipeline from the command line.")
set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME pellwyn-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVICE_DESCRIPTION "web service behind the Pellwyn draft companion
Accounts, pick advice and deck building for the Pellwyn desktop program,
with a systemd unit that runs it as its own system user.")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
  ${pkg_dir}/postinst ${pkg_dir}/prerm ${pkg_dir}/postrm)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
