# Run by cpack after it packs (CPACK_POST_BUILD_SCRIPTS): a .deb that came out with no
# Depends field, as happens when dpkg-shlibdeps is there but could not be run, is removed
# and the packing fails, so that no package that hides its dependencies is left behind.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND dpkg-deb -f "${deb}" Depends
    OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(result OR NOT depends MATCHES "^libc6 ")
    file(REMOVE "${deb}")
    message(FATAL_ERROR "hextools: ${deb} declares the dependencies \"${depends}\", not the C "
                        "library's; dpkg-shlibdeps (from dpkg-dev) did not run. The package is removed.")
  endif()
endforeach()
