# Tests of a cross build run under Wine (the toolchain file sets the emulator and the
# prefix). CTest brings the prefix and one long-lived Wine server up before the first test,
# test discovery included, and stops the server after the last one.
configure_file(${CMAKE_CURRENT_LIST_DIR}/WineSession.sh.in ${CMAKE_BINARY_DIR}/wine-session @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
     "set(CTEST_CUSTOM_PRE_TEST \"${CMAKE_BINARY_DIR}/wine-session start\")\n"
     "set(CTEST_CUSTOM_POST_TEST \"${CMAKE_BINARY_DIR}/wine-session stop\")\n")
