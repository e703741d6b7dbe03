# Compares the defined dynamic symbols of LIBRARY with the plug-in's exports:
# the ten entry points of the host and the seven direct exports for sibling
# modules. Run as: cmake -DLIBRARY=<path> -P CheckExportedSymbols.cmake
set(expected
    Plugin_Interface_CallFunc Plugin_Interface_GetModuleID Plugin_Interface_GetModuleVersion
    Plugin_Interface_Initialize Plugin_Interface_OnNotify Plugin_Interface_PostInitialize
    Plugin_Interface_PreUninitialize Plugin_Interface_QueryInterface Plugin_Interface_Release
    Plugin_Interface_Uninitialize
    Private_Interface_GetCurrentFrameworkBuilderPath Private_Interface_GetDefaultSetting
    Private_Interface_GetScanOption Private_Interface_GetSysConfig Private_Interface_RestoreComponentInfo
    Private_Interface_SaveComponentInfo Private_Interface_SetSysConfig)
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) ")
    list(APPEND found ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ\n  expected: ${expected}\n  found:    ${found}")
endif()
message(STATUS "only the entry points and the direct exports are exported")
