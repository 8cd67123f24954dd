#!/usr/bin/env bash
# Configures, builds and tests each given CMake preset in turn (see CMakePresets.json),
# stops at the first failing step and ends with a short summary.
# usage: scripts/test-presets.sh <preset>...
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
summary=()
current=""

print_summary() {
  echo
  echo "== summary"
  printf '%s\n' "${summary[@]}"
}

# A Wine preset's CTest run stops its Wine server itself; if CTest is interrupted, the
# session script notices the dead run and stops the server here instead.
stop_wine() {
  if [[ -n "$current" && -x "build/$current/wine-session" ]]; then
    "build/$current/wine-session" stop || true
  fi
}
trap stop_wine EXIT
trap 'exit 130' INT TERM

# Wine runs 32-bit Windows programs through its 32-bit loader, a 32-bit Linux program; some
# kernels run none. There such a preset is still configured and built in full, so that a
# 32-bit build break is caught, and only its tests are skipped, loudly.
missing_32bit=$(scripts/probe-32bit.sh) && missing_32bit=""
tests_need_32bit_programs() { [[ $1 == win32 ]]; }
windows_built=false

fail() {
  summary+=("$(printf '%-9s FAILED (%s) after %ss' "$preset" "$1" $((SECONDS - start)))")
  print_summary
  exit 1
}

for preset in "$@"; do
  current=$preset
  start=$SECONDS
  log="build/$preset-test.log"
  mkdir -p build
  cmake --preset "$preset" || fail configure
  cmake --build --preset "$preset" || fail build
  [[ $preset == win* ]] && windows_built=true
  if [[ -n $missing_32bit ]] && tests_need_32bit_programs "$preset"; then
    summary+=("$(printf '%-9s built; tests SKIPPED: %s  %4ss' "$preset" "$missing_32bit" $((SECONDS - start)))")
    continue
  fi
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log" || fail tests
  # CTest's last lines say "N% tests passed, F tests failed out of T" or "No tests were found",
  # and list the tests that skipped themselves as "(Skipped)".
  tests=$(grep -Eo 'tests failed out of [0-9]+' "$log" | grep -Eo '[0-9]+$' || echo 0)
  line=$(printf '%-9s passed  %4s tests  %4ss' "$preset" "$tests" $((SECONDS - start)))
  skipped=$(grep -c '(Skipped)' "$log" || true)
  if [[ $skipped -gt 0 ]]; then
    line+="; $skipped SKIPPED (named at the end of $log)"
  fi
  summary+=("$line")
done
current=""
if [[ -n $missing_32bit && $windows_built == true ]]; then
  summary+=("32-bit programs: $missing_32bit; the tests that run them were skipped")
fi
print_summary
