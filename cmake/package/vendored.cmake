# hextools added to a firmware project (add_subdirectory or FetchContent): the tools are built
# for the host, with the host's C++ compiler, as a project of their own (a build tree of their
# own, configured and built by one custom command), so that neither the firmware's toolchain,
# flags and targets reach them nor theirs the firmware's; they are imported as the global targets hextools::hexjoin and
# hextools::hexscribe, and the ROM functions are defined. The project's find_package(hextools)
# is answered too (CMake 3.24 and later look in the redirect folder first), so a firmware tree
# that vendors the tools keeps the same CMakeLists.txt as one that uses an installed package.

# A name (found on the PATH) or an absolute path; a STRING, so that CMake leaves a bare name
# as it is given instead of taking it as a file of the current folder.
set(HEXTOOLS_HOST_CXX_COMPILER "" CACHE STRING
    "C++ compiler of the host for the vendored hextools, a name on the PATH or a path (empty: the one CMake finds on its own)")
set(_hextools_host "${CMAKE_CURRENT_BINARY_DIR}/host")
set(_hextools_programs "${_hextools_host}/bin")
set(_hextools_suffix "")
if(CMAKE_HOST_WIN32)
  set(_hextools_suffix ".exe")
endif()

# The host build takes nothing of the firmware's: no toolchain file, and none of the
# compiler and flag variables of the environment, which a cross build may set for its target.
set(_hextools_args -DCMAKE_BUILD_TYPE=Release -DHEX_PROGRAMS_ONLY=ON
    "-DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${_hextools_programs}"
    "-DCMAKE_RUNTIME_OUTPUT_DIRECTORY_RELEASE=${_hextools_programs}")
if(CMAKE_MAKE_PROGRAM)
  list(APPEND _hextools_args "-DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}")
endif()
# The host compiler given is found and run now, so that a wrong one stops the configure
# rather than the host build's own configure at build time.
if(HEXTOOLS_HOST_CXX_COMPILER)
  set(_hextools_cxx "${HEXTOOLS_HOST_CXX_COMPILER}")
  if(NOT IS_ABSOLUTE "${_hextools_cxx}")
    if(_hextools_cxx MATCHES "[/\\\\]")
      message(FATAL_ERROR "HEXTOOLS_HOST_CXX_COMPILER \"${_hextools_cxx}\" is a relative path: "
                          "give the compiler's name, which is looked for on the PATH, or its absolute path")
    endif()
    unset(_HEXTOOLS_HOST_CXX_FOUND CACHE)
    find_program(_HEXTOOLS_HOST_CXX_FOUND NAMES "${_hextools_cxx}" NO_CMAKE_FIND_ROOT_PATH)
    set(_hextools_found "${_HEXTOOLS_HOST_CXX_FOUND}")
    unset(_HEXTOOLS_HOST_CXX_FOUND CACHE)
    if(NOT _hextools_found)
      message(FATAL_ERROR "HEXTOOLS_HOST_CXX_COMPILER \"${_hextools_cxx}\" is not found on the PATH: "
                          "give the name of a C++ compiler of the host that is there, or its absolute path")
    endif()
    set(_hextools_cxx "${_hextools_found}")
  elseif(NOT EXISTS "${_hextools_cxx}" OR IS_DIRECTORY "${_hextools_cxx}")
    message(FATAL_ERROR "HEXTOOLS_HOST_CXX_COMPILER \"${_hextools_cxx}\" is not a file: give the path "
                        "of a C++ compiler of the host, or its name on the PATH")
  endif()
  # A program that starts gives a number as its status, whatever it is; one that cannot be
  # started, the reason.
  execute_process(COMMAND "${_hextools_cxx}" --version RESULT_VARIABLE _hextools_status
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT _hextools_status MATCHES "^[0-9]+$")
    message(FATAL_ERROR "HEXTOOLS_HOST_CXX_COMPILER \"${HEXTOOLS_HOST_CXX_COMPILER}\" cannot be run "
                        "(${_hextools_status}): give a C++ compiler of the host")
  endif()
  list(APPEND _hextools_args "-DCMAKE_CXX_COMPILER=${_hextools_cxx}")
elseif(NOT CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER)
  list(APPEND _hextools_args "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}")
endif()
set(_hextools_generator -G "${CMAKE_GENERATOR}")
if(CMAKE_GENERATOR_PLATFORM)
  list(APPEND _hextools_generator -A "${CMAKE_GENERATOR_PLATFORM}")
endif()

# The two programs, in Release whatever the firmware's configuration, by one custom command
# that is the same in every configuration of the firmware's build, so that a generator of
# several configurations runs it once for all of them. It configures the host's tree (at once
# where it is configured already) and builds it; a Makefile build runs make as a part of the
# firmware's (through $(MAKE)), sharing its jobs.
set(_hextools_build "${CMAKE_COMMAND}" --build "${_hextools_host}" --config Release --target hexjoin hexscribe)
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(_hextools_build "$(MAKE)" -C "${_hextools_host}" hexjoin hexscribe)
endif()
# Run again when a file of the tools changes, or the arguments of the host's configure; the
# files are those of this configure, which runs again when a CMakeLists.txt of the tools
# changes, as it must for a source file to be added or removed.
file(GLOB_RECURSE _hextools_sources "${PROJECT_SOURCE_DIR}/tools/*" "${PROJECT_SOURCE_DIR}/cmake/package/*")
set(_hextools_lists "${PROJECT_SOURCE_DIR}/CMakeLists.txt" ${_hextools_sources})
list(FILTER _hextools_lists INCLUDE REGEX "/CMakeLists\\.txt$")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_hextools_lists})
string(REPLACE ";" "\n" _hextools_shown "${_hextools_generator};${_hextools_args}")
file(CONFIGURE OUTPUT "${_hextools_host}-arguments.txt" CONTENT "${_hextools_shown}\n" @ONLY)
set(_hextools_stamp "${_hextools_host}-built.stamp")
add_custom_command(OUTPUT "${_hextools_stamp}"
  BYPRODUCTS "${_hextools_programs}/hexjoin${_hextools_suffix}" "${_hextools_programs}/hexscribe${_hextools_suffix}"
  COMMAND "${CMAKE_COMMAND}" -E env --unset=CC --unset=CXX --unset=CFLAGS --unset=CXXFLAGS
          --unset=CPPFLAGS --unset=LDFLAGS
          "${CMAKE_COMMAND}" -S "${PROJECT_SOURCE_DIR}" -B "${_hextools_host}" ${_hextools_generator} ${_hextools_args}
  COMMAND ${_hextools_build}
  COMMAND "${CMAKE_COMMAND}" -E touch "${_hextools_stamp}"
  DEPENDS ${_hextools_lists} ${_hextools_sources} "${_hextools_host}-arguments.txt"
  COMMENT "Building hexjoin and hexscribe for the host"
  VERBATIM)
add_custom_target(hextools_host_build DEPENDS "${_hextools_stamp}")

foreach(_hextools_tool hexjoin hexscribe)
  add_executable(hextools::${_hextools_tool} IMPORTED GLOBAL)
  set_target_properties(hextools::${_hextools_tool} PROPERTIES
    IMPORTED_LOCATION "${_hextools_programs}/${_hextools_tool}${_hextools_suffix}")
  add_dependencies(hextools::${_hextools_tool} hextools_host_build)
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/hextools-functions.cmake")

if(CMAKE_FIND_PACKAGE_REDIRECTS_DIR)
  file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/hextools-config.cmake"
       "# hextools is a part of this build: its targets and functions are defined already.\n")
  include(CMakePackageConfigHelpers)
  write_basic_package_version_file("${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/hextools-config-version.cmake"
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
endif()
