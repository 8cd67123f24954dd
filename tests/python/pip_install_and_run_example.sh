#!/bin/bash
# Installs the Python package from a copy of its source (so the source tree stays clean) with
# pip, offline and with the build tools the system has, into a directory of its own; then runs
# the Python example from that installation and compares its output with the README's.
# Usage: pip_install_and_run_example.sh PYTHON SOURCE_DIR WORK_DIR
set -euo pipefail
python=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cp -r "$source/python" "$work/src"
"$python" -m pip install --quiet --root-user-action=ignore --no-index --no-build-isolation --no-deps --target "$work/site" "$work/src"
test -f "$work/site/ravurevare/__init__.py"
cd "$work"
PYTHONPATH="$work/site" bash "$source/tests/examples/check_example_output.sh" "$source/README.md" \
  examples/python/record_two_plates.py "$python" "$source/examples/python/record_two_plates.py"
