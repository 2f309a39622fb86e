#!/usr/bin/env bash
# Measures every benchmark against its baseline, in the same run, on a release build, and prints
# the table that the README's "Performance" section shows. Takes about seven minutes.
#   tools/bench.sh                  the default preset's build (build/default)
#   tools/bench.sh BUILD_DIR        another configured build tree
# The "log on" cases write the app's log lines to stderr, which goes to a file here.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
if [ $# -eq 0 ]; then
  cmake --preset default >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target channels_bench drain_bench bare_tray sni_watcher lumitack-remote lumitack-network bundle \
  fakebox >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen
for b in channels drain; do
  echo "== $b" >&2
  "$build/bench/${b}_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    >"$out/$b.txt" 2>"$out/$b.stderr" || { cat "$out/$b.txt" "$out/$b.stderr" >&2; exit 1; }
done
# -- Keystroke under Xvfb: the keystroke figures with their bare-QMenu floor, the sinks alone and one
# frame again on a real X server (xcb), beside the offscreen ones above.
echo "== keystroke (Xvfb)" >&2
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$build/bench/channels_bench" \
  --benchmark_filter='^(keystroke|one_frame)' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true >"$out/keystroke-xcb.txt" 2>"$out/keystroke-xcb.stderr" ||
  { cat "$out/keystroke-xcb.txt" "$out/keystroke-xcb.stderr" >&2; exit 1; }
# -- end of the keystroke section

echo "== desktop (Xvfb: trayer, and a StatusNotifierWatcher on a private bus)" >&2
# Seven runs: docking through trayer spreads 40-70 ms from run to run for both apps, which moves
# the median of three by a tenth of the ratio.
env -u QT_QPA_PLATFORM python3 bench/desktop_bench.py --build "$build" --runs 7 >"$out/desktop.txt"

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "Channels and drain: medians of 3 repetitions; desktop: medians of 7 runs."
grep -h '^[0-9]* runs each' "$out/desktop.txt" || true
echo
echo "| figure | project | baseline | ratio |"
echo "|---|---:|---:|---:|"
# A bare ratio gets its "x"; a figure measured beyond its baseline ("+3.10 ms") stays as it is.
cat "$out/channels.txt" "$out/keystroke-xcb.txt" "$out/drain.txt" "$out/desktop.txt" | grep '^RESULT|' | cut -d'|' -f2- |
  awk -F'|' '{ r = $4; if (r ~ /^[0-9.]+$/) r = r "x"; printf "| %s | %s | %s | %s |\n", $1, $2, $3, r }'
