# RAVUREVARE_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer;
# any finding aborts the test that caused it. Programs linked against the instrumented libraries
# from outside the tree (the installed-tree tests) need RAVUREVARE_SANITIZER_LINK_FLAGS; a host
# program that is not instrumented (the Python interpreter) needs the runtimes of
# RAVUREVARE_SANITIZER_PRELOAD loaded first.
option(RAVUREVARE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(RAVUREVARE_SANITIZER_LINK_FLAGS "")
set(RAVUREVARE_SANITIZER_PRELOAD "")
if(RAVUREVARE_SANITIZE)
  set(RAVUREVARE_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang links the runtimes statically, and the C++ half of UBSan's (the vptr checks the C++
    # libraries call) only into programs it links as C++: a C program of the C interface needs
    # it too, and with it the C++ library it depends on.
    list(APPEND RAVUREVARE_SANITIZER_LINK_FLAGS -fsanitize-link-c++-runtime -lstdc++)
    # Its shared ASan runtime carries UBSan's as well.
    set(runtimes libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
  else()
    set(runtimes libasan.so libubsan.so)
  endif()
  foreach(runtime IN LISTS runtimes)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${runtime}")
    endif()
    list(APPEND RAVUREVARE_SANITIZER_PRELOAD ${path})
  endforeach()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(${RAVUREVARE_SANITIZER_LINK_FLAGS})
endif()
