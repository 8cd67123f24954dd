# What `cmake --install` puts where (GNUInstallDirs layout):
#   bin/ravurevare                       the command-line tool
#   lib/libravurevare.so.*               the C API, where the tree builds it
#   lib/libravurevare_*.a                the C++ host layer and what it links: the core, the
#                                        simulated plates, the platform backend
#   include/ravurevare/*.hpp             the C++ host layer's headers (ravurevare::Session)
#   include/ravurevare/ravurevare.h      the C API's header
#   lib/cmake/ravurevare/                find_package(ravurevare): imported targets ravurevare::*
#   lib/pkgconfig/ravurevare.pc          the C API for pkg-config
#   lib/udev/rules.d/                    the plates' udev rules (src/platform/linux)
# Included after every target is defined, so the optional C API is seen whichever directory
# defines it.
include(CMakePackageConfigHelpers)

set(RAVUREVARE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ravurevare)

# The C++ host layer, ravurevare::host, and the static libraries it links: the core, the
# simulated plates and the system's backend. Only the layer's headers are public.
set(core_targets ravurevare_host ravurevare_core ravurevare_sim_firmware ravurevare_sim)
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

# The public headers only: the host layer's and the C API's. The core's stay in the tree: no
# installed header includes one.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ravurevare DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(TARGETS ravurevare RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The C API: the shared library (ravurevare::ravurevare) and its pkg-config file.
if(TARGET ravurevare_capi)
  set_target_properties(ravurevare_capi PROPERTIES EXPORT_NAME ravurevare)
  install(TARGETS ravurevare_capi EXPORT ravurevareTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
