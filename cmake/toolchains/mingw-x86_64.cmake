# 64-bit Windows with mingw-w64. Debian's /usr/bin/wine picks the 32-bit loader whenever
# wine32 is installed, so 64-bit programs run with the wine64 binary itself.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(RAVUREVARE_MINGW_TRIPLET x86_64-w64-mingw32)
set(RAVUREVARE_WINE_LOADER /usr/lib/wine/wine64)
set(RAVUREVARE_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
