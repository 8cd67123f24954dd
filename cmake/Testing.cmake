# GoogleTest: the system's package natively, built from /usr/src/googletest when cross-compiling.
enable_testing()
if(CMAKE_CROSSCOMPILING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# The mingw toolchain files name a Wine loader: cross-built tests then run under Wine.
if(CMAKE_CROSSCOMPILING AND RAVUREVARE_WINE_LOADER)
  include(${CMAKE_CURRENT_LIST_DIR}/WineTests.cmake)
endif()

# Every test file parses GoogleTest, GoogleMock and most of the standard library before a line of
# its own, about half of its compile time. They are precompiled once per tree, by a program that
# has every flag and definition a test program has (the sanitizers' included: a header compiled
# without them cannot be used with them), and each test program reuses that header; a mismatch
# fails the build (-Winvalid-pch with -Werror, and clang's own check) instead of going unnoticed.
# OFF compiles each test file from its own includes alone, as a check that none is missing. The
# cross builds keep it off: their test programs have not been built and run with it under Wine.
if(CMAKE_CROSSCOMPILING)
  set(test_pch_default OFF)
else()
  set(test_pch_default ON)
endif()
option(RAVUREVARE_TEST_PCH "Precompile the headers every test program includes" ${test_pch_default})
if(RAVUREVARE_TEST_PCH)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test_headers/main.cpp CONTENT "int main() { return 0; }\n")
  add_executable(ravurevare_test_headers ${CMAKE_BINARY_DIR}/test_headers/main.cpp)
  target_link_libraries(ravurevare_test_headers PRIVATE GTest::gmock)
  target_precompile_headers(ravurevare_test_headers PRIVATE
    <gmock/gmock.h> <gtest/gtest.h>
    <algorithm> <array> <chrono> <cmath> <deque> <filesystem> <fstream> <functional> <map>
    <memory> <optional> <set> <span> <sstream> <string> <thread> <vector>)
  # ccache caches what uses a precompiled header only when allowed to (it cannot see the
  # definitions inside one, nor whether its time macros were expanded) and, from clang, only a
  # header written without its inputs' times; allowed for these programs alone, so that a tree
  # built through ccache still hits the cache for its test programs.
  set(launcher "")
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(GET CMAKE_CXX_COMPILER_LAUNCHER 0 launcher)
  endif()
  if(launcher MATCHES "ccache")
    # Added to what ccache is configured with, which the variable would otherwise replace.
    execute_process(COMMAND ${launcher} --get-config sloppiness
                    OUTPUT_VARIABLE configured OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX MATCHALL "[a-z_]+" sloppiness "${configured}")
    list(APPEND sloppiness pch_defines time_macros)
    list(REMOVE_DUPLICATES sloppiness)
    string(JOIN "," sloppiness ${sloppiness})
    set(RAVUREVARE_TEST_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=${sloppiness}
        ${CMAKE_CXX_COMPILER_LAUNCHER})
    set_target_properties(ravurevare_test_headers PROPERTIES CXX_COMPILER_LAUNCHER "${RAVUREVARE_TEST_LAUNCHER}")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(ravurevare_test_headers PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
endif()

# A test program made otherwise than by ravurevare_add_test compiles against the shared
# precompiled header too.
function(ravurevare_use_test_headers name)
  if(RAVUREVARE_TEST_PCH)
    # The include directories and definitions of the program that compiled the header.
    target_link_libraries(${name} PRIVATE GTest::gmock)
    target_precompile_headers(${name} REUSE_FROM ravurevare_test_headers)
    if(RAVUREVARE_TEST_LAUNCHER)
      set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${RAVUREVARE_TEST_LAUNCHER}")
    endif()
  endif()
endfunction()

# ravurevare_add_test(<name> SOURCES <files...> [LIBS <targets...>] [PROPERTIES <test properties...>])
# PROPERTIES apply to every test the program holds.
function(ravurevare_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  ravurevare_use_test_headers(${name})
  if(ARG_PROPERTIES)
    set(properties PROPERTIES ${ARG_PROPERTIES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${properties})
endfunction()
