# corvane_host: the desktop host's logic in plain C++ (no Qt), and its unit tests.
set(CORVANE_HOST_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(corvane_host STATIC
  ${CORVANE_HOST_DIR}/src/host/env.cpp
  ${CORVANE_HOST_DIR}/src/host/utf8.cpp
  ${CORVANE_HOST_DIR}/src/host/tray.cpp
)
target_include_directories(corvane_host PUBLIC ${CORVANE_HOST_DIR}/include
  ${CORVANE_HOST_DIR}/../core/include)
target_link_libraries(corvane_host PUBLIC nlohmann_json::nlohmann_json Threads::Threads
  PRIVATE corvane_warnings)
