#!/usr/bin/env bash
# The Windows installer as an administrator deploys it, silently, in the build's Wine prefix:
# install; the files, the uninstall entry and each COM DLL's registration for its bitness; the
# installed tool and the VBScript example against the installed component; uninstall; nothing
# of it left.
#
# usage: windows_installer_test.sh <setup.exe> <script host .exe> <Wine prefix> <wine command...>
# RAVUREVARE_CAPI_DLL names the C API's DLL where the build has one: the installer carries it in
# both bitnesses, with its header.
# RAVUREVARE_32BIT_MISSING, when set, says why this machine runs no 32-bit program: the 32-bit
# regsvr32 cannot run, so the installer must report the 32-bit DLL unregistered (exit code 3),
# and after every other check the test reports itself skipped (exit code 77) with the reason.
set -euo pipefail
installer=$1 script_host=$2 prefix=$3
shift 3
wine=("$@")
missing_32bit=${RAVUREVARE_32BIT_MISSING:-}

clsid='{0AA6A991-2F84-4716-9FA6-EF12AA62BC7C}'  # ZEL_HID_Devices
progid='ZEL_USBHIDIO.ZEL_HID_Devices'
target='C:\Program Files\RAVUREVARE'
unix_target="$prefix/drive_c/Program Files/RAVUREVARE"
classes='HKLM\Software\Classes'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\RAVUREVARE'
com64="$classes\\CLSID\\$clsid\\InprocServer32"
com32="$classes\\Wow6432Node\\CLSID\\$clsid\\InprocServer32"

fail() { echo "FAILED: $*" >&2; exit 1; }
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
# A registry key's values as reg prints them; fails when the key is not there.
key() { "${wine[@]}" reg query "$1" </dev/null 2>/dev/null | tr -d '\r'; }
expect_key() {  # <key> <text its values hold> <what>
  local values
  values=$(key "$1") || fail "$3: $1 is missing"
  grep -qiF -- "$2" <<<"$values" || fail "$3: $1 does not hold '$2':"$'\n'"$values"
  echo "ok: $3"
}
expect_no_key() { if key "$1" >/dev/null; then fail "$2: $1 is still there"; fi; echo "ok: $2"; }

echo "== install"
status=0
"${wine[@]}" "$(windows_path "$installer")" /S </dev/null || status=$?
expected_status=0
[[ -n $missing_32bit ]] && expected_status=3
[[ $status -eq $expected_status ]] || fail "the installer exited with $status instead of $expected_status"
files=(x64/RAVUREVARE.dll x64/ravurevare.exe x86/RAVUREVARE.dll examples/list_and_record.vbs uninstall.exe)
capi=${RAVUREVARE_CAPI_DLL:-}
[[ -n $capi ]] && files+=("x64/$capi" "x86/$capi" include/ravurevare/ravurevare.h)
for file in "${files[@]}"; do
  [[ -f "$unix_target/$file" ]] || fail "the installer did not install $file"
done
echo "ok: files installed"
expect_key "$uninstall_key" "$target\\uninstall.exe" "uninstall entry"
expect_key "$com64" "$target\\x64\\RAVUREVARE.dll" "64-bit COM DLL registered"
expect_key "$classes\\$progid\\CLSID" "$clsid" "ProgID registered"
if [[ -z $missing_32bit ]]; then
  expect_key "$com32" "$target\\x86\\RAVUREVARE.dll" "32-bit COM DLL registered"
fi

echo "== installed programs"
listed=$("${wine[@]}" "$target\\x64\\ravurevare.exe" list --sim 1 </dev/null | tr -d '\r')
grep -q 'SIM0001' <<<"$listed" || fail "the installed tool listed:"$'\n'"$listed"
echo "ok: the installed tool lists a simulated plate"
# The example needs the plate's events, which Wine's cscript cannot deliver: the tests' own
# script host runs it, through the installed, registered component.
example=$(env RAVUREVARE_SIMULATE=2 "${wine[@]}" "$(windows_path "$script_host")" \
          "$target\\examples\\list_and_record.vbs" </dev/null | tr -d '\r')
grep -q 'recorded 10 samples, 10 reported' <<<"$example" || fail "the installed example printed:"$'\n'"$example"
echo "ok: the installed VBScript example records from a simulated plate"

echo "== uninstall"
"${wine[@]}" "$target\\uninstall.exe" /S </dev/null || fail "the uninstaller exited with $?"
# The uninstaller runs on from a copy of itself and returns at once: wait (60 s at most) until
# it has removed its directory and its entry.
for _ in $(seq 120); do
  [[ ! -e $unix_target ]] && ! key "$uninstall_key" >/dev/null && break
  sleep 0.5
done
[[ ! -e $unix_target ]] || fail "the uninstaller left $(find "$unix_target" | tr '\n' ' ')"
echo "ok: files removed"
expect_no_key "$uninstall_key" "uninstall entry removed"
expect_no_key "$com64" "64-bit COM DLL unregistered"
expect_no_key "$com32" "no 32-bit registration left"
expect_no_key "$classes\\$progid" "ProgID removed"

if [[ -n $missing_32bit ]]; then
  echo "SKIPPED: the 32-bit COM DLL's registration was not checked: $missing_32bit (every other check passed)"
  exit 77
fi
echo "done: installed, registered for both bitnesses, run and removed"
