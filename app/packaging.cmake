# Installation and the Debian package: the program, the desktop module beside it in lib/corvane,
# the desktop entry and the icons in the hicolor theme.
set(CORVANE_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS corvane RUNTIME DESTINATION bin)
if(CORVANE_DESKTOP)
  install(TARGETS corvane_desktop LIBRARY DESTINATION lib/corvane)
  install(FILES ${CORVANE_PACKAGING_DIR}/corvane.desktop DESTINATION share/applications)
  foreach(size 32 128 256 512)
    install(FILES ${CORVANE_PACKAGING_DIR}/icons/${size}x${size}.png
      DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME corvane.png)
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION 0.2.0)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Pairs this computer with a cloud console, from the tray")
set(CPACK_PACKAGE_DESCRIPTION
  "Corvane pairs this computer with a cloud console by a six-digit code, keeps the link, shows \
whether a console session is active, reports published updates, starts quietly at sign-in and \
lives in the tray. The same status and actions are served on a loopback-only HTTP API.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvane maintainers")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CORVANE_DESKTOP)
  # The web engine's helper process is loaded by path, so no library dependency names it.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6webenginecore6-bin)
endif()
include(CPack)
