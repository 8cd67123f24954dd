# 32-bit Windows with mingw-w64; programs run under Wine's 32-bit loader in a 32-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(RAVUREVARE_MINGW_TRIPLET i686-w64-mingw32)
set(RAVUREVARE_WINE_LOADER /usr/bin/wine)
set(RAVUREVARE_WINE_ARCH win32)
# Floating-point arithmetic in SSE2 registers: the x87 unit's extended precision would make
# the force and volt arithmetic differ in the last bit from the 64-bit and Linux builds.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
