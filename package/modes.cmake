# Run by cpack twice, so that the package holds the modes Debian expects whatever the umask
# under which cpack made its files: before it packs (CPACK_PRE_BUILD_SCRIPTS), every folder of
# the staging tree gets 755; after (CPACK_POST_BUILD_SCRIPTS), each member of the .deb, an ar
# archive, gets the mode 100644 in its header, as dpkg-deb gives it.
set(mode_755 OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(NOT DEFINED CPACK_PACKAGE_FILES)
  file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  foreach(folder "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" ${folders})
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
      file(CHMOD "${folder}" PERMISSIONS ${mode_755})
    endif()
  endforeach()
  return()
endif()

# An ar member header is 60 bytes: name (16), date (12), owner (6), group (6), mode (8), size
# (10) and a closing quote and newline; the data follows, padded to an even length.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${deb}" deb_size)
  set(at 8)
  while(at LESS deb_size)
    file(READ "${deb}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "hextools: ${deb} is not an ar archive as cpack makes it")
    endif()
    math(EXPR mode_at "${at} + 40")
    execute_process(COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=$2 conv=notrunc status=none"
                            sh "${deb}" ${mode_at} RESULT_VARIABLE result)
    if(result)
      message(FATAL_ERROR "hextools: could not set the member modes of ${deb}")
    endif()
    math(EXPR at "${at} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
