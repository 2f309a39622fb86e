#!/usr/bin/env bash
# The CI stage of the desktop tests: the app's tray icon and menu inside real desktop shells
# (tests/desktop/), one desktop after the other, each in a private namespace of its own.
#
#   tools/desktop-tests.sh [--only gnome,kde,...] [--out DIR] [BUILD_DIR]
#
# Desktops, in their order: gnome (GNOME 43 with AppIndicator and the build's own extension),
# gnome-appindicator (AppIndicator alone), kde (Plasma on X11), kde-wayland, sway, xfce, trayer.
# "--only gnome" runs both GNOME ones. BUILD_DIR (default build/default) must hold a build: this
# builds nothing. Installs the desktops' Debian packages that are missing (apt-get, no recommended
# packages; as root, or through sudo). Prints each desktop's time and its verdicts against
# tests/desktop/expectations.json, then the README table; DIR (default BUILD_DIR/desktop-tests)
# keeps every desktop's results.json, logs and screenshots, and verdicts.json. Exit status: 1 when
# a desktop did not come up or a must-hold expectation failed, 2 for a usage or set-up problem.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
. tools/need.sh
. tests/desktop/lib.sh
all="gnome gnome-appindicator kde kde-wayland sway xfce trayer"
only='' out='' build=''
while [ $# -gt 0 ]; do
  case $1 in
    --only) only=${2:-}; shift 2 ;;
    --only=*) only=${1#--only=}; shift ;;
    --out) out=${2:-}; shift 2 ;;
    --out=*) out=${1#--out=}; shift ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "desktop-tests: unknown option $1" >&2; exit 2 ;;
    *) [ -z "$build" ] || { echo "desktop-tests: one BUILD_DIR only" >&2; exit 2; }; build=$1; shift ;;
  esac
done
build=${build:-build/default}
if [ ! -x "$build/bin/lumitack-remote" ] || [ ! -d "$build/lib/lumitack-remote" ] || [ ! -d "$build/share/lumitack-remote" ] ||
  [ ! -x "$build/tools/fakebox" ]; then
  echo "desktop-tests: $build holds no build (bin/lumitack-remote, lib/lumitack-remote/, share/lumitack-remote/, tools/fakebox): build it first" >&2
  exit 2
fi
build=$(realpath "$build")
out=${out:-$build/desktop-tests}
selected=''
for d in $all; do
  if [ -z "$only" ]; then selected="$selected $d"; continue; fi
  for o in ${only//,/ }; do
    case $o in gnome) [ "$d" = gnome ] || [ "$d" = gnome-appindicator ] && selected="$selected $d" ;;
      "$d") selected="$selected $d" ;; esac
  done
done
for o in ${only//,/ }; do
  case " $all " in *" $o "*) ;; *) echo "desktop-tests: no desktop $o (desktops: $all)" >&2; exit 2 ;; esac
done
[ -n "$selected" ] || { echo "desktop-tests: nothing selected" >&2; exit 2; }

# The session's package set and script of each desktop.
pset() { case $1 in gnome-appindicator) echo gnome ;; *) echo "$1" ;; esac; }
script() { case $1 in gnome*) echo session_gnome.sh ;; kde*) echo session_kde.sh ;; *) echo "session_$1.sh" ;; esac; }

if [ "$(id -u)" -ne 0 ]; then
  need sudo sudo
  exec sudo -- bash "$0" ${only:+--only "$only"} --out "$out" "$build"
fi
missing=''
for d in $selected; do missing="$missing $(dt_missing_packages "$(pset "$d")")"; done
# shellcheck disable=SC2086
missing=$(printf '%s\n' $missing | sort -u | paste -sd ' ')
if [ -n "$missing" ]; then
  echo "desktop-tests: installing $missing"
  apt-get update -qq || exit 2
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o Dpkg::Use-Pty=0 --no-install-recommends $missing \
    >"$top/build/desktop-tests-apt.log" 2>&1 || { echo "desktop-tests: apt-get failed (see build/desktop-tests-apt.log)" >&2; exit 2; }
fi

mkdir -p "$out"
child=''
cleanup() {
  # The session script ends its own namespace on TERM; wait for it to have done so.
  if [ -n "$child" ] && kill -0 "$child" 2>/dev/null; then
    kill -TERM "$child" 2>/dev/null
    wait "$child" 2>/dev/null
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

status=0 results=() summary=()
for d in $selected; do
  dir=$out/$d
  echo "== $d"
  t0=$(date +%s)
  env_gnome=()
  [ "$d" = gnome-appindicator ] && env_gnome=(DT_GNOME_OWN=0)
  [ "$d" = gnome ] && env_gnome=(DT_GNOME_OWN=1)
  kde=x11
  [ "$d" = kde-wayland ] && kde=wayland
  env "${env_gnome[@]}" DT_KDE_SESSION=$kde bash "tests/desktop/$(script "$d")" "$build" "$dir" >"$out/$d.log" 2>&1 &
  child=$!
  wait "$child"
  rc=$?
  child=''
  secs=$(($(date +%s) - t0))
  verdict=ok
  if [ "$rc" -ne 0 ] || [ ! -s "$dir/results.json" ]; then
    verdict="session failed (exit $rc, see $out/$d.log)"
    status=1
  fi
  if [ -s "$dir/results.json" ]; then
    results+=("$dir/results.json")
    python3 tests/desktop/report.py check tests/desktop/expectations.json "$dir/results.json" \
      --json "$dir/verdicts.json" >"$dir/verdicts.txt" || { [ "$verdict" = ok ] && verdict='must-hold verdicts failed'; status=1; }
    grep -v ' n/a$' "$dir/verdicts.txt"
  fi
  [ "$rc" -ne 0 ] && tail -5 "$out/$d.log"
  summary+=("$(printf '%-20s %4d s  %s' "$d" "$secs" "$verdict")")
  echo "== $d: $secs s, $verdict"
done
echo
echo "== README table"
[ ${#results[@]} -gt 0 ] && python3 tests/desktop/report.py table "${results[@]}" | tee "$out/table.md"
echo
echo "== desktops"
printf '%s\n' "${summary[@]}"
exit $status
