# Build helpers shared by every folder.
#
# zem_library(NAME SOURCES ... [LIBS ...] [BY_NAME])
#   A static library of one module (or one layer). BY_NAME marks a library whose
#   symbols are found at run time with dlsym: every executable made with
#   zem_executable(... EXPORTS) links it whole, so that the linker keeps them.
#
# zem_executable(NAME SOURCES ... [LIBS ...] [EXPORTS])
#   EXPORTS puts the program's ZEM_EXPORT names in its dynamic symbol table.
#
# zem_test(NAME SOURCES ... [LIBS ...] [EXPORTS] [CONCURRENCY])
#   A GoogleTest executable registered with CTest. CONCURRENCY labels it for
#   the ThreadSanitizer build, which builds and runs only those.
#
# zem_benchmark(NAME SOURCES ... [LIBS ...])
#   A Google Benchmark executable; `bench-smoke` runs each one briefly.

set(ZEM_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

function(zem_library name)
  cmake_parse_arguments(ARG "BY_NAME" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ZEM_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(ARG_BY_NAME)
    set_property(GLOBAL APPEND PROPERTY ZEM_BY_NAME_LIBRARIES ${name})
  endif()
endfunction()

function(zem_executable name)
  cmake_parse_arguments(ARG "EXPORTS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${ZEM_ROOT})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ARG_EXPORTS)
    set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
    set_property(GLOBAL APPEND PROPERTY ZEM_EXPORTING_TARGETS ${name})
  endif()
endfunction()

function(zem_test name)
  cmake_parse_arguments(ARG "EXPORTS;CONCURRENCY" "" "SOURCES;LIBS" ${ARGN})
  set(exports "")
  if(ARG_EXPORTS)
    set(exports EXPORTS)
  endif()
  zem_executable(${name} ${exports} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  if(ARG_CONCURRENCY)
    set_tests_properties(${name} PROPERTIES LABELS concurrency)
    set_property(GLOBAL APPEND PROPERTY ZEM_CONCURRENCY_TESTS ${name})
  endif()
endfunction()

function(zem_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  zem_executable(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY ZEM_BENCHMARKS ${name})
endfunction()

# Called once at the end of the top-level CMakeLists, when every target exists.
function(zem_finish_build)
  get_property(by_name GLOBAL PROPERTY ZEM_BY_NAME_LIBRARIES)
  get_property(exporting GLOBAL PROPERTY ZEM_EXPORTING_TARGETS)
  foreach(target ${exporting})
    foreach(library ${by_name})
      set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE_${library} WHOLE_ARCHIVE)
    endforeach()
  endforeach()

  get_property(concurrency GLOBAL PROPERTY ZEM_CONCURRENCY_TESTS)
  add_custom_target(concurrency-tests)
  if(concurrency)
    add_dependencies(concurrency-tests ${concurrency})
  endif()

  get_property(benchmarks GLOBAL PROPERTY ZEM_BENCHMARKS)
  set(commands "")
  foreach(benchmark ${benchmarks})
    list(APPEND commands COMMAND $<TARGET_FILE:${benchmark}> --benchmark_min_time=0.01)
  endforeach()
  if(benchmarks)
    add_custom_target(bench-smoke ${commands} DEPENDS ${benchmarks} USES_TERMINAL)
  else()
    add_custom_target(bench-smoke)
  endif()
endfunction()

# Adds each listed folder that has a CMakeLists.txt; folders whose module has
# not been written yet are skipped.
function(zem_add_subdirectories)
  foreach(folder ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()
