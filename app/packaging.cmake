# Installation and the Debian package: the program, the desktop module beside it in lib/corvane,
# the desktop entry and the icons in the hicolor theme, with the manual page, copyright and
# changelog that a Debian package carries. The package's name, version and description are the
# package information of app/CMakeLists.txt, which the program itself carries too.
set(CORVANE_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CORVANE_PACKAGE_MAINTAINER "Corvane maintainers <maintainers@corvane.app>")

install(TARGETS corvane RUNTIME DESTINATION bin)
if(CORVANE_DESKTOP)
  install(TARGETS corvane_desktop LIBRARY DESTINATION lib/corvane)
  install(FILES ${CORVANE_PACKAGING_DIR}/corvane.desktop DESTINATION share/applications)
  # Software centres list the program by its AppStream metadata, named after the identifier.
  install(FILES ${CORVANE_PACKAGING_DIR}/app.corvane.desktop.metainfo.xml DESTINATION share/metainfo)
  # Every size that panels, menus and docks ask the theme for (scripts/make-icons renders them from
  # the drawing), and the drawing itself for any other size.
  foreach(size 16 22 24 32 48 128 256 512)
    install(FILES ${CORVANE_PACKAGING_DIR}/icons/${size}x${size}.png
      DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME corvane.png)
  endforeach()
  install(FILES ${CORVANE_PACKAGING_DIR}/icons/icon.svg
    DESTINATION share/icons/hicolor/scalable/apps RENAME corvane.svg)
  # The tray's symbolic icon, which a StatusNotifierItem host takes by name (kTrayIconName) and
  # draws in its panel's colours.
  install(FILES ${CORVANE_PACKAGING_DIR}/icons/tray-symbolic.svg
    DESTINATION share/icons/hicolor/scalable/apps RENAME corvane-symbolic.svg)
endif()

# Debian wants the manual page and the changelog compressed with gzip -9n (no name, no time stamp).
set(corvane_deb_out ${CMAKE_CURRENT_BINARY_DIR}/deb)
foreach(doc corvane.1 changelog)
  configure_file(${CORVANE_PACKAGING_DIR}/deb/${doc}.in ${corvane_deb_out}/${doc} @ONLY)
  execute_process(COMMAND gzip -9nc ${corvane_deb_out}/${doc} OUTPUT_FILE ${corvane_deb_out}/${doc}.gz
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${corvane_deb_out}/corvane.1.gz DESTINATION share/man/man1)
install(FILES ${CORVANE_PACKAGING_DIR}/deb/copyright ${corvane_deb_out}/changelog.gz
  DESTINATION share/doc/${CORVANE_PACKAGE_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${PROJECT_NAME})
# Debian's synopsis is one English line on what the program does for its user; the package
# information's own sentence opens the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "pair this computer with a cloud console, from the tray
${CORVANE_PACKAGE_DESCRIPTION}
.
Corvane starts pairing with a cloud console and shows its six-digit code,
shows whether a console session is active on this computer and lets you
end it, and reports the update verdict for the release manifest in its
home directory. It lives in the tray; the same status and actions are
served on a loopback-only HTTP API, and a headless mode runs that API
with no window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The page and the tray menu speak Chinese; a fresh Debian system has no font for it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
# CPack's own library scan would add ldconfig calls for the private module in lib/corvane, which
# the dynamic loader never searches; the dependencies are computed at packaging time instead
# (deb/depends.cmake), from the built program and module.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(corvane_deb_elf $<TARGET_FILE:corvane>)
set(corvane_deb_extra_depends "")
if(CORVANE_DESKTOP)
  list(APPEND corvane_deb_elf $<TARGET_FILE:corvane_desktop>)
  # The web engine's helper process is loaded by path, so no library dependency names it.
  set(corvane_deb_extra_depends libqt6webenginecore6-bin)
endif()
file(GENERATE OUTPUT ${corvane_deb_out}/cpack_config.cmake CONTENT
"set(CORVANE_DEB_ELF \"${corvane_deb_elf}\")
set(CORVANE_DEB_EXTRA_DEPENDS \"${corvane_deb_extra_depends}\")
include(\"${CORVANE_PACKAGING_DIR}/deb/depends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${corvane_deb_out}/cpack_config.cmake)
include(CPack)
