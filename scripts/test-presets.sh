#!/usr/bin/env bash
# Configures, builds and tests each given CMake preset in turn (see CMakePresets.json),
# stops at the first failing step and ends with a short summary that gives the wall time of
# every phase (configure, build, test) and the total. SETUP_SECONDS, when set, is the time the
# setup took before this script ran; it is shown and counted in the total.
# usage: scripts/test-presets.sh <preset>...
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
summary=()
current=""
run_start=$EPOCHREALTIME
setup_seconds=${SETUP_SECONDS:-}

# Seconds since a start taken from $EPOCHREALTIME, to a tenth.
since() { awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.1f", to - from }'; }

# The phases of the running preset, as "configure 12.3s  build 80.1s ..." for the summary.
phases=""
timed() {
  local name=$1 from=$EPOCHREALTIME status=0
  shift
  "$@" || status=$?
  phases+="  $name $(since "$from")s"
  echo "== $current: $name took $(since "$from") s"
  return $status
}

print_summary() {
  echo
  echo "== summary (wall time: a machine shared with other work makes every phase longer)"
  printf '%s\n' "${summary[@]}"
  local total
  total=$(since "$run_start")
  if [[ -n $setup_seconds ]]; then
    echo "setup ${setup_seconds}s"
    total=$(awk -v a="$total" -v b="$setup_seconds" 'BEGIN { printf "%.1f", a + b }')
  fi
  awk -v t="$total" 'BEGIN { printf "total %.1fs (%d min %02d s)\n", t, t / 60, t % 60 }'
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
# kernels run none. There such a preset still builds everything but its test programs (every
# library, both DLLs, the tool), so that a 32-bit build break is caught, and its tests are
# skipped, loudly: building programs that cannot run was about half of that preset's build.
missing_32bit=$(scripts/probe-32bit.sh) && missing_32bit=""
tests_need_32bit_programs() { [[ $1 == win32 ]]; }
windows_built=false

fail() {
  summary+=("$(printf '%-9s FAILED (%s)%s' "$preset" "$1" "$phases")")
  print_summary
  exit 1
}

# A tree configured by an older form of its preset (another compiler, say) cannot be configured
# again in place: its cache goes and the configure starts afresh; the objects stay for ninja to judge.
# Further arguments are cache settings for this run.
configure_preset() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" || { [[ -f build/$preset/CMakeCache.txt ]] && cmake --preset "$preset" --fresh "$@"; }
}

run_tests() { ctest --preset "$1" -j "$jobs" 2>&1 | tee "$2"; }

for preset in "$@"; do
  current=$preset
  phases=""
  log="build/$preset-test.log"
  mkdir -p build
  tests_cannot_run=false
  settings=()
  if [[ -n $missing_32bit ]] && tests_need_32bit_programs "$preset"; then
    tests_cannot_run=true
    settings=(-DRAVUREVARE_BUILD_TESTS=OFF)
  fi
  timed configure configure_preset "$preset" "${settings[@]}" || fail configure
  timed build cmake --build --preset "$preset" || fail build
  [[ $preset == win* ]] && windows_built=true
  if $tests_cannot_run; then
    summary+=("$(printf '%-9s built without its test programs; tests SKIPPED: %s%s' "$preset" "$missing_32bit" "$phases")")
    continue
  fi
  timed test run_tests "$preset" "$log" || fail tests
  # CTest's last lines say "N% tests passed, F tests failed out of T" or "No tests were found",
  # and list the tests that skipped themselves as "(Skipped)".
  tests=$(grep -Eo 'tests failed out of [0-9]+' "$log" | grep -Eo '[0-9]+$' || echo 0)
  line=$(printf '%-9s passed  %4s tests%s' "$preset" "$tests" "$phases")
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
