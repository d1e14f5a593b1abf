# Precompiled headers: the standard library headers the code uses (and, for the tests, GoogleTest)
# are parsed once per build instead of once per file. A few small host targets hold the compiled
# headers and every other target reuses the one whose compile flags it shares, since a precompiled
# header serves only compilations of the same kind: position-independent libraries or executables
# (-fPIC/-fPIE), the same debug level or less, the same macros defined on the command line
# (consumers may define more) and -pthread everywhere.
#
# Only system and third-party headers in angle brackets go in; the project's own headers are
# included where they are used, as before. Every file still includes what it uses: a build with
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON must compile as well.

set(TESSORU_PCH_STD
  <algorithm> <array> <atomic> <charconv> <chrono> <cmath> <condition_variable> <cstddef>
  <cstdint> <cstdio> <cstdlib> <cstring> <deque> <expected> <filesystem> <fstream> <functional>
  <future> <iostream> <iterator> <limits> <map> <memory> <mutex> <optional> <random> <ranges>
  <set> <span> <sstream> <stdexcept> <string> <string_view> <system_error> <thread> <tuple>
  <unordered_map> <unordered_set> <utility> <variant> <vector>)
set(TESSORU_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# tessoru_pch_host(<name> <STATIC|EXECUTABLE> [LINK ...] HEADERS ...): a host target compiled with the
# flags of the current directory at this point.
function(tessoru_pch_host name kind)
  cmake_parse_arguments(ARG "" "" "LINK;HEADERS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cc)
  if(kind STREQUAL "EXECUTABLE")
    set(text "int main() { return 0; }\n")
  else()
    set(text "void tessoru_pch_host_${name}() {}\n")
  endif()
  file(CONFIGURE OUTPUT ${source} CONTENT "${text}")
  if(kind STREQUAL "EXECUTABLE")
    add_executable(${name} EXCLUDE_FROM_ALL ${source})
  else()
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${source})
  endif()
  target_link_libraries(${name} PRIVATE Threads::Threads ${ARG_LINK})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  # The header is made afresh each time (cmake/pch-fresh.sh), never from its own last output.
  set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
    "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch-fresh.sh;${CMAKE_CXX_COMPILER_LAUNCHER}")
endfunction()

# tessoru_pch_targets_in(<dir> <out-var>): every build target defined in <dir> and below it.
function(tessoru_pch_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tessoru_pch_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# tessoru_pch_apply(): gives every target of the tree the host that fits it. Product libraries
# (src/, tools/: position independent) reuse tessoru_pch_lib; test executables reuse
# tessoru_pch_test when they link GoogleTest, tessoru_pch_exe otherwise. The product's executables
# (a file or two each, at full debug level) parse their headers, and so do the benchmarks: they are
# optimised as the product is, and g++ 12 crashes in its interprocedural passes on files compiled
# at -O2 over a header precompiled at the tests' -O1.
function(tessoru_pch_apply)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  tessoru_pch_targets_in(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    if(target MATCHES "^tessoru_pch_")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    set(host "")
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      # The test libraries (a few files) are optimised as test code, which the libraries' host
      # is not: they parse their headers.
      if(NOT rel MATCHES "^(tests|bench)(/|$)")
        set(host tessoru_pch_lib)
      endif()
    elseif(type STREQUAL "EXECUTABLE" AND rel MATCHES "^tests(/|$)")
      get_target_property(links ${target} LINK_LIBRARIES)
      if("GTest::gtest" IN_LIST links AND TARGET tessoru_pch_test)
        set(host tessoru_pch_test)
      elseif(TARGET tessoru_pch_exe)
        set(host tessoru_pch_exe)
      endif()
    endif()
    if(host)
      target_precompile_headers(${target} REUSE_FROM ${host})
    endif()
  endforeach()
endfunction()
