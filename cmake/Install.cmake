# What `cmake --install` puts where (GNUInstallDirs layout):
#   bin/ravurevare                       the command-line tool
#   lib/libravurevare.so.*               the C API, where the tree builds it
#   lib/libravurevare_*.a                the C++ core, the simulated plates, the platform backend
#   include/ravurevare/ravurevare.h      the C API's header
#   include/ravurevare/<layer>/*.h       the C++ core's headers, as the tree includes them
#   lib/cmake/ravurevare/                find_package(ravurevare): imported targets ravurevare::*
#   lib/pkgconfig/ravurevare.pc          the C API for pkg-config
#   lib/udev/rules.d/                    the plates' udev rules (src/platform/linux)
# Included after every target is defined, so the optional C API is seen whichever directory
# defines it.
include(CMakePackageConfigHelpers)

set(RAVUREVARE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ravurevare)

# The C++ core and its companions, as ravurevare::core, ravurevare::sim (simulated plates on a
# simulated HID bus) and ravurevare::platform_linux or ravurevare::platform_win32 (real plates).
set(core_targets ravurevare_core ravurevare_sim_firmware ravurevare_sim)
if(TARGET ravurevare_platform_linux)
  list(APPEND core_targets ravurevare_platform_linux)
endif()
if(TARGET ravurevare_platform_win32)
  list(APPEND core_targets ravurevare_platform_win32)
endif()
foreach(target IN LISTS core_targets)
  string(REPLACE "ravurevare_" "" export_name ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
endforeach()
install(TARGETS ${core_targets} EXPORT ravurevareTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The core's headers keep the paths the tree includes them by ("manager/zel_hid_devices.h",
# "sim/sim_bus.h"). The COM shell and the hidraw emulation of the tests stay inside; of the
# system backends only this system's goes out.
set(excluded_headers PATTERN component EXCLUDE PATTERN emulation EXCLUDE)
if(NOT WIN32)
  list(APPEND excluded_headers PATTERN win32 EXCLUDE)
endif()
if(NOT TARGET ravurevare_platform_linux)
  list(APPEND excluded_headers PATTERN linux EXCLUDE)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ravurevare
        FILES_MATCHING PATTERN "*.h" ${excluded_headers})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ravurevare/sim
        FILES_MATCHING PATTERN "*.h")

install(TARGETS ravurevare RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The C API: the shared library (ravurevare::ravurevare), its header and its pkg-config file.
if(TARGET ravurevare_capi)
  set_target_properties(ravurevare_capi PROPERTIES EXPORT_NAME ravurevare)
  install(TARGETS ravurevare_capi EXPORT ravurevareTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ravurevare DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

  # Relocatable: the paths are found from the file's own place, so a staged or moved tree works.
  file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" pc_to_prefix ${pc_to_prefix})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/ravurevare.pc.in ${CMAKE_BINARY_DIR}/ravurevare.pc.in @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/ravurevare.pc INPUT ${CMAKE_BINARY_DIR}/ravurevare.pc.in)
  install(FILES ${CMAKE_BINARY_DIR}/ravurevare.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

install(EXPORT ravurevareTargets NAMESPACE ravurevare:: DESTINATION ${RAVUREVARE_CMAKE_DIR})
if(TARGET ravurevare_platform_linux)
  set(RAVUREVARE_NEEDS_LIBUDEV TRUE)
else()
  set(RAVUREVARE_NEEDS_LIBUDEV FALSE)
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ravurevareConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/ravurevareConfig.cmake
                              INSTALL_DESTINATION ${RAVUREVARE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ravurevareConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ravurevareConfig.cmake ${CMAKE_BINARY_DIR}/ravurevareConfigVersion.cmake
        DESTINATION ${RAVUREVARE_CMAKE_DIR})
