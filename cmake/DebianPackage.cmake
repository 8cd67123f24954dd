# The Debian package (`cpack` in a Linux build tree): everything `cmake --install` installs,
# under /usr: the tool, the libraries and headers, the CMake and pkg-config files, the udev
# rules. Depends comes from dpkg-shlibdeps; a C API library gets a shlibs file and the ldconfig
# trigger.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ravurevare)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "RAVUREVARE developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "USB force plates: library, command-line tool and udev rules")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "RAVUREVARE finds USB force plates, configures and zeroes them and acquires forces. The package "
  "holds the command-line tool ravurevare, the libraries with their headers, CMake and "
  "pkg-config files, and the udev rules that open the plates to the user at the machine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# What building against the platform library and the C++ package needs beyond the package.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libudev-dev, pkg-config, cmake")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
