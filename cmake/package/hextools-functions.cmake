# Build rules for ROM images made with hexjoin and hexscribe, for a firmware project's
# CMakeLists.txt. They run the programs hextools::hexjoin and hextools::hexscribe, which the
# package's config file imports, or which are the tools themselves when this project is added
# with add_subdirectory or FetchContent.
#
#   hextools_add_rom(<target> OUTPUT <file> INPUTS <input>...
#                    [SIZE <n>] [OFFSET <n>] [FILL <n>] [OBJCOPY_FLAGS <flag>...] [ALL])
#   hextools_add_text_rom(<target> OUTPUT <file> TEXT <file> [ADDRESS <n>] [ALL])
#
# Each makes one custom command, which writes OUTPUT (relative to the current binary folder),
# and one custom target <target> that builds it (in the default build with ALL). An input is
#   - a HEX file, relative to the current source folder unless it is absolute;
#   - an executable target: its ELF file becomes Intel HEX in a step of its own, with the
#     toolchain's objcopy (CMAKE_OBJCOPY -O ihex, start-address records dropped, and any
#     OBJCOPY_FLAGS, such as -R .eeprom for data that lies outside the 64 KB space);
#   - a target made by one of these functions: the file it writes. An image of
#     hextools_add_rom holds every byte of its ROM, the filler included, so it goes into
#     another ROM only with the same FILL (a filler byte never conflicts; another value does).
# Every input is in the command's DEPENDS, so touching one rebuilds the image. Values are
# decimal or 0x hex (SIZE and OFFSET also take k for 1024, as in 32k) and are checked here,
# when the project is configured: SIZE 1 to 64 KB, OFFSET and ADDRESS up to 0xFFFF, FILL up
# to 0xFF. A failed merge leaves no new image, so the next build runs the command again.
include_guard(GLOBAL)

# Reads VALUE, the value of KEYWORD, into the decimal number OUT; stops the configure when it
# is not a number of the forms above or lies outside MIN to MAX. UNIT "k" allows the k.
function(_hextools_number out caller keyword value min max unit)
  set(forms "decimal or 0x hex")
  if(unit STREQUAL "k")
    set(forms "decimal, 0x hex, or k for 1024 as in 32k")
  endif()
  set(number "")
  if(value MATCHES "^0[xX]0*([0-9a-fA-F]+)$")
    string(LENGTH "${CMAKE_MATCH_1}" digits)
    if(digits LESS_EQUAL 8)
      math(EXPR number "0x${CMAKE_MATCH_1}")
    endif()
  elseif(value MATCHES "^0*([0-9]+)$")
    string(LENGTH "${CMAKE_MATCH_1}" digits)
    if(digits LESS_EQUAL 9)
      set(number "${CMAKE_MATCH_1}")
    endif()
  elseif(unit STREQUAL "k" AND value MATCHES "^0*([0-9]+)[kK]$")
    string(LENGTH "${CMAKE_MATCH_1}" digits)
    if(digits LESS_EQUAL 9)
      math(EXPR number "${CMAKE_MATCH_1} * 1024")
    endif()
  else()
    message(FATAL_ERROR "${caller}: ${keyword} \"${value}\" is not a number (${forms})")
  endif()
  if(number STREQUAL "" OR number LESS min OR number GREATER max)
    math(EXPR shown_max "${max}" OUTPUT_FORMAT HEXADECIMAL)
    string(TOUPPER "${shown_max}" shown_max)
    string(REPLACE "0X" "0x" shown_max "${shown_max}")
    message(FATAL_ERROR "${caller}: ${keyword} \"${value}\" is out of range: "
                        "give ${min} to ${max} (${shown_max}), ${forms}")
  endif()
  set(${out} "${number}" PARENT_SCOPE)
endfunction()

# The arguments common to both functions: the target's name is new, OUTPUT is given, every
# keyword has its value and nothing else is left (the caller's _hx_ variables of
# cmake_parse_arguments); OUTPUT becomes an absolute path in OUT.
function(_hextools_check_call caller target output out)
  if(target STREQUAL "" OR TARGET "${target}")
    message(FATAL_ERROR "${caller}: give a new target name first (\"${target}\" is taken or empty)")
  endif()
  if(_hx_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${caller}: unknown arguments: ${_hx_UNPARSED_ARGUMENTS}")
  endif()
  if(_hx_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "${caller}: no value given for ${_hx_KEYWORDS_MISSING_VALUES}")
  endif()
  if(output STREQUAL "")
    message(FATAL_ERROR "${caller}: OUTPUT <file> is required")
  endif()
  if(output MATCHES ";")
    message(FATAL_ERROR "${caller}: the OUTPUT \"${output}\" holds a semicolon, which CMake takes as a list")
  endif()
  get_filename_component(output "${output}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  # The programs write a temporary file beside the output, so its folder must be there.
  get_filename_component(folder "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

function(hextools_add_rom target)
  cmake_parse_arguments(PARSE_ARGV 1 _hx "ALL" "OUTPUT;SIZE;OFFSET;FILL" "INPUTS;OBJCOPY_FLAGS")
  set(caller "hextools_add_rom(${target})")
  _hextools_check_call("${caller}" "${target}" "${_hx_OUTPUT}" output)
  if(NOT _hx_INPUTS)
    message(FATAL_ERROR "${caller}: INPUTS <input>... is required")
  endif()

  set(options "")
  if(DEFINED _hx_SIZE)
    _hextools_number(size "${caller}" SIZE "${_hx_SIZE}" 1 65536 k)
    list(APPEND options "-s${size}")
  endif()
  if(DEFINED _hx_OFFSET)
    _hextools_number(offset "${caller}" OFFSET "${_hx_OFFSET}" 0 65535 k)
    list(APPEND options "-o${offset}")
  endif()
  if(DEFINED _hx_FILL)
    _hextools_number(fill "${caller}" FILL "${_hx_FILL}" 0 255 "")
    list(APPEND options "-f${fill}")
  endif()

  set(files "")
  set(depends "")
  set(index 0)
  foreach(input IN LISTS _hx_INPUTS)
    math(EXPR index "${index} + 1")
    if(TARGET "${input}")
      get_target_property(made "${input}" HEXTOOLS_OUTPUT)
      get_target_property(type "${input}" TYPE)
      if(made)
        list(APPEND files "${made}")
        list(APPEND depends "${made}" "${input}")
      elseif(type STREQUAL "EXECUTABLE")
        if(NOT CMAKE_OBJCOPY)
          message(FATAL_ERROR "${caller}: the input ${input} is a target, and turning it into "
                              "Intel HEX needs objcopy, which this project has not found: enable C "
                              "or CXX in project(), or set CMAKE_OBJCOPY")
        endif()
        # The input's place in the list keeps apart names that the identifier makes alike
        # (a-b and a_b).
        string(MAKE_C_IDENTIFIER "${input}" name)
        set(hex "${CMAKE_CURRENT_BINARY_DIR}/${target}_inputs/${index}_${name}.hex")
        file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/${target}_inputs")
        # A start of 0 is the one that objcopy writes no start-address record for.
        add_custom_command(OUTPUT "${hex}"
          COMMAND "${CMAKE_OBJCOPY}" -O ihex --set-start 0 ${_hx_OBJCOPY_FLAGS}
                  "$<TARGET_FILE:${input}>" "${hex}"
          DEPENDS "${input}"
          COMMENT "Converting ${input} to Intel HEX for ${target}"
          VERBATIM)
        list(APPEND files "${hex}")
        list(APPEND depends "${hex}")
      else()
        message(FATAL_ERROR "${caller}: the input ${input} is a target that is neither an "
                            "executable nor an image of hextools_add_rom or hextools_add_text_rom")
      endif()
    else()
      get_filename_component(file "${input}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      if(file STREQUAL output)
        message(FATAL_ERROR "${caller}: the input ${input} is the OUTPUT itself")
      endif()
      list(APPEND files "${file}")
      list(APPEND depends "${file}")
    endif()
  endforeach()

  file(RELATIVE_PATH shown "${CMAKE_BINARY_DIR}" "${output}")
  add_custom_command(OUTPUT "${output}"
    COMMAND hextools::hexjoin ${options} "${output}" ${files}
    DEPENDS ${depends} hextools::hexjoin
    COMMENT "Merging the ROM image ${shown}"
    VERBATIM)
  _hextools_target("${target}" "${output}" "${_hx_ALL}")
endfunction()

function(hextools_add_text_rom target)
  cmake_parse_arguments(PARSE_ARGV 1 _hx "ALL" "OUTPUT;TEXT;ADDRESS" "")
  set(caller "hextools_add_text_rom(${target})")
  _hextools_check_call("${caller}" "${target}" "${_hx_OUTPUT}" output)
  if(NOT DEFINED _hx_TEXT)
    message(FATAL_ERROR "${caller}: TEXT <file> is required")
  endif()
  get_filename_component(text "${_hx_TEXT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(text STREQUAL output)
    message(FATAL_ERROR "${caller}: the TEXT is the OUTPUT itself")
  endif()
  set(options "")
  if(DEFINED _hx_ADDRESS)
    _hextools_number(address "${caller}" ADDRESS "${_hx_ADDRESS}" 0 65535 "")
    list(APPEND options "-a${address}")
  endif()
  file(RELATIVE_PATH shown "${CMAKE_BINARY_DIR}" "${output}")
  add_custom_command(OUTPUT "${output}"
    COMMAND hextools::hexscribe ${options} "${text}" "${output}"
    DEPENDS "${text}" hextools::hexscribe
    COMMENT "Writing the text image ${shown}"
    VERBATIM)
  _hextools_target("${target}" "${output}" "${_hx_ALL}")
endfunction()

# The custom target that builds OUTPUT, which names it, so that it can be an input in turn.
function(_hextools_target target output in_all)
  set(all "")
  if(in_all)
    set(all ALL)
  endif()
  add_custom_target("${target}" ${all} DEPENDS "${output}")
  set_target_properties("${target}" PROPERTIES HEXTOOLS_OUTPUT "${output}")
endfunction()
