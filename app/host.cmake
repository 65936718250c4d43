# corvane_host: the desktop host's logic in plain C++ (no Qt), and its unit tests.
set(CORVANE_HOST_DIR ${CMAKE_CURRENT_LIST_DIR})

if(APPLE)
  set(CORVANE_HOST_PLATFORM ${CORVANE_HOST_DIR}/src/host/autostart_macos.cpp)
else()
  set(CORVANE_HOST_PLATFORM ${CORVANE_HOST_DIR}/src/host/autostart_linux.cpp)
endif()

add_library(corvane_host STATIC
  ${CORVANE_HOST_DIR}/src/host/autostart.cpp
  ${CORVANE_HOST_DIR}/src/host/commands.cpp
  ${CORVANE_HOST_DIR}/src/host/plugin_autostart.cpp
  ${CORVANE_HOST_DIR}/src/host/runtime_dir.cpp
  ${CORVANE_HOST_DIR}/src/host/setup.cpp
  ${CORVANE_HOST_DIR}/src/host/single_instance.cpp
  ${CORVANE_HOST_DIR}/src/host/tray.cpp
  ${CORVANE_HOST_DIR}/src/host/user_home.cpp
  ${CORVANE_HOST_DIR}/src/host/web_thread.cpp
  ${CORVANE_HOST_DIR}/src/host/window_events.cpp
  ${CORVANE_HOST_PLATFORM}
)
target_include_directories(corvane_host PUBLIC ${CORVANE_HOST_DIR}/include)
target_link_libraries(corvane_host PUBLIC corvane_shell corvane_package_info nlohmann_json::nlohmann_json Threads::Threads
  PRIVATE corvane_warnings)

if(CORVANE_BUILD_TESTS)
  add_executable(corvane_app_tests
    ${CORVANE_HOST_DIR}/tests/autostart_test.cpp
    ${CORVANE_HOST_DIR}/tests/commands_test.cpp
    ${CORVANE_HOST_DIR}/tests/package_info_test.cpp
    ${CORVANE_HOST_DIR}/tests/runtime_dir_test.cpp
    ${CORVANE_HOST_DIR}/tests/setup_test.cpp
    ${CORVANE_HOST_DIR}/tests/single_instance_test.cpp
    ${CORVANE_HOST_DIR}/tests/tray_test.cpp
    ${CORVANE_HOST_DIR}/tests/web_thread_test.cpp
    ${CORVANE_HOST_DIR}/tests/window_events_test.cpp
  )
  target_include_directories(corvane_app_tests PRIVATE ${CORVANE_HOST_DIR}/src/host
    ${CORVANE_HOST_DIR}/tests)
  target_compile_definitions(corvane_app_tests PRIVATE CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(corvane_app_tests PRIVATE corvane_host corvane_warnings corvane_test_support GTest::gtest_main)
  # Suites named *Concurrency* start threads or sockets: they carry the label the tsan preset runs.
  gtest_discover_tests(corvane_app_tests TEST_FILTER "-*Concurrency*" DISCOVERY_TIMEOUT 30)
  gtest_discover_tests(corvane_app_tests TEST_FILTER "*Concurrency*"
    PROPERTIES LABELS concurrency DISCOVERY_TIMEOUT 30)
endif()
