# Small helpers shared by the CMake files of the tree.

# Adds every folder below ROOT (at any depth) that holds a CMakeLists.txt,
# parents before children, so that test, bench and fuzz folders mirror src/
# without a central list to keep in step.
function(orva_add_child_directories root)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${root}
       CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(d ${l} DIRECTORY)
    add_subdirectory(${root}/${d})
  endforeach()
endfunction()

# orva_add_gtest(NAME <target> SOURCES <files...> LIBS <targets...>)
# One test executable, its cases discovered into CTest. Every test runs in a
# working folder of its own (the fixtures make one), so no test depends on
# another's files or order.
function(orva_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ORVA_LOG_FILE=${CMAKE_BINARY_DIR}/test-log.txt")
endfunction()

# orva_add_benchmark(NAME <target> SOURCES <files...> LIBS <targets...>)
function(orva_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/bench)
endfunction()

# orva_add_gtests_in_folder(LIBS <targets...>)
# One test executable per *_test.cpp file of the calling folder, named after
# the file, each linked with LIBS.
function(orva_add_gtests_in_folder)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t IN LISTS tests)
    get_filename_component(name ${t} NAME_WE)
    orva_add_gtest(NAME ${name} SOURCES ${t} LIBS ${F_LIBS})
  endforeach()
endfunction()

# orva_add_fuzzer(NAME <name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target build/bin/fuzz/<name>_fuzz (clang only; ORVA_BUILD_FUZZ).
function(orva_add_fuzzer)
  cmake_parse_arguments(Z "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${Z_NAME}_fuzz ${Z_SOURCES})
  target_compile_options(${Z_NAME}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${Z_NAME}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${Z_NAME}_fuzz PRIVATE ${Z_LIBS})
  set_target_properties(${Z_NAME}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/fuzz)
endfunction()

# orva_add_plugin_gtests_in_folder(LIBS <targets...>)
# As orva_add_gtests_in_folder, for tests of the plug-in: each also knows the
# built plug-in library as CCR_PLUGIN_PATH (the *EndToEnd and shell tests
# load it into the host framework) and is built after it.
function(orva_add_plugin_gtests_in_folder)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t IN LISTS tests)
    get_filename_component(name ${t} NAME_WE)
    orva_add_gtest(NAME ${name} SOURCES ${t} LIBS ${F_LIBS})
    target_compile_definitions(${name} PRIVATE CCR_PLUGIN_PATH="$<TARGET_FILE:coreConfigRepository>")
    add_dependencies(${name} coreConfigRepository)
  endforeach()
endfunction()
