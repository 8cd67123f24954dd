# Checks that a shared library defines exactly the dynamic symbols given as EXPORTS (separated
# by commas), from what nm -D prints.
# Usage: cmake -DNM=<nm> -DLIBRARY=<file> -DEXPORTS=<a,b,...> -P check_shared_library_exports.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} -D ${LIBRARY} failed")
endif()
string(REGEX REPLACE "\n$" "" symbols "${symbols}")
string(REPLACE "\n" ";" symbols "${symbols}")
list(SORT symbols)
string(REPLACE "," ";" expected "${EXPORTS}")
list(SORT expected)
message(STATUS "exports ${symbols}")
if(NOT symbols STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports ${symbols}, not exactly ${expected}")
endif()
