#!/usr/bin/env bash
# The checks CI enforces on the code: clang-format and a short clang-tidy list (.clang-tidy).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/need.sh
need git git
need clang-format clang-format
need clang-tidy clang-tidy
build=${1:-build/default}
mapfile -t sources < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/e2e/.*\.py$')
clang-format --dry-run --Werror "${sources[@]}"
mapfile -t units < <(git ls-files '*.cpp' | grep -Ev '^(bench|fuzz)/')
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null
