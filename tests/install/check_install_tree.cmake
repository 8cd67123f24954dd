# Installs the build tree into a scratch prefix and uses it as a host outside the tree would:
# the installed tool runs, the C++ example finds the package, builds from the public headers
# alone and records two simulated plates, and,
# where the tree builds the C API, a C program builds through pkg-config and through
# find_package and runs against the installed shared library.
#
# Usage: cmake -DBUILD_DIR=<build tree> -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch>
#              -DGENERATOR=<generator> -DCXX=<C++ compiler> -DCC=<C compiler>
#              -DLINK_FLAGS=<flags the instrumented libraries need> -DLIBDIR=<CMAKE_INSTALL_LIBDIR>
#              -DUDEV_RULES_DIR=<as configured> -DWITH_C_API=0|1 -DWITH_LINUX_PLATFORM=0|1
#              -P check_install_tree.cmake
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)
set(libdir ${prefix}/${LIBDIR})
set(consumers ${CMAKE_CURRENT_LIST_DIR})
file(REMOVE_RECURSE ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/script_steps.cmake)

run(ignored ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected
  bin/ravurevare
  ${LIBDIR}/cmake/ravurevare/ravurevareConfig.cmake
  ${LIBDIR}/cmake/ravurevare/ravurevareConfigVersion.cmake
  include/ravurevare/ravurevare.hpp
  include/ravurevare/session.hpp
  include/ravurevare/plate.hpp
  include/ravurevare/records.hpp
  include/ravurevare/error.hpp)
if(WITH_LINUX_PLATFORM)
  # A rules directory outside the prefix (/etc/udev/rules.d) is not the scratch prefix's to check.
  if(NOT IS_ABSOLUTE ${UDEV_RULES_DIR})
    list(APPEND expected ${UDEV_RULES_DIR}/70-ravurevare-plates.rules)
  endif()
endif()
if(WITH_C_API)
  list(APPEND expected ${LIBDIR}/pkgconfig/ravurevare.pc include/ravurevare/ravurevare.h)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installed tree lacks ${file}")
  endif()
endforeach()
# The public headers only: none of the core's.
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/include/ravurevare ${prefix}/include/ravurevare/*)
list(SORT installed_headers)
set(public_headers error.hpp plate.hpp ravurevare.h ravurevare.hpp records.hpp session.hpp)
if(NOT installed_headers STREQUAL public_headers)
  message(FATAL_ERROR "the installed headers are ${installed_headers}, not the public ones: ${public_headers}")
endif()

# A package that still names the source or build tree works only on the machine it was built on.
file(GLOB_RECURSE package_files ${libdir}/cmake/*.cmake ${libdir}/pkgconfig/*.pc)
foreach(file IN LISTS package_files)
  file(READ ${file} content)
  foreach(tree ${SOURCE_DIR} ${BUILD_DIR})
    string(FIND "${content}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} names ${tree}")
    endif()
  endforeach()
endforeach()

run(listed ${prefix}/bin/ravurevare list --sim 1)
expect("${listed}" "SIM0001" "the installed tool")

# find_package(ravurevare) from C++: ravurevare::host brings the libraries it links along.
string(REPLACE ";" " " linker_flags "${LINK_FLAGS}")
set(consumer_flags -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_EXE_LINKER_FLAGS=${linker_flags}")
run(ignored ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/cpp -B ${WORK_DIR}/cpp_example
    ${consumer_flags} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror")
run(ignored ${CMAKE_COMMAND} --build ${WORK_DIR}/cpp_example)
run(listed ${WORK_DIR}/cpp_example/list_and_record)
expect("${listed}" "^attached: 2 plates\nplate 1 SIM0001: 200 samples.*\nplate 2 SIM0002: 100 samples" "the C++ example")

if(NOT WITH_C_API)
  message(STATUS "the C API is not part of this build: its consumers were not built")
  return()
endif()

# The shared library is found by the soname the programs were linked against, in the prefix.
set(ENV{LD_LIBRARY_PATH} ${libdir})
set(loaded_from_prefix "^SIM0001 from ${libdir}/libravurevare[^/\n]*\n$")

set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
run(pkg_flags pkg-config --cflags --libs ravurevare)
separate_arguments(pkg_flags UNIX_COMMAND "${pkg_flags}")
run(ignored ${CC} -std=c99 -Wall -Wextra -Werror -pedantic -o ${WORK_DIR}/c_consumer_pkg_config
    ${consumers}/c_consumer/c_consumer.c ${pkg_flags} ${LINK_FLAGS})
run(loaded ${WORK_DIR}/c_consumer_pkg_config)
expect("${loaded}" "${loaded_from_prefix}" "the C program built through pkg-config")

run(ignored ${CMAKE_COMMAND} -S ${consumers}/c_consumer -B ${WORK_DIR}/c_consumer
    ${consumer_flags} -DCMAKE_C_COMPILER=${CC} "-DCMAKE_C_FLAGS=-std=c99 -Wall -Wextra -Werror -pedantic")
run(ignored ${CMAKE_COMMAND} --build ${WORK_DIR}/c_consumer)
run(loaded ${WORK_DIR}/c_consumer/c_consumer)
expect("${loaded}" "${loaded_from_prefix}" "the C program built through find_package")
