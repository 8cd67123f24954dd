# Lab Streaming Layer support is built when liblsl's CMake package is found (from the LSL
# project's release packages on a lab's machine; CMAKE_PREFIX_PATH pointing at an install tree
# otherwise). Without it everything else builds, and the tool says how to get it.
option(RAVUREVARE_LSL "Publish plates as Lab Streaming Layer streams when liblsl is found" ON)
set(RAVUREVARE_HAVE_LSL OFF)
if(RAVUREVARE_LSL AND NOT CMAKE_CROSSCOMPILING)
  find_package(LSL 1.16 CONFIG QUIET)
  if(LSL_FOUND)
    set(RAVUREVARE_HAVE_LSL ON)
    message(STATUS "Lab Streaming Layer: liblsl ${LSL_VERSION} found, LSL support is built")
  else()
    message(STATUS "Lab Streaming Layer: liblsl not found, LSL support is not built "
                   "(install liblsl from the LSL project's packages, or set CMAKE_PREFIX_PATH to it)")
  endif()
endif()
