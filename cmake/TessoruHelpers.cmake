# tessoru_component(NAME <lib> [DEPS ...]): a static library of every .cc in the current folder.
function(tessoru_component)
  cmake_parse_arguments(ARG "" "NAME" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tessoru_test(NAME <exe> SOURCES ... DEPS ... [LABELS ...]): a GoogleTest executable run by CTest.
function(tessoru_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The folders reach the tests at run time (fixtures/build_dirs.h), so that no checkout's path is
  # compiled in and a compiler cache serves checkouts in other folders. Two properties, since test
  # discovery cannot pass a list value (below).
  set(props ENVIRONMENT "TESSORU_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
            ENVIRONMENT_MODIFICATION "TESSORU_BINARY_DIR=set:${CMAKE_BINARY_DIR}")
  if(ARG_LABELS)
    # Test discovery passes properties on as a flat name/value list, where a list value cannot
    # survive; the labels travel as one label joined by commas. `ctest -L`/`-LE` match it by regex.
    string(REPLACE ";" "," labels "${ARG_LABELS}")
    list(APPEND props LABELS "${labels}")
  endif()
  if("display" IN_LIST ARG_LABELS)
    # Each display test starts an X server and WebKit's processes: started all at once beside the
    # rest of the run, none of them gets its first page up on a loaded machine. One at a time.
    list(APPEND props RESOURCE_LOCK display)
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# tessoru_bench(NAME <exe> SOURCES ... DEPS ...): a Google Benchmark executable (not run by CTest).
# It finds the build and source folders as a test run by hand does (fixtures/build_dirs.h).
function(tessoru_bench)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# tessoru_test_folder(DEPS ... [LABELS ...] [NAME exe] [PREFIX name] [SKIP ...]): every *_test.cc in
# the current folder joins one test executable, <folder>_tests (<PREFIX>_tests, or NAME, when
# given), linked with DEPS. Folders naming the same executable (the subfolders of tests/app) add
# their files to it; their LABELS must agree, since CTest gives every test of an executable the same
# properties. Each file keeps its helpers in an anonymous namespace (the files share one link) and
# shared test helpers stay header-only in the folder (or its parent). A test that needs other
# labels or dependencies gets its own tessoru_test() call and is listed in SKIP.
function(tessoru_test_folder)
  cmake_parse_arguments(ARG "" "NAME;PREFIX" "DEPS;LABELS;SKIP" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(ARG_PREFIX)
    set(folder ${ARG_PREFIX})
  endif()
  string(REPLACE "-" "_" folder ${folder})
  set(exe ${folder}_tests)
  if(ARG_NAME)
    set(exe ${ARG_NAME})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  set(sources)
  foreach(test IN LISTS tests)
    get_filename_component(stem ${test} NAME_WE)
    if(NOT stem IN_LIST ARG_SKIP)
      list(APPEND sources ${test})
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  if(TARGET ${exe})
    get_target_property(labels ${exe} TESSORU_TEST_LABELS)
    if(NOT "${labels}" STREQUAL "${ARG_LABELS}")
      message(FATAL_ERROR "${exe}: labels \"${ARG_LABELS}\" here, \"${labels}\" where it was made")
    endif()
    target_sources(${exe} PRIVATE ${sources})
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS})
  else()
    tessoru_test(NAME ${exe} SOURCES ${sources} DEPS ${ARG_DEPS} LABELS ${ARG_LABELS})
    set_target_properties(${exe} PROPERTIES TESSORU_TEST_LABELS "${ARG_LABELS}")
  endif()
endfunction()
