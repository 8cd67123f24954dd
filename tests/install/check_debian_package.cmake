# Builds the Debian package of the build tree with cpack and checks it as dpkg sees it: the
# files a user and a developer need under /usr, control fields with the shared libraries'
# dependencies, the udev reload, and a tool that runs from the unpacked package.
#
# Usage: cmake -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch> -DVERSION=<project version>
#              -DUDEV_RULES_DIR=<as configured> -DLIBDIR=<CMAKE_INSTALL_LIBDIR> -DWITH_C_API=0|1
#              -P check_debian_package.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/script_steps.cmake)

run(ignored cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
file(GLOB packages ${WORK_DIR}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} .deb files instead of one: ${packages}")
endif()

run(architecture dpkg --print-architecture)
string(STRIP "${architecture}" architecture)
run(info dpkg-deb --info ${packages})
expect("${info}" "\n Package: ravurevare\n" "control")
expect("${info}" "\n Version: ${VERSION}\n" "control")
expect("${info}" "\n Architecture: ${architecture}\n" "control")
# dpkg-shlibdeps found what the tool loads: the C library and libudev at least.
expect("${info}" "\n Depends: [^\n]*libc6 \\(>= [^\n]*libudev1 \\(>= " "control")
expect("${info}" " postinst +#!/bin/sh" "control archive")

run(contents dpkg-deb --contents ${packages})
# A relative rules directory is under the package's /usr.
if(IS_ABSOLUTE ${UDEV_RULES_DIR})
  string(REGEX REPLACE "^/" "" udev_rules ${UDEV_RULES_DIR})
else()
  set(udev_rules usr/${UDEV_RULES_DIR})
endif()
set(expected
  usr/bin/ravurevare
  ${udev_rules}/70-ravurevare-plates\\.rules
  usr/${LIBDIR}/libravurevare_host\\.a
  usr/${LIBDIR}/libravurevare_core\\.a
  usr/${LIBDIR}/libravurevare_sim\\.a
  usr/${LIBDIR}/libravurevare_platform_linux\\.a
  usr/include/ravurevare/session\\.hpp
  usr/${LIBDIR}/cmake/ravurevare/ravurevareConfig\\.cmake
  usr/${LIBDIR}/cmake/ravurevare/ravurevareTargets\\.cmake)
if(WITH_C_API)
  list(APPEND expected usr/${LIBDIR}/libravurevare\\.so\\.[0-9]+ usr/include/ravurevare/ravurevare\\.h
                       usr/${LIBDIR}/pkgconfig/ravurevare\\.pc)
endif()
foreach(file IN LISTS expected)
  expect("${contents}" " \\./${file}( |\n)" "package contents")
endforeach()
if(WITH_C_API)
  # Other packages' Depends on the library come from its shlibs entry.
  run(shlibs dpkg-deb --info ${packages} shlibs)
  expect("${shlibs}" "^libravurevare [0-9]+ ravurevare " "shlibs")
endif()

run(ignored dpkg-deb --extract ${packages} ${WORK_DIR}/unpacked)
run(version ${WORK_DIR}/unpacked/usr/bin/ravurevare --version)
expect("${version}" "${VERSION}" "the packaged tool's --version")
