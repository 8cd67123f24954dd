# Checks what a DLL imports and exports, from the table that objdump -p prints:
#  - every imported DLL is one of the system's (the DLL is fully static: nothing of the C++
#    runtime, winpthread or GCC comes as a DLL of its own);
#  - the exports are exactly the four entry points of an in-process COM server, or the names
#    given as EXPORTS (separated by commas).
# Usage: cmake -DOBJDUMP=<objdump> -DDLL=<file> [-DEXPORTS=<a,b,...>] -P check_dll_imports.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

set(system_dlls ADVAPI32.DLL HID.DLL KERNEL32.DLL MSVCRT.DLL OLE32.DLL OLEAUT32.DLL SETUPAPI.DLL USER32.DLL
                WINMM.DLL)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${table}")
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${DLL}")
endif()
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  string(TOUPPER "${name}" upper)
  message(STATUS "imports ${name}")
  if(NOT upper IN_LIST system_dlls)
    message(FATAL_ERROR "${DLL} imports ${name}, which is not a system DLL")
  endif()
endforeach()

# The name table ends at the first empty line; its lines look like "	[   0] DllCanUnloadNow".
string(FIND "${table}" "[Ordinal/Name Pointer] Table\n" start)
set(exports "")
if(start GREATER_EQUAL 0)
  string(SUBSTRING "${table}" ${start} -1 names)
  string(FIND "${names}" "\n\n" end)
  string(SUBSTRING "${names}" 0 ${end} names)
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_@]*" exports "${names}")
endif()
list(TRANSFORM exports REPLACE "\\[ *[0-9]+\\] " "")
list(SORT exports)
message(STATUS "exports ${exports}")
if(DEFINED EXPORTS)
  string(REPLACE "," ";" expected "${EXPORTS}")
  list(SORT expected)
else()
  set(expected DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
endif()
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "${DLL} exports ${exports}, not exactly ${expected}")
endif()
