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

for preset in "$@"; do
  current=$preset
  start=$SECONDS
  log="build/$preset-test.log"
  step=""
  mkdir -p build
  if cmake --preset "$preset" && step=configured \
     && cmake --build --preset "$preset" && step=built \
     && ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"; then
    # CTest's last lines say "N% tests passed, F tests failed out of T" or "No tests were found".
    tests=$(grep -Eo 'tests failed out of [0-9]+' "$log" | grep -Eo '[0-9]+$' || echo 0)
    summary+=("$(printf '%-9s passed  %4s tests  %4ss' "$preset" "$tests" $((SECONDS - start)))")
  else
    case $step in
      "") what="configure" ;;
      configured) what="build" ;;
      *) what="tests" ;;
    esac
    summary+=("$(printf '%-9s FAILED (%s) after %ss' "$preset" "$what" $((SECONDS - start)))")
    print_summary
    exit 1
  fi
done
current=""
print_summary
