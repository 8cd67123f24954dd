#!/bin/bash
# Runs an example and compares what it prints with the output the README shows for it: the
# fenced block that follows the line "<!-- output of EXAMPLE -->".
# Usage: check_example_output.sh README EXAMPLE COMMAND [ARGS...]
set -euo pipefail
readme=$1 example=$2
shift 2
expected=$(awk -v marker="<!-- output of $example -->" '
  $0 == marker { found = 1; next }
  found && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' "$readme")
if [[ -z "$expected" ]]; then
  echo "the README shows no output of $example" >&2
  exit 1
fi
actual=$("$@")
if [[ "$actual" != "$expected" ]]; then
  echo "$example printed something else than the README shows:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
echo "$actual"
