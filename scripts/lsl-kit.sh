#!/usr/bin/env bash
# Makes a usable copy of a liblsl install tree (default: ../shared/lsl beside the checkout) in
# build/lsl-kit and prints its path, or prints nothing when there is no such tree. A tree copied
# without its symbolic links holds each link as a small file naming its target (liblsl.so.2 ->
# liblsl.so.1.16.2); the copy turns those back into links, so that the library loads.
# usage: scripts/lsl-kit.sh [tree]
set -euo pipefail
cd "$(dirname "$0")/.."
source_tree=${1:-../shared/lsl}
[[ -f $source_tree/lib/cmake/LSL/LSLConfig.cmake ]] || exit 0
kit=$PWD/build/lsl-kit
if [[ ! -f $kit/.copied || $source_tree/lib/cmake/LSL/LSLConfig.cmake -nt $kit/.copied ]]; then
  rm -rf "$kit"
  mkdir -p "$kit"
  cp -R "$source_tree"/. "$kit"/
  for file in "$kit"/lib/*; do
    [[ -f $file && ! -L $file && $(stat -c %s "$file") -lt 256 ]] || continue
    target=$(head -c 255 "$file")
    if [[ $target =~ ^[A-Za-z0-9._+-]+$ && -f $kit/lib/$target ]]; then
      ln -sfn "$target" "$file"
    fi
  done
  chmod -R u+w "$kit"
  touch "$kit/.copied"
fi
echo "$kit"
