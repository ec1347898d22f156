# The hextools package, for find_package(hextools 1.0 REQUIRED): the imported programs
# hextools::hexjoin and hextools::hexscribe, global so that every folder of the project sees
# them, and the functions hextools_add_rom, hextools_add_text_rom and hextools_add_eeprom of
# hextools-functions.cmake beside this file.
include("${CMAKE_CURRENT_LIST_DIR}/hextools-targets.cmake")
foreach(_hextools_tool hexjoin hexscribe)
  get_target_property(_hextools_global hextools::${_hextools_tool} IMPORTED_GLOBAL)
  if(NOT _hextools_global)
    set_target_properties(hextools::${_hextools_tool} PROPERTIES IMPORTED_GLOBAL TRUE)
  endif()
  # The Windows zip's programs lie in the package's top folder, which the targets name as
  # "<top>/./hexjoin.exe": the path is given plainly.
  get_target_property(_hextools_configs hextools::${_hextools_tool} IMPORTED_CONFIGURATIONS)
  foreach(_hextools_config IN LISTS _hextools_configs)
    get_target_property(_hextools_location hextools::${_hextools_tool} IMPORTED_LOCATION_${_hextools_config})
    get_filename_component(_hextools_location "${_hextools_location}" ABSOLUTE)
    set_target_properties(hextools::${_hextools_tool} PROPERTIES
      IMPORTED_LOCATION_${_hextools_config} "${_hextools_location}")
  endforeach()
endforeach()
unset(_hextools_location)
unset(_hextools_config)
unset(_hextools_configs)
unset(_hextools_global)
unset(_hextools_tool)
include("${CMAKE_CURRENT_LIST_DIR}/hextools-functions.cmake")
