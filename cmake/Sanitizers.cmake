# RAVUREVARE_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer;
# any finding aborts the test that caused it. Programs linked against the instrumented libraries
# from outside the tree (the installed-tree tests) need RAVUREVARE_SANITIZER_LINK_FLAGS.
option(RAVUREVARE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(RAVUREVARE_SANITIZER_LINK_FLAGS "")
if(RAVUREVARE_SANITIZE)
  set(RAVUREVARE_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(${RAVUREVARE_SANITIZER_LINK_FLAGS})
endif()
