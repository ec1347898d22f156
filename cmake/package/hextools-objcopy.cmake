# Run by the build rules of hextools-functions.cmake (cmake -P) to turn one input into Intel
# HEX of the 64 KB program space that hexjoin merges, or to put a merged image back at its base:
#   -DMODE=elf  -DOBJCOPY=... -DOBJDUMP=... -DIN=<ELF file> -DOUT=<hex> -DNAME=<input> [-DBASE=<n>]
#               [-DFLAGS=<list>]
#       the program's loadable sections that lie in BASE to BASE + 64 KB (BASE 0 by default),
#       moved down by BASE, without a start-address record; the sections outside that space
#       (AVR's .eeprom, .fuse, .lock and .signature, which lie at 0x810000 and above) are left
#       out, and a program with none inside fails, named as NAME. FLAGS are given to objcopy
#       after these, so that they can add or remove more.
#   -DMODE=down -DOBJCOPY=... -DOBJDUMP=... -DIN=<hex> -DOUT=<hex> -DNAME=<input> -DBASE=<n>
#       a HEX file moved down by BASE; data outside BASE to BASE + 64 KB fails, named as NAME
#   -DMODE=up   -DOBJCOPY=... -DIN=<hex> -DOUT=<hex> -DBASE=<n>   a HEX file moved up by BASE
# objcopy writes OUT through a file of its own and renames it, so a failure leaves the old one.
cmake_minimum_required(VERSION 3.19)

if(NOT DEFINED BASE OR BASE STREQUAL "")
  set(BASE 0)
endif()
math(EXPR base_hex "${BASE}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR end "${BASE} + 0xFFFF")
math(EXPR end_hex "${end}" OUTPUT_FORMAT HEXADECIMAL)
# Shown with upper-case digits, as the tools show addresses.
function(shown out value)
  string(TOUPPER "${value}" value)
  string(REPLACE "0X" "0x" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
shown(base_shown "${base_hex}")
shown(end_shown "${end_hex}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " shown)
    message(FATAL_ERROR "failed (${status}): ${shown}")
  endif()
endfunction()

# The loadable sections of FILE that hold bytes, as objdump -h tells them: their names in
# INSIDE or OUTSIDE, as their load address lies in BASE to BASE + 64 KB or not, and the first
# outside one's address in FIRST_OUTSIDE. objdump prints a section as a line "Idx Name Size
# VMA LMA File-off Align" and a line of its flags.
function(sections file inside_out outside_out first_out)
  execute_process(COMMAND "${OBJDUMP}" -h "${file}" OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${OBJDUMP} -h ${file}")
  endif()
  string(REPLACE ";" "" table "${table}")
  string(REGEX REPLACE "\r?\n" ";" lines "${table}")
  set(inside "")
  set(outside "")
  set(first "")
  set(name "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+ +([^ ]+) +([0-9a-fA-F]+) +[0-9a-fA-F]+ +([0-9a-fA-F]+) ")
      set(name "${CMAKE_MATCH_1}")
      set(size "${CMAKE_MATCH_2}")
      set(lma "${CMAKE_MATCH_3}")
      continue()
    endif()
    if(NOT name STREQUAL "" AND line MATCHES "LOAD" AND NOT size MATCHES "^0+$")
      # An address of more than 32 bits (a 64-bit ELF file) is outside in any case.
      string(REGEX MATCH "[1-9a-fA-F][0-9a-fA-F]*$" digits "${lma}")
      string(LENGTH "${digits}" length)
      set(where outside)
      if(length LESS_EQUAL 8)
        math(EXPR address "0x0${digits}")
        if(address GREATER_EQUAL BASE AND address LESS_EQUAL end)
          set(where inside)
        endif()
      endif()
      list(APPEND ${where} "${name}")
      if(where STREQUAL "outside" AND first STREQUAL "")
        shown(first "0x${lma}")
      endif()
    endif()
    set(name "")
  endforeach()
  set(${inside_out} "${inside}" PARENT_SCOPE)
  set(${outside_out} "${outside}" PARENT_SCOPE)
  set(${first_out} "${first}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "elf")
  sections("${IN}" inside outside first)
  if(inside STREQUAL "")
    set(where "it has none")
    if(NOT first STREQUAL "")
      set(where "its first lies at ${first}")
    endif()
    message(FATAL_ERROR "${NAME}: the program has no section from ${base_shown} to ${end_shown}, the "
                        "program space of the image (${where})")
  endif()
  set(removed "")
  foreach(name IN LISTS outside)
    list(APPEND removed -R "${name}")
  endforeach()
  set(move "")
  if(NOT BASE EQUAL 0)
    set(move --change-section-lma "*-${base_hex}")
  endif()
  # A start of 0 is the one that objcopy writes no start-address record for.
  run("${OBJCOPY}" -O ihex --set-start 0 ${move} ${removed} ${FLAGS} "${IN}" "${OUT}")
elseif(MODE STREQUAL "down")
  sections("${IN}" inside outside first)
  if(NOT outside STREQUAL "")
    message(FATAL_ERROR "${NAME}: data at ${first} lies outside the program space of the image, "
                        "${base_shown} to ${end_shown}: give a file of that space, at its addresses")
  endif()
  run("${OBJCOPY}" -I ihex -O ihex --change-section-lma "*-${base_hex}" "${IN}" "${OUT}")
elseif(MODE STREQUAL "up")
  run("${OBJCOPY}" -I ihex -O ihex --change-section-lma "*+${base_hex}" "${IN}" "${OUT}")
else()
  message(FATAL_ERROR "hextools-objcopy.cmake: MODE is elf, down or up, not \"${MODE}\"")
endif()
