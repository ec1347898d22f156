# Run by the build rules of hextools-functions.cmake (cmake -P) to turn one input into Intel
# HEX of the 64 KB program space that hexjoin merges, or to put a merged image back at its base:
#   -DMODE=elf  -DOBJCOPY=... -DOBJDUMP=... -DIN=<ELF file> -DOUT=<hex> -DNAME=<input>
#               -DIMAGE=<caller> [-DBASE=<n>] [-DSIZE=<n>] [-DOFFSET=<n>] [-DFLAGS=<list>]
#       the program's loadable sections, moved down by BASE (0 by default), without a
#       start-address record. A section that lies 8 MB or more away from BASE is of another
#       memory space (AVR's .eeprom, .fuse, .lock and .signature at 0x810000 and above, a
#       Cortex-M's RAM) and is left out; every other one must lie whole in the image's space,
#       BASE + OFFSET to BASE + OFFSET + SIZE - 1 within BASE to BASE + 0xFFFF, or the step
#       fails naming the program (NAME), the section and the addresses it spans. A program with
#       no section in the space fails too. FLAGS are given to objcopy after these, so that they
#       can add or remove more.
#   -DMODE=down -DOBJCOPY=... -DOBJDUMP=... -DIN=<hex> -DOUT=<hex> -DNAME=<input> -DIMAGE=<caller>
#               -DBASE=<n> [-DSIZE=<n>] [-DOFFSET=<n>]
#       a HEX file moved down by BASE, the base it lies at; data outside the image's space (of
#       SIZE from OFFSET, above BASE) fails, named as NAME
#   -DMODE=join -DHEXJOIN=... -DOPTIONS=<list> -DOUT=<hex> -DOUTPUT=<image> -DFILES=<list>
#               -DNAMES=<list> -DSTATUS=<file> [-DBASE=<n> -DOBJCOPY=...]
#       hexjoin's merge of FILES into OUT, with its lines on standard output in the user's
#       terms: each file as NAMES tells it (the file as given, the program's target), OUT as
#       OUTPUT, and with BASE a conflict's address in the part's space (BASE added); with BASE,
#       OUT is then moved up into OUTPUT. STATUS gets 0 or hexjoin's status, and STATUS.ok 0,
#       for the command to compare: the step itself ends well, so that nothing is shown
#       beside hexjoin's own lines.
# Addresses in messages are those of the part, all with 8 digits where the image has a BASE or
# one of them passes 0xFFFF, else with 4.
# objcopy writes OUT through a file of its own and renames it, so a failure leaves the old one.
cmake_minimum_required(VERSION 3.20)

foreach(name BASE OFFSET)
  if(NOT DEFINED ${name} OR ${name} STREQUAL "")
    set(${name} 0)
  endif()
endforeach()
if(NOT DEFINED SIZE OR SIZE STREQUAL "")
  set(SIZE 65536)
endif()
math(EXPR base_hex "${BASE}" OUTPUT_FORMAT HEXADECIMAL)

# VALUE as 0x and WIDTH upper-case digits, as the tools show addresses.
function(shown out value width)
  math(EXPR value "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(TOUPPER "${value}" value)
  string(REGEX REPLACE "^0X" "" value "${value}")
  string(LENGTH "${value}" length)
  while(length LESS width)
    string(PREPEND value 0)
    math(EXPR length "${length} + 1")
  endwhile()
  set(${out} "0x${value}" PARENT_SCOPE)
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " shown)
    message(FATAL_ERROR "failed (${status}): ${shown}")
  endif()
endfunction()

# The loadable sections of FILE that hold bytes, as objdump -h tells them, into OUT as a list
# of "name|first|last" with their first and last byte's load address in decimal. objdump
# prints a section as a line "Idx Name Size VMA LMA File-off Align" and a line of its flags.
# An address past 32 bits (a 64-bit ELF file) is kept as 2^32, outside any space.
function(sections file out)
  execute_process(COMMAND "${OBJDUMP}" -h "${file}" OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${OBJDUMP} -h ${file}")
  endif()
  string(REPLACE ";" "" table "${table}")
  string(REGEX REPLACE "\r?\n" ";" lines "${table}")
  set(found "")
  set(name "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+ +([^ ]+) +([0-9a-fA-F]+) +[0-9a-fA-F]+ +([0-9a-fA-F]+) ")
      set(name "${CMAKE_MATCH_1}")
      set(size "${CMAKE_MATCH_2}")
      set(lma "${CMAKE_MATCH_3}")
      string(REGEX MATCH "[1-9a-fA-F][0-9a-fA-F]*$" size "${size}")
      string(REGEX MATCH "[1-9a-fA-F][0-9a-fA-F]*$" lma "${lma}")
      continue()
    endif()
    if(NOT name STREQUAL "" AND line MATCHES "LOAD" AND NOT size STREQUAL "")
      string(LENGTH "${lma}" length)
      set(first 4294967296)
      if(length LESS_EQUAL 8)
        math(EXPR first "0x0${lma}")
      endif()
      math(EXPR last "${first} + 0x${size} - 1")
      list(APPEND found "${name}|${first}|${last}")
    endif()
    set(name "")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Whether FIRST to LAST (the part's addresses) lie whole in the image's space at AT: within
# AT to AT + 0xFFFF and, relative to AT, in the ROM of SIZE bytes from OFFSET, which wraps at
# 64 KB. OUT is TRUE or FALSE; LOW and HIGH get the space's ends for the message (the ROM's
# first and last byte where it does not wrap, else all 64 KB).
function(in_space out low high first last at)
  math(EXPR from "${first} - ${at}")
  math(EXPR to "${last} - ${at}")
  math(EXPR end "${OFFSET} + ${SIZE}")
  set(inside FALSE)
  if(from GREATER_EQUAL 0 AND to LESS_EQUAL 65535)
    if(end LESS_EQUAL 65536)
      if(from GREATER_EQUAL OFFSET AND to LESS end)
        set(inside TRUE)
      endif()
    else()
      math(EXPR wrapped "${end} - 65536")
      if(from GREATER_EQUAL OFFSET OR to LESS wrapped)
        set(inside TRUE)
      endif()
    endif()
  endif()
  if(end LESS_EQUAL 65536)
    math(EXPR space_low "${at} + ${OFFSET}")
    math(EXPR space_high "${at} + ${end} - 1")
  else()
    set(space_low "${at}")
    math(EXPR space_high "${at} + 65535")
  endif()
  set(${out} ${inside} PARENT_SCOPE)
  set(${low} ${space_low} PARENT_SCOPE)
  set(${high} ${space_high} PARENT_SCOPE)
endfunction()

# The width of the addresses of a message that names the space and FIRST to LAST.
function(width out last high)
  set(digits 4)
  if(NOT BASE EQUAL 0 OR last GREATER 65535 OR high GREATER 65535)
    set(digits 8)
  endif()
  set(${out} ${digits} PARENT_SCOPE)
endfunction()

# The caller's FIRST, LAST, LOW and HIGH shown with the width of the message that names them.
macro(shown_span)
  width(digits "${last}" "${high}")
  foreach(value first last low high)
    shown(${value} "${${value}}" ${digits})
  endforeach()
endmacro()

string(CONCAT served "hexjoin serves a program space of at most 64 KB, from 0 or, for a part "
       "whose space starts higher up, from BASE; a part with a larger program space (an "
       "ATmega2560's 256 KB, a Cortex-M with more than 64 KB of flash) is not served: make its "
       "image with the toolchain's objcopy and a tool of 32-bit addresses such as srec_cat")

if(MODE STREQUAL "elf")
  sections("${IN}" all)
  set(kept FALSE)
  set(removed "")
  math(EXPR near_low "${BASE} - 0x800000")
  math(EXPR near_high "${BASE} + 0x800000")
  foreach(section IN LISTS all)
    string(REPLACE "|" ";" section "${section}")
    list(GET section 0 name)
    list(GET section 1 first)
    list(GET section 2 last)
    if(last LESS near_low OR first GREATER_EQUAL near_high)
      list(APPEND removed -R "${name}")
      continue()
    endif()
    in_space(inside low high "${first}" "${last}" "${BASE}")
    if(NOT inside)
      shown_span()
      set(why "${served}.")
      math(EXPR space_last "${BASE} + 65535")
      if(first GREATER_EQUAL BASE AND last LESS_EQUAL space_last)
        set(why "Give the image a SIZE (and OFFSET) that holds it.")
      endif()
      message(FATAL_ERROR "${IMAGE}: the program ${NAME} has data outside the image's program "
                          "space, ${low} to ${high}: its section ${name} spans ${first} to "
                          "${last}. ${why}")
    endif()
    set(kept TRUE)
  endforeach()
  if(NOT kept)
    in_space(inside low high 0 0 "${BASE}")
    width(digits "${high}" "${high}")
    shown(low "${low}" ${digits})
    shown(high "${high}" ${digits})
    message(FATAL_ERROR "${IMAGE}: the program ${NAME} has no section in the image's program "
                        "space, ${low} to ${high}: is it linked for another part, or is BASE wrong?")
  endif()
  set(move "")
  if(NOT BASE EQUAL 0)
    set(move --change-section-lma "*-${base_hex}")
  endif()
  # A start of 0 is the one that objcopy writes no start-address record for.
  run("${OBJCOPY}" -O ihex --set-start 0 ${move} ${removed} ${FLAGS} "${IN}" "${OUT}")
elseif(MODE STREQUAL "down")
  sections("${IN}" all)
  foreach(section IN LISTS all)
    string(REPLACE "|" ";" section "${section}")
    list(GET section 1 first)
    list(GET section 2 last)
    in_space(inside low high "${first}" "${last}" "${BASE}")
    if(NOT inside)
      shown_span()
      message(FATAL_ERROR "${IMAGE}: ${NAME}: data at ${first} to ${last} lies outside the "
                          "image's program space, ${low} to ${high}: give a file of that space, "
                          "at its addresses")
    endif()
  endforeach()
  run("${OBJCOPY}" -I ihex -O ihex --change-section-lma "*-${base_hex}" "${IN}" "${OUT}")
elseif(MODE STREQUAL "join")
  file(WRITE "${STATUS}.ok" "0")
  file(WRITE "${STATUS}" "running")
  execute_process(COMMAND "${HEXJOIN}" ${OPTIONS} "${OUT}" ${FILES} RESULT_VARIABLE status
                  OUTPUT_VARIABLE lines ERROR_VARIABLE lines)
  # Each line begins with the file it is about; the longest file name first, so that a file
  # whose name begins with another's is taken as itself.
  set(shown_files "${OUT}" ${FILES})
  set(shown_names "${OUTPUT}" ${NAMES})
  set(text "")
  string(REGEX MATCHALL "[^\n]*\n|[^\n]+$" all "${lines}")
  foreach(line IN LISTS all)
    set(best -1)
    set(best_length -1)
    set(index 0)
    foreach(file IN LISTS shown_files)
      string(LENGTH "${file}: " length)
      string(SUBSTRING "${line}" 0 ${length} head)
      if(head STREQUAL "${file}: " AND length GREATER best_length)
        set(best ${index})
        set(best_length ${length})
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
    if(best GREATER_EQUAL 0)
      list(GET shown_names ${best} name)
      string(SUBSTRING "${line}" ${best_length} -1 rest)
      if(NOT BASE EQUAL 0 AND rest MATCHES "^conflict at address 0x([0-9A-Fa-f]+)(.*)$")
        set(end "${CMAKE_MATCH_2}")
        math(EXPR address "${BASE} + 0x${CMAKE_MATCH_1}")
        shown(address "${address}" 8)
        set(rest "conflict at address ${address}${end}")
      endif()
      set(line "${name}: ${rest}")
    endif()
    string(APPEND text "${line}")
  endforeach()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "${text}")
  if(status EQUAL 0 AND NOT BASE EQUAL 0)
    run("${OBJCOPY}" -I ihex -O ihex --change-section-lma "*+${base_hex}" "${OUT}" "${OUTPUT}")
  endif()
  file(WRITE "${STATUS}" "${status}")
else()
  message(FATAL_ERROR "hextools-objcopy.cmake: MODE is elf, down or join, not \"${MODE}\"")
endif()
