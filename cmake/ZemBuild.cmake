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
# zem_benchmark(NAME SOURCES ... [LIBS ...] [EXPORTS])
#   A Google Benchmark executable; `bench-smoke` runs each one briefly.
#
# zem_composition_program(NAME COMPOSITION library ... [OUTPUT_DIRECTORY dir] [HIDE name ...])
#   A composition executable: the runtime's main, the value and list types
#   built so far, and the composition's libraries (which bring the runtime),
#   linked whole.
#
# zem_link_whole(TARGET library ...)
#   Links the target with the libraries whole (they are linked otherwise too),
#   for libraries whose names are only looked up.
#
# zem_hide_names(TARGET name ...)
#   Keeps the names out of the target's dynamic symbol table, for tests of an
#   image that lacks one.

set(ZEM_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# The plug-in's bundle, laid out as on its home platform: both executables in
# Contents/MacOS, the frameworks' documents (the licence texts) in
# Contents/Frameworks, where the app library looks for them.
set(ZEM_BUNDLE_DIR ${CMAKE_BINARY_DIR}/ffglplugin.bundle)
set(ZEM_BUNDLE_EXECUTABLE_DIR ${ZEM_BUNDLE_DIR}/Contents/MacOS)
set(ZEM_BUNDLE_LICENSES_DIR
    ${ZEM_BUNDLE_DIR}/Contents/Frameworks/Zem.framework/Versions/1.3.0/Documentation/Licenses)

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
  # Off Mesa's shader cache: its writer thread ends while a process exits,
  # where LeakSanitizer's exit check can trip over the thread's storage (the
  # sanitizer's own tracer crashes); the tests then also never depend on what
  # earlier runs left in the cache. The leak check passes over what the driver
  # itself loses (mesa.lsan.supp), in the test and in the processes it starts.
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT
    "MESA_SHADER_CACHE_DISABLE=true;LSAN_OPTIONS=suppressions=${ZEM_ROOT}/tests/support/mesa.lsan.supp:print_suppressions=0")
  if(ARG_CONCURRENCY)
    set_tests_properties(${name} PROPERTIES LABELS concurrency)
    set_property(GLOBAL APPEND PROPERTY ZEM_CONCURRENCY_TESTS ${name})
  endif()
endfunction()

function(zem_benchmark name)
  cmake_parse_arguments(ARG "EXPORTS" "" "SOURCES;LIBS" ${ARGN})
  set(exports "")
  if(ARG_EXPORTS)
    set(exports EXPORTS)
  endif()
  zem_executable(${name} ${exports} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY ZEM_BENCHMARKS ${name})
endfunction()

function(zem_link_whole target)
  target_link_libraries(${target} PRIVATE ${ARGN})
  foreach(library ${ARGN})
    set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE_${library} WHOLE_ARCHIVE)
  endforeach()
endfunction()

function(zem_hide_names target)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-hidden.map)
  list(JOIN ARGN "; " names)
  file(CONFIGURE OUTPUT ${script} CONTENT "{ local: ${names}; };\n")
  target_link_options(${target} PRIVATE -Wl,--version-script=${script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# Sets result to TRUE when one of targets is library or links it, directly or
# through the libraries it links.
function(zem_depends_on result targets library)
  set(found FALSE)
  foreach(target ${targets})
    if(target STREQUAL library)
      set(found TRUE)
    elseif(TARGET ${target})
      get_target_property(links ${target} LINK_LIBRARIES)
      if(links)
        zem_depends_on(found "${links}" ${library})
      endif()
    endif()
    if(found)
      break()
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

function(zem_composition_program name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "COMPOSITION;HIDE" ${ARGN})
  # Each after the libraries that use it: a whole-linked library must reach
  # the link line once.
  set(types "")
  foreach(library zem_image zem_types)
    if(TARGET ${library})
      list(APPEND types ${library})
    endif()
  endforeach()
  # The runtime comes with the composition, which calls it, and so may the
  # types: named here as well, they would reach the link line twice, whole
  # both times.
  set(missing "")
  foreach(library ${types})
    zem_depends_on(found "${ARG_COMPOSITION}" ${library})
    if(NOT found)
      list(APPEND missing ${library})
    endif()
  endforeach()
  zem_executable(${name} EXPORTS SOURCES ${ZEM_ROOT}/runtime/ZemMain.cc LIBS ${missing})
  zem_link_whole(${name} ${ARG_COMPOSITION})
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
  if(ARG_HIDE)
    zem_hide_names(${name} ${ARG_HIDE})
  endif()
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
