# Links with LLVM's lld where the compiler can use it. The test programs link the core's static
# libraries and GoogleTest with full debug information: relinking the native tree's 59 programs
# took 55 to 60 s of CPU with GNU ld (bfd), 26 s with gold and 19 s with lld. Without lld (a
# machine set up only for the demonstration) the compiler's default linker is used.
option(RAVUREVARE_LLD "Link with lld where the compiler accepts -fuse-ld=lld" ON)
if(RAVUREVARE_LLD AND NOT CMAKE_CROSSCOMPILING)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld RAVUREVARE_HAVE_LLD)
  if(RAVUREVARE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
