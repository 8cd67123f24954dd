# Shared part of the mingw-w64 cross toolchains. The including file sets:
#   RAVUREVARE_MINGW_TRIPLET  compiler prefix, e.g. i686-w64-mingw32
#   RAVUREVARE_WINE_LOADER    the Wine loader that runs programs of that bitness
#   RAVUREVARE_WINE_ARCH      win32 or win64, the kind of prefix that loader needs
set(CMAKE_SYSTEM_NAME Windows)

# The posix-thread compilers: with the win32-thread ones GCC 12 has no std::mutex and
# GoogleTest does not build.
set(CMAKE_C_COMPILER ${RAVUREVARE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RAVUREVARE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RAVUREVARE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RAVUREVARE_MINGW_TRIPLET})
# Host programs (widl, windres, wine) are found on the host; libraries and headers only in
# the target's root, so nothing of the Linux system leaks into a Windows binary.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static: with only -static-libgcc -static-libstdc++ the binaries still import
# libwinpthread-1.dll and fail to load on a machine (or Wine prefix) that lacks it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# Every cross-built program runs under Wine, in a prefix private to this build tree. The
# whole Wine environment lives in the emulator command itself because CTest's test
# discovery runs the programs without the tests' own environment. WINEARCH makes Wine
# refuse a prefix of the wrong bitness instead of silently misbehaving in it.
set(RAVUREVARE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env
    WINEPREFIX=${RAVUREVARE_WINE_PREFIX}
    WINEARCH=${RAVUREVARE_WINE_ARCH}
    WINEDEBUG=-all
    ${RAVUREVARE_WINE_LOADER})
