# Run by the build rules of hextools-functions.cmake (cmake -P) to turn one input into Intel
# HEX of the 64 KB program space that hexjoin merges, or to put a merged image back at its base:
#   -DMODE=elf    -DOBJCOPY=... -DOBJDUMP=... -DIN=<ELF file> -DOUT=<hex> [-DBASE=<n>] [-DFLAGS=<list>]
#       the program's loadable sections that lie in BASE to BASE + 64 KB (BASE 0 by default),
#       moved down by BASE, without a start-address record; the sections outside that space
#       (AVR's .eeprom, .fuse, .lock and .signature, which lie at 0x810000 and above) are left
#       out. FLAGS are given to objcopy after these, so that they can add or remove more.
#   -DMODE=down   -DOBJCOPY=... -DIN=<hex> -DOUT=<hex> -DBASE=<n>   a HEX file moved down by BASE
#   -DMODE=up     -DOBJCOPY=... -DIN=<hex> -DOUT=<hex> -DBASE=<n>   a HEX file moved up by BASE
# objcopy writes OUT through a file of its own and renames it, so a failure leaves the old one.
cmake_minimum_required(VERSION 3.19)

if(NOT DEFINED BASE OR BASE STREQUAL "")
  set(BASE 0)
endif()
math(EXPR base_hex "${BASE}" OUTPUT_FORMAT HEXADECIMAL)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " shown)
    message(FATAL_ERROR "failed (${status}): ${shown}")
  endif()
endfunction()

if(MODE STREQUAL "elf")
  # The section table: each section is a line "Idx Name Size VMA LMA File-off Align" and a line
  # of its flags.
  execute_process(COMMAND "${OBJDUMP}" -h "${IN}" OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${OBJDUMP} -h ${IN}")
  endif()
  string(REPLACE ";" "" table "${table}")
  string(REGEX REPLACE "\r?\n" ";" lines "${table}")
  set(removed "")
  set(name "")
  math(EXPR end "${BASE} + 0x10000")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+ +([^ ]+) +([0-9a-fA-F]+) +[0-9a-fA-F]+ +([0-9a-fA-F]+) ")
      set(name "${CMAKE_MATCH_1}")
      set(size "${CMAKE_MATCH_2}")
      set(lma "${CMAKE_MATCH_3}")
    elseif(NOT name STREQUAL "" AND line MATCHES "LOAD")
      # An address of more than 32 bits (a 64-bit ELF file) is outside in any case.
      string(REGEX MATCH "[1-9a-fA-F][0-9a-fA-F]*$" lma "${lma}")
      if(lma STREQUAL "")
        set(lma 0)
      endif()
      string(LENGTH "${lma}" digits)
      set(outside TRUE)
      if(digits LESS_EQUAL 8)
        math(EXPR lma "0x${lma}")
        if(lma GREATER_EQUAL BASE AND lma LESS end)
          set(outside FALSE)
        endif()
      endif()
      if(outside AND NOT size MATCHES "^0+$")
        list(APPEND removed -R "${name}")
      endif()
      set(name "")
    else()
      set(name "")
    endif()
  endforeach()
  set(move "")
  if(NOT BASE EQUAL 0)
    set(move --change-section-lma "*-${base_hex}")
  endif()
  # A start of 0 is the one that objcopy writes no start-address record for.
  run("${OBJCOPY}" -O ihex --set-start 0 ${move} ${removed} ${FLAGS} "${IN}" "${OUT}")
elseif(MODE STREQUAL "down")
  run("${OBJCOPY}" -I ihex -O ihex --change-section-lma "*-${base_hex}" "${IN}" "${OUT}")
elseif(MODE STREQUAL "up")
  run("${OBJCOPY}" -I ihex -O ihex --change-section-lma "*+${base_hex}" "${IN}" "${OUT}")
else()
  message(FATAL_ERROR "hextools-objcopy.cmake: MODE is elf, down or up, not \"${MODE}\"")
endif()
