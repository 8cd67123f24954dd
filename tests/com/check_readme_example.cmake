# Checks that the README shows the tested VBScript example word for word.
# Usage: cmake -DREADME=<README.md> -DEXAMPLE=<script> -P check_readme_example.cmake
file(READ ${README} readme)
file(READ ${EXAMPLE} example)
string(FIND "${readme}" "${example}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "${README} does not show ${EXAMPLE} as it is")
endif()
