# corvane_desktop: the Qt desktop host, a module that the corvane executable opens with dlopen only
# when it runs the desktop program. Nothing else links Qt.
set(CORVANE_DESKTOP_DIR ${CMAKE_CURRENT_LIST_DIR})

if(CORVANE_DESKTOP)
  find_package(Qt6 6.4 QUIET COMPONENTS Widgets WebEngineWidgets WebChannel DBus Quick)
  find_package(X11 QUIET)
  if(NOT Qt6WebEngineWidgets_FOUND OR NOT Qt6WebChannel_FOUND OR NOT Qt6DBus_FOUND
     OR NOT X11_xcb_FOUND)
    message(WARNING "Qt 6 WebEngineWidgets/WebChannel or libxcb not found: building without the desktop program "
                    "(only CORVANE_HEADLESS=1 runs)")
    set(CORVANE_DESKTOP OFF CACHE BOOL "Build the Qt desktop module" FORCE)
  endif()
endif()

if(CORVANE_DESKTOP)
  # The Qt adapters, compiled once for the module and its tests.
  add_library(corvane_desktop_qt STATIC
    ${CORVANE_DESKTOP_DIR}/src/desktop/app_page.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/appearance.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/command_bridge.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/engine_logging.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/engine_switches.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/immediate_exit.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/main_window.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/app_config.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/page_lifecycle.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/page_scheme.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/qt_application.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/quit_signals.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/qt_setup_host.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/qt_tray.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/show_requests.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/software_rendering.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/tray_clicks.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/tray_icon_image.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/tray_presence.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/x11_tray.cpp
    ${CORVANE_DESKTOP_DIR}/src/desktop/page_language.cpp
  )
  set_target_properties(corvane_desktop_qt PROPERTIES AUTOMOC ON CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(corvane_desktop_qt PUBLIC ${CORVANE_DESKTOP_DIR}/src/desktop)
  # The page files and images, compiled in from the source tree at build time.
  set(corvane_page_dir ${PROJECT_SOURCE_DIR}/ui)
  qt_add_resources(corvane_desktop_qt "corvane_page" PREFIX "/corvane/page" BASE ${corvane_page_dir}
    FILES ${corvane_page_dir}/index.html ${corvane_page_dir}/styles.css ${corvane_page_dir}/icon.png
          ${corvane_page_dir}/app.js)
  qt_add_resources(corvane_desktop_qt "corvane_icons" PREFIX "/corvane/icons" BASE ${CORVANE_DESKTOP_DIR}/icons
    FILES ${CORVANE_DESKTOP_DIR}/icons/32x32.png ${CORVANE_DESKTOP_DIR}/icons/tray-template.png)
  target_compile_definitions(corvane_desktop_qt PUBLIC QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII)
  if(Qt6_VERSION VERSION_GREATER_EQUAL 6.7)  # older Qt has no such switch
    target_compile_definitions(corvane_desktop_qt PUBLIC QT_NO_CONTEXTLESS_CONNECT)
  endif()
  target_link_libraries(corvane_desktop_qt PUBLIC corvane_host Qt6::Widgets Qt6::WebEngineWidgets
    Qt6::WebChannel Qt6::DBus Qt6::Quick PRIVATE X11::xcb corvane_warnings)

  add_library(corvane_desktop MODULE ${CORVANE_DESKTOP_DIR}/src/desktop/desktop_main.cpp)
  target_link_libraries(corvane_desktop PRIVATE corvane_desktop_qt corvane_warnings)
  # One exported symbol (corvane_desktop_main); the static libraries stay private to the module.
  set_target_properties(corvane_desktop PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(corvane_desktop PRIVATE -Wl,--exclude-libs,ALL -Wl,-z,defs)
endif()

if(TARGET corvane)
  if(CORVANE_DESKTOP)
    # The executable looks for the module beside itself (build tree), then in ../lib/corvane.
    target_compile_definitions(corvane PRIVATE CORVANE_HAS_DESKTOP=1
      CORVANE_DESKTOP_MODULE="corvane_desktop.so" CORVANE_DESKTOP_LIBDIR="../lib/corvane")
    target_link_libraries(corvane PRIVATE corvane_host ${CMAKE_DL_LIBS})
    add_dependencies(corvane corvane_desktop)
    # Where Qt's platform plugins are installed: the entry checks there, before it loads Qt, that
    # the platform Qt would choose has its plugin.
    # A shared Qt does not import its plugins' targets by itself.
    if(NOT TARGET Qt6::QXcbIntegrationPlugin)
      find_package(Qt6QXcbIntegrationPlugin QUIET PATHS ${Qt6Gui_DIR} NO_DEFAULT_PATH)
    endif()
    if(TARGET Qt6::QXcbIntegrationPlugin)
      get_target_property(corvane_xcb_plugin Qt6::QXcbIntegrationPlugin LOCATION)
      if(corvane_xcb_plugin)
        get_filename_component(CORVANE_QT_PLATFORMS_DIR ${corvane_xcb_plugin} DIRECTORY)
        target_compile_definitions(corvane PRIVATE
          CORVANE_QT_PLATFORMS_DIR="${CORVANE_QT_PLATFORMS_DIR}")
      endif()
    endif()
  endif()
endif()

# The Qt adapters' tests, on Qt's offscreen platform (no display needed).
if(CORVANE_DESKTOP AND CORVANE_BUILD_TESTS)
  add_executable(corvane_desktop_tests
    ${CORVANE_DESKTOP_DIR}/tests/desktop/app_page_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/appearance_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/command_bridge_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/engine_logging_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/engine_switches_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/app_config_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/main_window_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/page_scheme_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/qt_application_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/qt_setup_host_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/qt_tray_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/show_requests_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/software_rendering_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/tray_clicks_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/tray_icon_image_test.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/test_main.cpp
    ${CORVANE_DESKTOP_DIR}/tests/desktop/page_language_test.cpp
  )
  set_target_properties(corvane_desktop_tests PROPERTIES AUTOMOC ON)
  target_compile_definitions(corvane_desktop_tests PRIVATE CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(corvane_desktop_tests PRIVATE corvane_desktop_qt corvane_warnings GTest::gtest)
  gtest_discover_tests(corvane_desktop_tests PROPERTIES LABELS desktop
    ENVIRONMENT QT_QPA_PLATFORM=offscreen DISCOVERY_TIMEOUT 60)
endif()

# End-to-end tests of the real program on the display that scripts/test provides (skipped without
# one). Each runs with a private /tmp where it can (see scripts/private_tmp.sh); they share the
# display's tray, so they never run at the same time.
if(CORVANE_DESKTOP AND CORVANE_BUILD_TESTS)
  find_package(X11 REQUIRED)
  find_program(CORVANE_NODE node REQUIRED)
  add_executable(corvane_e2e_xclose ${CORVANE_DESKTOP_DIR}/tests/e2e/xclose.cpp)
  target_link_libraries(corvane_e2e_xclose PRIVATE X11::X11 corvane_warnings)
  add_executable(corvane_e2e_tray_manager ${CORVANE_DESKTOP_DIR}/tests/e2e/tray_manager.cpp)
  target_link_libraries(corvane_e2e_tray_manager PRIVATE X11::X11 corvane_warnings)
  add_executable(corvane_e2e_frames ${CORVANE_DESKTOP_DIR}/tests/e2e/frames.cpp)
  target_link_libraries(corvane_e2e_frames PRIVATE X11::X11 corvane_warnings)

  set(corvane_e2e_out ${CMAKE_CURRENT_BINARY_DIR}/e2e)
  foreach(name desktop page page_hidden status_notifier appearance tray_contrast launch no_tray reshow)
    add_test(NAME e2e_${name} COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/private_tmp.sh
      ${CORVANE_NODE} ${CORVANE_DESKTOP_DIR}/tests/e2e/${name}.test.mjs)
    set_tests_properties(e2e_${name} PROPERTIES
      LABELS desktop
      SKIP_RETURN_CODE 77
      RESOURCE_LOCK corvane_single_instance
      TIMEOUT 300
      ENVIRONMENT "CORVANE_BIN=$<TARGET_FILE:corvane>;CORVANE_E2E_XCLOSE=$<TARGET_FILE:corvane_e2e_xclose>;CORVANE_E2E_TRAY_MANAGER=$<TARGET_FILE:corvane_e2e_tray_manager>;CORVANE_E2E_FRAMES=$<TARGET_FILE:corvane_e2e_frames>;CORVANE_E2E_OUT=${corvane_e2e_out};CORVANE_E2E_QT_PLATFORMS=${CORVANE_QT_PLATFORMS_DIR}")
  endforeach()
endif()
