# The Windows installer (64-bit builds): makensis from Debian's nsis package writes
# RAVUREVARE-<version>-setup.exe into the build tree from packaging/windows/ravurevare.nsi, with
# this build's COM DLL and tool and the 32-bit build's COM DLL beside them (src/component);
# the C API DLLs of both bitnesses and its header where the tree builds the C API.
find_program(RAVUREVARE_MAKENSIS makensis REQUIRED)

set(RAVUREVARE_INSTALLER ${CMAKE_BINARY_DIR}/RAVUREVARE-${PROJECT_VERSION}-setup.exe)
set(nsis_script ${PROJECT_SOURCE_DIR}/packaging/windows/ravurevare.nsi)
set(example ${PROJECT_SOURCE_DIR}/tests/com/scripts/list_and_record.vbs)
get_target_property(tree32 ravurevare_dll32 RAVUREVARE_BUILD_TREE)
get_target_property(dll32 ravurevare_dll32 RAVUREVARE_DLL)

set(nsis_defines
  -DVERSION=${PROJECT_VERSION} -DOUTFILE=${RAVUREVARE_INSTALLER}
  -DCOM64=$<TARGET_FILE:RAVUREVARE> -DCOM32=${dll32} -DTOOL=$<TARGET_FILE:ravurevare> -DEXAMPLE=${example})
set(nsis_inputs RAVUREVARE ravurevare ${dll32} ${example} ${nsis_script})
if(TARGET ravurevare_capi)
  # The 32-bit build lays out its tree as this one does.
  set(capi32 ${tree32}/$<PATH:RELATIVE_PATH,$<TARGET_FILE:ravurevare_capi>,${CMAKE_BINARY_DIR}>)
  set(capi_header ${PROJECT_SOURCE_DIR}/include/ravurevare/ravurevare.h)
  list(APPEND nsis_defines -DCAPI_NAME=$<TARGET_FILE_NAME:ravurevare_capi>
       -DCAPI64=$<TARGET_FILE:ravurevare_capi> -DCAPI32=${capi32} -DCAPI_HEADER=${capi_header})
  list(APPEND nsis_inputs ravurevare_capi ${capi_header})
endif()

add_custom_command(
  OUTPUT ${RAVUREVARE_INSTALLER}
  COMMAND ${RAVUREVARE_MAKENSIS} -V2 -WX ${nsis_defines} ${nsis_script}
  DEPENDS ${nsis_inputs}
  COMMENT "Windows installer ${RAVUREVARE_INSTALLER}"
  VERBATIM)
add_custom_target(ravurevare_installer ALL DEPENDS ${RAVUREVARE_INSTALLER})
add_dependencies(ravurevare_installer ravurevare_dll32)
