#!/usr/bin/env bash
# Runs every command of the README's "A day in the lab" section and checks that it prints what
# the README shows: line for line, where a line ending in "…" stands for any line that begins
# with the text before it.
# Usage: check_readme_lab.sh <README.md> <ravurevare> <empty working directory>
set -euo pipefail
readme=$(realpath "$1") tool=$(realpath "$2") work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work"
export RAVUREVARE_STATE_DIR=$work/state
unset RAVUREVARE_SIMULATE

# The section's console blocks: commands start with "$ ", the lines after them are their output.
section=$(awk '/^## A day in the lab/{on=1; next} /^## /{on=0} on' "$readme")
blocks=$(awk '/^```console/{on=1; next} /^```/{on=0; print "$"; next} on' <<<"$section")
[[ -n $blocks ]] || { echo "no console block in the section" >&2; exit 1; }

failed=0 commands=0
check() {  # command, expected output
  local command=$1 expected=$2 actual
  commands=$((commands + 1))
  read -ra words <<<"${command#ravurevare }"
  if ! actual=$("$tool" "${words[@]}" 2>&1); then
    echo "FAILED: $command" >&2; echo "$actual" >&2; failed=1; return
  fi
  mapfile -t want <<<"$expected"
  mapfile -t got <<<"$actual"
  if [[ ${#want[@]} -ne ${#got[@]} ]]; then
    echo "$command: the README shows ${#want[@]} lines, the tool printed ${#got[@]}:" >&2
    printf '%s\n' "${got[@]}" >&2; failed=1; return
  fi
  for i in "${!want[@]}"; do
    local w=${want[$i]} g=${got[$i]}
    if [[ $w == *… ]]; then [[ $g == "${w%…}"* ]] && continue; else [[ $g == "$w" ]] && continue; fi
    echo "$command: line $((i + 1)) shown as" >&2; echo "  $w" >&2; echo "but printed as" >&2; echo "  $g" >&2
    failed=1
  done
}

command="" expected=""
while IFS= read -r line; do
  if [[ $line == '$ '* || $line == '$' ]]; then
    [[ -n $command ]] && check "$command" "$expected"
    command=${line#'$ '} expected=""
    [[ $line == '$' ]] && command=""
  else
    expected+=${expected:+$'\n'}$line
  fi
done <<<"$blocks"
echo "$commands commands run"
exit $failed
