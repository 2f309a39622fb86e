#!/usr/bin/env bash
# Builds and tests the default and the ASan+UBSan presets, and runs the lint checks.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default
bash tools/lint.sh build/default
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan
