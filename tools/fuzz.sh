#!/usr/bin/env bash
# Builds the fuzzers (preset "fuzz": clang, libFuzzer, ASan and UBSan) and runs each one for the
# given time, all at once, from its seed corpus in fuzz/corpus/. Any crash, sanitizer report,
# broken check, hang or memory blow-up fails the run; the input that did it is kept under
# build/fuzz/findings/<fuzzer>/. Inputs that once broke a fuzzer are kept in fuzz/regressions/
# and run first.
#   tools/fuzz.sh            20 s each (CI)
#   tools/fuzz.sh 600        ten minutes each
#   tools/fuzz.sh 600 answer one fuzzer
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-20}
shift || true
fuzzers=("$@")
[ ${#fuzzers[@]} -gt 0 ] || fuzzers=(options catalogue answer)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${fuzzers[@]/%/_fuzzer}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
findings=build/fuzz/findings
mkdir -p "$findings"
failed=0
# First the inputs that once broke a fuzzer: each must pass now.
for name in "${fuzzers[@]}"; do
  [ -d "fuzz/regressions/$name" ] || continue
  if ! "build/fuzz/fuzz/${name}_fuzzer" -runs=1 "fuzz/regressions/$name"/* >"$findings/$name-regressions.log" 2>&1; then
    failed=1
    echo "fuzz: $name: a kept regression input fails again; see $findings/$name-regressions.log" >&2
    grep -E 'Running: |ERROR|broken|Assertion' "$findings/$name-regressions.log" | tail -4 >&2 || true
  fi
done

pids=()
for name in "${fuzzers[@]}"; do
  work=$findings/$name
  rm -rf "$work" && mkdir -p "$work/corpus"
  extra=()
  [ -f "fuzz/$name.dict" ] && extra+=("-dict=$root/fuzz/$name.dict")
  # New inputs go to a corpus of its own, so the seeds in the repo stay as they are.
  (cd "$work" && exec "$root/build/fuzz/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 "${extra[@]}" corpus "$root/fuzz/corpus/$name" >"../$name.log" 2>&1) &
  pids+=($!)
done

for i in "${!fuzzers[@]}"; do
  name=${fuzzers[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$findings/$name.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz: $name: nothing found in ${seconds} s ($runs runs)"
  else
    failed=1
    echo "fuzz: $name: FOUND A FAULT; input and log under $findings/$name/" >&2
    grep -E 'ERROR|SUMMARY|broken|Assertion|Test unit written' "$findings/$name.log" | head -20 >&2 || true
  fi
done
exit "$failed"
