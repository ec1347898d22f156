# Build rules for ROM images made with hexjoin and hexscribe, for a firmware project's
# CMakeLists.txt. They run the programs hextools::hexjoin and hextools::hexscribe, which the
# package's config file imports, or which a project that vendors hextools builds for its host.
#
#   hextools_add_rom(<target> OUTPUT <file> INPUTS <input>...
#                    [SIZE <n>] [OFFSET <n>] [FILL <n>] [BASE <address>]
#                    [OBJCOPY_FLAGS <flag>...] [ALL])
#   hextools_add_text_rom(<target> OUTPUT <file> TEXT <file> [ADDRESS <n>] [ALL])
#   hextools_add_eeprom(<target> OUTPUT <file> PROGRAM <executable target> [ALL])
#
# Each makes one custom command, which writes OUTPUT, and one custom target <target> that
# builds it (in the default build with ALL). A relative OUTPUT is in the current binary
# folder, and under a generator of several configurations in its folder of each one
# (Debug/rom.hex, Release/rom.hex). An input of hextools_add_rom is
#   - a HEX file, relative to the current source folder unless it is absolute, or the OUTPUT of
#     a custom command (relative to the current binary folder, as add_custom_command takes it);
#   - an executable target, defined before or after the call, in any folder: its ELF file
#     becomes Intel HEX in a step of its own (<target>_inputs/<input>.hex, so that a message
#     names the input), with the toolchain's objcopy, without a start-address record and
#     without the sections of the memory spaces 8 MB and more away (AVR's EEPROM, fuses, lock
#     bits and signature), then with any OBJCOPY_FLAGS; a section outside the image's space
#     (below BASE, past SIZE, past 64 KB) stops the build, naming it and its addresses;
#   - a target made by one of these functions: the file it writes. An image of
#     hextools_add_rom holds every byte of its ROM, the filler included, so it goes into
#     another ROM only with the same FILL (a filler byte never conflicts; another value does).
# BASE is for a part whose program space starts above 0xFFFF and holds at most 64 KB (a
# Cortex-M flash at 0x08000000): the inputs are taken relative to it, and the image is written
# back at it, with extended address records, by objcopy. hextools_add_eeprom writes the EEPROM
# image of an AVR program (the .eep file beside the flash image): its .eeprom section at 0.
# hexjoin's lines name the inputs as given (a program by its target) and the OUTPUT, and with
# BASE a conflict at its address in the part's space; a check at the end of the configure
# names the place of the call. Every input is in the command's DEPENDS, so touching one
# rebuilds the image. Values are
# decimal or 0x hex (SIZE and OFFSET also take k for 1024, as in 32k) and are checked here,
# when the project is configured: SIZE 1 to 64 KB, OFFSET and ADDRESS up to 0xFFFF, FILL up
# to 0xFF. A failed merge leaves no new image, so the next build runs the command again.
include_guard(GLOBAL)
# A generator expression in a custom command's OUTPUT (the folder of each configuration) needs
# CMake 3.20.
if(CMAKE_VERSION VERSION_LESS 3.20)
  message(FATAL_ERROR "hextools needs CMake 3.20 or later; this is CMake ${CMAKE_VERSION}")
endif()

# The script of the objcopy steps, beside this file (a function sees the folder of the file
# that defines it wherever it is called; a variable set here would be seen in one folder).
function(_hextools_objcopy_script out)
  set(${out} "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/hextools-objcopy.cmake" PARENT_SCOPE)
endfunction()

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
    if(digits LESS_EQUAL 10)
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
  # The tools' space is 64 KB: a SIZE beyond it is a part that the tools do not serve.
  if(keyword STREQUAL "SIZE" AND NOT number STREQUAL "" AND number GREATER max)
    message(FATAL_ERROR "${caller}: SIZE \"${value}\" is more than 64 KB: the tools serve a program "
                        "space of at most 64 KB (0x10000 bytes), that of 8- and 16-bit parts; a part "
                        "with a larger one, such as an ATmega2560 with 256 KB, is not served: make its "
                        "image with its toolchain's objcopy and a tool of 32-bit addresses such as "
                        "srec_cat. A part whose program space of at most 64 KB starts above 0xFFFF "
                        "(a Cortex-M flash at 0x08000000) gives that start as BASE")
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

# The folder of a configuration's files: "$<CONFIG>/" under a generator of several, else none.
function(_hextools_config_folder out)
  get_property(multi GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(folder "")
  if(multi)
    set(folder "$<CONFIG>/")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# The arguments common to the functions: the target's name is new, OUTPUT is given, every
# keyword has its value and nothing else is left (the caller's _hx_ variables of
# cmake_parse_arguments); OUTPUT becomes an absolute path in OUT (in the configuration's
# folder where it is relative), its folder, which the command makes, in FOLDER, and the path
# that the build's comment shows, from the top of the build folder, in SHOWN.
function(_hextools_check_call caller target output out folder_out shown_out)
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
  if(NOT IS_ABSOLUTE "${output}")
    _hextools_config_folder(config)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${config}${output}")
  endif()
  # The programs write a temporary file beside the output, so its folder must be there; the
  # command makes it, as the folder of a configuration is known only when it runs.
  get_filename_component(folder "${output}" DIRECTORY)
  file(RELATIVE_PATH shown "${CMAKE_BINARY_DIR}" "${output}")
  string(REPLACE "$<CONFIG>" "<config>" shown "${shown}")
  set(${out} "${output}" PARENT_SCOPE)
  set(${folder_out} "${folder}" PARENT_SCOPE)
  set(${shown_out} "${shown}" PARENT_SCOPE)
endfunction()

# objcopy for a target input, BASE and the EEPROM image: the project's, found with C or CXX.
# WHAT is the work that needs it.
function(_hextools_need_objcopy caller what)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "${caller}: ${what} needs objcopy, which this project has not found: "
                        "enable C or CXX in project(), or set CMAKE_OBJCOPY")
  endif()
endfunction()

# objdump beside objcopy, which tells where the sections of a program lie.
function(_hextools_objdump out)
  set(objdump "${CMAKE_OBJDUMP}")
  if(NOT objdump)
    get_filename_component(folder "${CMAKE_OBJCOPY}" DIRECTORY)
    get_filename_component(name "${CMAKE_OBJCOPY}" NAME)
    string(REPLACE "objcopy" "objdump" name "${name}")
    set(objdump "${folder}/${name}")
  endif()
  set(${out} "${objdump}" PARENT_SCOPE)
endfunction()

# Where the call of FUNCTION for TARGET stands, "<file>:<line>", for the checks that run at the
# end of the configure, whose own place CMake shows as the top folder's end: the first line
# of the current list file that begins with the call (a target's name is unique), or the
# file alone where the name is not written out there.
function(_hextools_call_site out function target)
  set(site "${CMAKE_CURRENT_LIST_FILE}")
  file(READ "${CMAKE_CURRENT_LIST_FILE}" text)
  # Nothing in a line may join it to the next as CMake splits the list: no ;, \ or bracket.
  string(REGEX REPLACE "[];[\\]" "," text "${text}")
  string(REGEX REPLACE "\r?\n" ";" lines "${text}")
  string(REGEX REPLACE "([.+])" "\\\\\\1" name "${target}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*${function}[ \t]*\\([ \t]*\"?${name}\"?([ \t)]|$)")
      set(site "${site}:${number}")
      break()
    endif()
  endforeach()
  set(${out} "${site}" PARENT_SCOPE)
endfunction()

# The Intel HEX file that a program target INPUT is turned into, in the folder FOLDER.
function(_hextools_program_hex out folder input)
  string(REPLACE "::" "_" name "${input}")
  set(${out} "${folder}${name}.hex" PARENT_SCOPE)
endfunction()

# The name of an input's file once moved down (with BASE): a file's own name, or the name of
# a target with .hex.
function(_hextools_down_name out input)
  get_filename_component(name "${input}" NAME)
  if(input MATCHES "^[A-Za-z0-9_.+:-]+$" AND NOT input MATCHES "\\.(hex|ihx|HEX|IHX)$")
    string(REPLACE "::" "_" name "${input}.hex")
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

function(hextools_add_rom target)
  cmake_parse_arguments(PARSE_ARGV 1 _hx "ALL" "OUTPUT;SIZE;OFFSET;FILL;BASE" "INPUTS;OBJCOPY_FLAGS")
  set(caller "hextools_add_rom(${target})")
  _hextools_check_call("${caller}" "${target}" "${_hx_OUTPUT}" output folder shown)
  if(NOT _hx_INPUTS)
    message(FATAL_ERROR "${caller}: INPUTS <input>... is required")
  endif()

  set(options "")
  set(size 65536)
  set(offset 0)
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
  set(base 0)
  if(DEFINED _hx_BASE)
    _hextools_number(base "${caller}" BASE "${_hx_BASE}" 0 4294901760 "")
    if(NOT base EQUAL 0)
      _hextools_need_objcopy("${caller}" "moving the inputs and the image by BASE")
    endif()
  endif()

  _hextools_config_folder(config)
  _hextools_objcopy_script(_hextools_objcopy_script)
  _hextools_objdump(objdump)
  set(inputs_folder "${CMAKE_CURRENT_BINARY_DIR}/${target}_inputs/${config}")
  # Each input that can be a target gets the step that turns its program into HEX now, in
  # this folder (where a custom command must be made); whether it is a target is known only
  # when the whole project is read, and a step that no image needs is never run.
  set(converted "")
  foreach(input IN LISTS _hx_INPUTS)
    get_filename_component(file "${input}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT input MATCHES "^[A-Za-z0-9_.+:-]+$" OR (EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
       OR input IN_LIST converted)
      continue()
    endif()
    list(APPEND converted "${input}")
    _hextools_program_hex(hex "${inputs_folder}" "${input}")
    add_custom_command(OUTPUT "${hex}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${inputs_folder}"
      COMMAND "${CMAKE_COMMAND}" -DMODE=elf "-DOBJCOPY=${CMAKE_OBJCOPY}" "-DOBJDUMP=${objdump}"
              "-DIN=$<TARGET_FILE:${input}>" "-DOUT=${hex}" "-DNAME=${input}" "-DIMAGE=${caller}"
              "-DBASE=${base}" "-DSIZE=${size}" "-DOFFSET=${offset}" "-DFLAGS=${_hx_OBJCOPY_FLAGS}"
              -P "${_hextools_objcopy_script}"
      DEPENDS "${input}" "${_hextools_objcopy_script}"
      COMMENT "Converting ${input} to Intel HEX for ${target}"
      VERBATIM)
  endforeach()

  # With BASE, every other input is moved down by the base it lies at (a HEX file's is BASE,
  # an image's its own), in a step of its own made here, whose file and base are known at the
  # end of the configure; the image is merged at 0 and then moved up.
  set(merged "${output}")
  if(NOT base EQUAL 0)
    set(index 0)
    foreach(input IN LISTS _hx_INPUTS)
      math(EXPR index "${index} + 1")
      _hextools_down_name(name "${input}")
      set(down "${inputs_folder}${index}/${name}")
      set(from "$<GENEX_EVAL:$<TARGET_PROPERTY:${target},HEXTOOLS_DOWN_FROM_${index}>>")
      add_custom_command(OUTPUT "${down}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${inputs_folder}${index}"
        COMMAND "${CMAKE_COMMAND}" -DMODE=down "-DOBJCOPY=${CMAKE_OBJCOPY}" "-DOBJDUMP=${objdump}"
                "-DIN=${from}" "-DOUT=${down}" "-DNAME=${from}" "-DIMAGE=${caller}"
                "-DBASE=$<TARGET_PROPERTY:${target},HEXTOOLS_DOWN_BASE_${index}>"
                "-DSIZE=${size}" "-DOFFSET=${offset}"
                -P "${_hextools_objcopy_script}"
        DEPENDS "${from}" "${_hextools_objcopy_script}"
        COMMENT "Moving ${input} down by its base for ${target}"
        VERBATIM)
    endforeach()
    get_filename_component(name "${output}" NAME)
    set(merged "${inputs_folder}merged/${name}")
  endif()
  # hexjoin runs through the join step, which shows its lines in the user's terms (the inputs
  # as given, the OUTPUT, with BASE the addresses of the part) and, with BASE, moves the image
  # up; the step leaves the status, which the command's last part turns into its own. The
  # files and their names, which the check at the end of the project's configure sets
  # (_hextools_resolve), are read at generate time.
  set(status "${inputs_folder}merged/status")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}" "${inputs_folder}merged"
    COMMAND "${CMAKE_COMMAND}" -DMODE=join "-DHEXJOIN=$<TARGET_FILE:hextools::hexjoin>"
            "-DOPTIONS=${options}" "-DOUT=${merged}" "-DOUTPUT=${output}" "-DBASE=${base}"
            "-DFILES=$<GENEX_EVAL:$<TARGET_PROPERTY:${target},HEXTOOLS_FILES>>"
            "-DNAMES=$<GENEX_EVAL:$<TARGET_PROPERTY:${target},HEXTOOLS_NAMES>>"
            "-DOBJCOPY=${CMAKE_OBJCOPY}" "-DSTATUS=${status}" -P "${_hextools_objcopy_script}"
    COMMAND "${CMAKE_COMMAND}" -E compare_files "${status}" "${status}.ok"
    DEPENDS "$<GENEX_EVAL:$<TARGET_PROPERTY:${target},HEXTOOLS_DEPENDS>>" hextools::hexjoin
            "${_hextools_objcopy_script}"
    COMMENT "Merging the ROM image ${shown}"
    VERBATIM)
  _hextools_target("${target}" "${output}" "${_hx_ALL}" "${base}")
  set_target_properties("${target}" PROPERTIES
    HEXTOOLS_INPUTS "${_hx_INPUTS}"
    HEXTOOLS_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}"
    HEXTOOLS_BINARY_DIR "${CMAKE_CURRENT_BINARY_DIR}"
    HEXTOOLS_INPUTS_FOLDER "${inputs_folder}"
    HEXTOOLS_CALLER "${caller}")
  _hextools_call_site(site hextools_add_rom "${target}")
  set_target_properties("${target}" PROPERTIES HEXTOOLS_CALL_SITE "${site}")
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _hextools_resolve [[${target}]])")
endfunction()

# At the end of the top folder, when every target of the project is defined: each input of
# the image TARGET is a file, an executable or an image, else the configure stops naming it.
function(_hextools_resolve target)
  get_target_property(inputs "${target}" HEXTOOLS_INPUTS)
  get_target_property(source_dir "${target}" HEXTOOLS_SOURCE_DIR)
  get_target_property(inputs_folder "${target}" HEXTOOLS_INPUTS_FOLDER)
  get_target_property(caller "${target}" HEXTOOLS_CALLER)
  # Its messages begin with the place of the call.
  get_target_property(site "${target}" HEXTOOLS_CALL_SITE)
  set(caller "${site}: ${caller}")
  get_target_property(output "${target}" HEXTOOLS_OUTPUT)
  get_target_property(binary_dir "${target}" HEXTOOLS_BINARY_DIR)
  get_target_property(base "${target}" HEXTOOLS_BASE)
  # The OUTPUT in each configuration, for the check that no input is the OUTPUT.
  set(outputs "${output}")
  foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES)
    string(REPLACE "$<CONFIG>" "${config}" one "${output}")
    list(APPEND outputs "${one}")
  endforeach()
  set(files "")
  set(names "")
  set(depends "")
  set(index 0)
  foreach(input IN LISTS inputs)
    # A file is relative to the source folder, or, as the OUTPUT of a custom command is, to
    # the binary folder; a folder is not a file.
    get_filename_component(file "${input}" ABSOLUTE BASE_DIR "${source_dir}")
    get_filename_component(made_file "${input}" ABSOLUTE BASE_DIR "${binary_dir}")
    get_source_file_property(generated "${file}" DIRECTORY "${source_dir}" GENERATED)
    get_source_file_property(made_generated "${made_file}" DIRECTORY "${source_dir}" GENERATED)
    set(is_file FALSE)
    if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
      set(is_file TRUE)
    elseif(NOT TARGET "${input}")
      if(generated)
        set(is_file TRUE)
      elseif(made_generated OR (EXISTS "${made_file}" AND NOT IS_DIRECTORY "${made_file}"))
        set(file "${made_file}")
        set(is_file TRUE)
      endif()
    endif()
    set(file_base 0)
    set(program FALSE)
    if(is_file OR NOT TARGET "${input}")
      if(file IN_LIST outputs)
        message(FATAL_ERROR "${caller}: the input ${input} is the OUTPUT itself")
      endif()
      if(NOT is_file)
        message(FATAL_ERROR "${caller}: the input ${input} is neither a file nor a target: give "
                            "a HEX file (relative to ${source_dir}, or absolute), the OUTPUT of a "
                            "custom command of that folder, or the name of an executable target or "
                            "of an image of these functions (defined before or after the call, in "
                            "any folder)")
      endif()
      set(made "${file}")
      set(name "${file}")
      set(file_base "${base}")
      list(APPEND depends "${file}")
    else()
      get_target_property(made "${input}" HEXTOOLS_OUTPUT)
      get_target_property(type "${input}" TYPE)
      set(name "${made}")
      if(made)
        if(made STREQUAL output)
          message(FATAL_ERROR "${caller}: the input ${input} is the image itself")
        endif()
        get_target_property(file_base "${input}" HEXTOOLS_BASE)
        list(APPEND depends "${made}" "${input}")
      elseif(type STREQUAL "EXECUTABLE")
        _hextools_need_objcopy("${caller}" "the input ${input} is a target, and turning it into Intel HEX")
        _hextools_program_hex(made "${inputs_folder}" "${input}")
        set(name "${input}")
        set(program TRUE)
        list(APPEND depends "${made}")
      else()
        message(FATAL_ERROR "${caller}: the input ${input} is a target that is neither an "
                            "executable nor an image of hextools_add_rom, hextools_add_text_rom or "
                            "hextools_add_eeprom")
      endif()
    endif()
    # With BASE, a file other than a converted program goes through the step that moves it
    # down by the base it lies at.
    math(EXPR index "${index} + 1")
    if(NOT base EQUAL 0 AND NOT program)
      set_target_properties("${target}" PROPERTIES
        HEXTOOLS_DOWN_FROM_${index} "${made}" HEXTOOLS_DOWN_BASE_${index} "${file_base}")
      _hextools_down_name(down "${input}")
      set(made "${inputs_folder}${index}/${down}")
      list(APPEND depends "${made}")
    endif()
    list(APPEND files "${made}")
    list(APPEND names "${name}")
  endforeach()
  set_target_properties("${target}" PROPERTIES HEXTOOLS_FILES "${files}" HEXTOOLS_NAMES "${names}"
                                               HEXTOOLS_DEPENDS "${depends}")
endfunction()

function(hextools_add_text_rom target)
  cmake_parse_arguments(PARSE_ARGV 1 _hx "ALL" "OUTPUT;TEXT;ADDRESS" "")
  set(caller "hextools_add_text_rom(${target})")
  _hextools_check_call("${caller}" "${target}" "${_hx_OUTPUT}" output folder shown)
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
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND hextools::hexscribe ${options} "${text}" "${output}"
    DEPENDS "${text}" hextools::hexscribe
    COMMENT "Writing the text image ${shown}"
    VERBATIM)
  _hextools_target("${target}" "${output}" "${_hx_ALL}" 0)
endfunction()

function(hextools_add_eeprom target)
  cmake_parse_arguments(PARSE_ARGV 1 _hx "ALL" "OUTPUT;PROGRAM" "")
  set(caller "hextools_add_eeprom(${target})")
  _hextools_check_call("${caller}" "${target}" "${_hx_OUTPUT}" output folder shown)
  if(NOT DEFINED _hx_PROGRAM)
    message(FATAL_ERROR "${caller}: PROGRAM <executable target> is required")
  endif()
  _hextools_need_objcopy("${caller}" "the EEPROM image of the program ${_hx_PROGRAM}")
  # The .eeprom section at 0; a program without one gives an image of no data. A start of 0
  # is the one that objcopy writes no start-address record for.
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND "${CMAKE_OBJCOPY}" -O ihex --set-start 0 -j .eeprom --set-section-flags=.eeprom=alloc,load
            --change-section-lma .eeprom=0 --no-change-warnings "$<TARGET_FILE:${_hx_PROGRAM}>" "${output}"
    DEPENDS "${_hx_PROGRAM}"
    COMMENT "Writing the EEPROM image ${shown} of ${_hx_PROGRAM}"
    VERBATIM)
  _hextools_target("${target}" "${output}" "${_hx_ALL}" 0)
  _hextools_call_site(site hextools_add_eeprom "${target}")
  set_target_properties("${target}" PROPERTIES HEXTOOLS_PROGRAM "${_hx_PROGRAM}" HEXTOOLS_CALLER "${caller}"
                                               HEXTOOLS_CALL_SITE "${site}")
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _hextools_check_program [[${target}]])")
endfunction()

# At the end of the top folder: the PROGRAM of an EEPROM image is an executable target.
function(_hextools_check_program target)
  get_target_property(program "${target}" HEXTOOLS_PROGRAM)
  get_target_property(caller "${target}" HEXTOOLS_CALLER)
  # Its messages begin with the place of the call.
  get_target_property(site "${target}" HEXTOOLS_CALL_SITE)
  set(caller "${site}: ${caller}")
  set(type "")
  if(TARGET "${program}")
    get_target_property(type "${program}" TYPE)
  endif()
  if(NOT type STREQUAL "EXECUTABLE")
    message(FATAL_ERROR "${caller}: the PROGRAM ${program} is not an executable target: give the "
                        "name of the program's add_executable (defined before or after the call, in "
                        "any folder)")
  endif()
endfunction()

# The custom target that builds OUTPUT, which names it and the base it lies at, so that it
# can be an input in turn.
function(_hextools_target target output in_all base)
  set(all "")
  if(in_all)
    set(all ALL)
  endif()
  add_custom_target("${target}" ${all} DEPENDS "${output}")
  set_target_properties("${target}" PROPERTIES HEXTOOLS_OUTPUT "${output}" HEXTOOLS_BASE "${base}")
endfunction()
