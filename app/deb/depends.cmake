# Run by cpack (CPACK_PROJECT_CONFIG_FILE): sets the package's Depends from the shared libraries
# that CORVANE_DEB_ELF need, as dpkg-shlibdeps finds them, plus CORVANE_DEB_EXTRA_DEPENDS; each
# package is listed once.
cmake_policy(VERSION 3.25)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(CORVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT CORVANE_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps not found: install dpkg-dev to build the Debian package")
endif()

# dpkg-shlibdeps reads debian/control from its working directory.
set(scratch ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch}/debian)
file(WRITE ${scratch}/debian/control "")
set(args)
foreach(elf IN LISTS CORVANE_DEB_ELF)
  list(APPEND args "-e${elf}")
endforeach()
execute_process(COMMAND ${CORVANE_DPKG_SHLIBDEPS} -O ${args}
  WORKING_DIRECTORY ${scratch}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${scratch})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${err}")
endif()
string(REGEX MATCH "shlibs:Depends=([^\n]*)" _ "${out}")
string(REPLACE ", " ";" depends "${CMAKE_MATCH_1}")
list(APPEND depends ${CORVANE_DEB_EXTRA_DEPENDS})
# One entry per package: the first one seen (dpkg-shlibdeps' versioned form) wins.
set(seen)
set(unique)
foreach(entry IN LISTS depends)
  string(REGEX MATCH "^[^ (]+" name "${entry}")
  if(NOT name IN_LIST seen)
    list(APPEND seen ${name})
    list(APPEND unique "${entry}")
  endif()
endforeach()
list(SORT unique)
list(JOIN unique ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
