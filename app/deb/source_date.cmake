# Run by cpack (CPACK_PROJECT_CONFIG_FILE): the time that every file in the package is clamped to.
# A SOURCE_DATE_EPOCH given by the caller wins; otherwise it is the time of the last commit of
# CORVANE_SOURCE_DIR, so that packages made from the same commit are the same bytes.
cmake_policy(VERSION 3.25)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
find_program(CORVANE_GIT git)
if(CORVANE_GIT)
  execute_process(COMMAND ${CORVANE_GIT} -C ${CORVANE_SOURCE_DIR} log -1 --format=%ct
    RESULT_VARIABLE rc OUTPUT_VARIABLE epoch ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(CORVANE_GIT AND rc EQUAL 0 AND epoch MATCHES "^[0-9]+$")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
else()
  message(WARNING "no SOURCE_DATE_EPOCH and no commit to take it from: the package's file times "
    "are the times of the build")
endif()
