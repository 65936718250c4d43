# Installation and the Debian package: the program, the desktop module beside it in lib/corvane,
# the desktop entry and the icons in the hicolor theme, with the manual page, copyright and
# changelog that a Debian package carries. The package's name and version are the package
# information of app/CMakeLists.txt, which the program itself carries too; its description, written
# for the people who install it, is here.
set(CORVANE_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CORVANE_PACKAGE_MAINTAINER "Corvane maintainers <maintainers@corvane.app>")
set(corvane_deb_out ${CMAKE_CURRENT_BINARY_DIR}/deb)

# The release's date is stated once, in the changelog's trailer line; the AppStream metadata takes
# it from there as YYYY-MM-DD.
file(STRINGS ${CORVANE_PACKAGING_DIR}/deb/changelog.in corvane_trailer REGEX "^ -- ")
if(NOT corvane_trailer MATCHES ", ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "no date in the trailer line of deb/changelog.in: ${corvane_trailer}")
endif()
set(corvane_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND corvane_months ${CMAKE_MATCH_2} corvane_month)
if(corvane_month LESS 0)
  message(FATAL_ERROR "unknown month ${CMAKE_MATCH_2} in deb/changelog.in")
endif()
math(EXPR corvane_month "${corvane_month} + 1")
string(LENGTH "${CMAKE_MATCH_1}" corvane_day_digits)
set(corvane_day ${CMAKE_MATCH_1})
if(corvane_day_digits EQUAL 1)
  set(corvane_day 0${corvane_day})
endif()
if(corvane_month LESS 10)
  set(corvane_month 0${corvane_month})
endif()
set(CORVANE_RELEASE_DATE ${CMAKE_MATCH_3}-${corvane_month}-${corvane_day})

install(TARGETS corvane RUNTIME DESTINATION bin)
if(CORVANE_DESKTOP)
  install(TARGETS corvane_desktop LIBRARY DESTINATION lib/corvane)
  install(FILES ${CORVANE_PACKAGING_DIR}/corvane.desktop DESTINATION share/applications)
  # Software centres list the program by its AppStream metadata, named after the identifier.
  # Its release entry carries the project's version and the changelog's date.
  configure_file(${CORVANE_PACKAGING_DIR}/app.corvane.desktop.metainfo.xml.in
    ${corvane_deb_out}/app.corvane.desktop.metainfo.xml @ONLY)
  install(FILES ${corvane_deb_out}/app.corvane.desktop.metainfo.xml DESTINATION share/metainfo)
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
# Debian's synopsis is one English line on what the program does for its user, and the extended
# description tells that user, in English, what the program does for them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "pair this computer with a cloud console, from the tray
Corvane pairs this computer with a cloud console: start pairing and enter
the six-digit code it shows into the console. It then shows whether a
console session is active on this computer and lets you end it, and tells
you whether the release manifest in its home directory offers a newer or a
required version.
.
It lives in the system tray and starts there quietly when you sign in. The
same status and actions are offered on a local HTTP API that listens on the
loopback address only, and a headless mode runs that API alone, without a
window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The page and the tray menu speak Chinese; a fresh Debian system has no font for it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
if(CORVANE_DESKTOP)
  # Without Qt's Wayland plugin the window cannot open on a Wayland-only session.
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", qt6-wayland")
endif()
# The same tree gives the same package: CPack clamps every file time to SOURCE_DATE_EPOCH (set
# below from the last commit when the caller gives none), owns every file by root and lists the
# files in name order. The modes are set once the files are staged (deb/modes.cmake): the folders
# that installing makes follow the caller's umask.
set(CPACK_PRE_BUILD_SCRIPTS ${CORVANE_PACKAGING_DIR}/deb/modes.cmake)
# So do the modes in the package's own archive headers (deb/ar_modes.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${CORVANE_PACKAGING_DIR}/deb/ar_modes.cmake)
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
"set(CORVANE_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
include(\"${CORVANE_PACKAGING_DIR}/deb/source_date.cmake\")
set(CORVANE_DEB_ELF \"${corvane_deb_elf}\")
set(CORVANE_DEB_EXTRA_DEPENDS \"${corvane_deb_extra_depends}\")
include(\"${CORVANE_PACKAGING_DIR}/deb/depends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${corvane_deb_out}/cpack_config.cmake)
include(CPack)
