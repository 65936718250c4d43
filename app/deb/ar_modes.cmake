# Run by cpack (CPACK_POST_BUILD_SCRIPTS) on each finished package: the Debian package is an ar
# archive whose member headers carry the modes that cpack's temporary files had, which follow the
# caller's umask. Each member's mode is set to 0644 in place, so that the package's bytes do not.
cmake_policy(VERSION 3.25)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" total)
  # After the 8-byte magic, each member: a 60-byte header (name 16, time 12, owner 6, group 6,
  # mode 8, size 10, end 2), then its data, padded to an even length.
  set(offset 8)
  while(offset LESS total)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at offset ${offset}")
    endif()
    math(EXPR mode_offset "${offset} + 40")
    execute_process(COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=$2 conv=notrunc status=none"
      sh "${package}" ${mode_offset} COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
