; The Windows installer: both COM DLLs, each registered for the hosts of its bitness, the C API
; DLLs where the build has them, the command-line tool and the VBScript example; its
; uninstaller unregisters and removes all of it. A 64-bit program for 64-bit Windows, which
; runs hosts of both bitnesses.
;
; The build (cmake/WindowsInstaller.cmake) names every file:
;   makensis -DVERSION=3.0.0 -DOUTFILE=<setup.exe> -DCOM64=<dll> -DCOM32=<dll> -DTOOL=<exe>
;            -DEXAMPLE=<vbs> [-DCAPI_NAME=<file name> -DCAPI64=<dll> -DCAPI32=<dll>
;            -DCAPI_HEADER=<h>] ravurevare.nsi
;
; Exit codes of the installer: 0 installed and registered; 3 installed, but a COM DLL could
; not be registered (the log and, unless silent, a message say which).

Unicode true
Target amd64-unicode
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\RAVUREVARE"
!define REGSVR64 "$WINDIR\System32\regsvr32.exe"
!define REGSVR32 "$WINDIR\SysWOW64\regsvr32.exe"
!define EXIT_NOT_REGISTERED 3

Name "RAVUREVARE ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\RAVUREVARE"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Registers a COM DLL with the regsvr32 of its bitness. A failure does not stop the
; installation: the files stay, and the exit code says that registration is missing.
!macro RegisterComDll REGSVR DLL WHAT
  ClearErrors
  ExecWait '"${REGSVR}" /s "${DLL}"' $0
  ${If} ${Errors}
  ${OrIf} $0 != 0
    DetailPrint "${WHAT} could not be registered (regsvr32 exit code: $0)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "${WHAT} could not be registered; hosts of its bitness will not find the component." /SD IDOK
    SetErrorLevel ${EXIT_NOT_REGISTERED}
  ${Else}
    DetailPrint "${WHAT} registered"
  ${EndIf}
!macroend

Section "RAVUREVARE"
  SetOutPath "$INSTDIR\x64"
  File "/oname=RAVUREVARE.dll" "${COM64}"
  File "/oname=ravurevare.exe" "${TOOL}"
!ifdef CAPI_NAME
  File "/oname=${CAPI_NAME}" "${CAPI64}"
!endif
  SetOutPath "$INSTDIR\x86"
  File "/oname=RAVUREVARE.dll" "${COM32}"
!ifdef CAPI_NAME
  File "/oname=${CAPI_NAME}" "${CAPI32}"
  SetOutPath "$INSTDIR\include\ravurevare"
  File "/oname=ravurevare.h" "${CAPI_HEADER}"
!endif
  SetOutPath "$INSTDIR\examples"
  File "/oname=list_and_record.vbs" "${EXAMPLE}"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "RAVUREVARE"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  !insertmacro RegisterComDll "${REGSVR64}" "$INSTDIR\x64\RAVUREVARE.dll" "The 64-bit COM DLL"
  !insertmacro RegisterComDll "${REGSVR32}" "$INSTDIR\x86\RAVUREVARE.dll" "The 32-bit COM DLL"
SectionEnd

Section "Uninstall"
  ; Each DLL removes only its own registration; a DLL that was never registered changes nothing.
  ExecWait '"${REGSVR32}" /u /s "$INSTDIR\x86\RAVUREVARE.dll"'
  ExecWait '"${REGSVR64}" /u /s "$INSTDIR\x64\RAVUREVARE.dll"'

  Delete "$INSTDIR\x64\RAVUREVARE.dll"
  Delete "$INSTDIR\x64\ravurevare.exe"
  Delete "$INSTDIR\x86\RAVUREVARE.dll"
!ifdef CAPI_NAME
  Delete "$INSTDIR\x64\${CAPI_NAME}"
  Delete "$INSTDIR\x86\${CAPI_NAME}"
  Delete "$INSTDIR\include\ravurevare\ravurevare.h"
  RMDir "$INSTDIR\include\ravurevare"
  RMDir "$INSTDIR\include"
!endif
  Delete "$INSTDIR\examples\list_and_record.vbs"
  RMDir "$INSTDIR\examples"
  RMDir "$INSTDIR\x64"
  RMDir "$INSTDIR\x86"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
