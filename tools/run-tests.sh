#!/usr/bin/env bash
# Builds and tests the default and the ASan+UBSan presets, and runs the lint checks.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/need.sh
need cmake cmake
need ninja ninja-build
need g++ g++
need python3 python3
need Xvfb xvfb
need trayer trayer
need xdotool xdotool
need import imagemagick
need dbus-daemon dbus-daemon
need gjs gjs
trap 'echo "run-tests: FAILED: $BASH_COMMAND" >&2' ERR
jobs=$(nproc)
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default
bash tools/lint.sh build/default
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan
