#!/usr/bin/env bash
# Proves the README's two commands on a brand-new Debian 12 machine: builds a fresh root with
# mmdebstrap (apt variant, nothing added but ca-certificates and git), clones the committed tree
# into it and runs, inside it, the two commands exactly as the README writes them (read from the
# README, so the two cannot drift apart). The first one ends by starting the app: everything
# before that runs as written, then the launch runs under Xvfb with a tray until its icon docks.
# Then, in the same root, the stages that need the same build: the package check and the fuzzers.
#
#   tools/fresh-machine.sh [STAGE...]   stages: run (README command 1), test (README command 2),
#                                       package, fuzz; default: all four
#
# Needs root (mounts, chroot). Downloaded .debs are kept in $LUMITACK_DEB_CACHE (default
# /var/cache/lumitack/debs) for the next run: apt checks every one against the signed indexes,
# so a stale or damaged file is fetched again, never used. Every mount lives in a private mount
# namespace, so it is gone when the run ends however it ends; the root is removed on every exit.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
. tools/need.sh
need mmdebstrap mmdebstrap
need unshare util-linux
need git git
need findmnt util-linux
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine: needs root (mmdebstrap, mounts and chroot): sudo bash tools/fresh-machine.sh" >&2
  exit 2
fi
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(run test package fuzz)
cache=${LUMITACK_DEB_CACHE:-/var/cache/lumitack/debs}
mirror=${LUMITACK_DEBIAN_MIRROR:-http://deb.debian.org}
mkdir -p "$cache"

# The two commands: the indented lines of the README's first section, in order.
mapfile -t commands < <(awk '/^## /{n++} n==1 && /^    [^ ]/{sub(/^    /, ""); print}' README.md)
if [ ${#commands[@]} -ne 2 ]; then
  echo "fresh-machine: the README's first section must hold exactly two indented commands, found ${#commands[@]}" >&2
  exit 2
fi
run_command=${commands[0]}
test_command=${commands[1]}
# The run command's last step starts the app; it is checked under Xvfb instead of run as is.
launch=${run_command##*&& }
before_launch=${run_command% && *}
[ "$launch" != "$run_command" ] || { echo "fresh-machine: the README's first command has no launch step" >&2; exit 2; }

root=$(mktemp -d "${TMPDIR:-/var/tmp}/lumitack-fresh.XXXXXX")
# Each step's whole output stays here, on the host, after the root has gone.
logs=$top/build/fresh-machine
rm -rf "$logs" && mkdir -p "$logs"
log=$logs/mmdebstrap.log
step=0
inner_pid=""
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$inner_pid" ]; then kill -TERM "$inner_pid" 2>/dev/null || true; wait "$inner_pid" 2>/dev/null || true; fi
  # The mounts were made in a namespace of their own; none can be left here, but never let rm
  # walk into one.
  if findmnt -rn -o TARGET | grep -q "^$root\(/\|$\)"; then
    findmnt -rn -o TARGET | grep "^$root\(/\|$\)" | sort -r | xargs -r -n1 umount -l || true
  fi
  rm -rf --one-file-system "$root"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

started=$SECONDS
stage_time() { printf 'fresh-machine: %s took %d s\n' "$1" "$2"; }

# Names what a failed step missed, from its output: a command, a library, a header, a CMake
# package or component, a pkg-config module, a Python module.
diagnose() {
  # CMake's optional look-ups ("-- Could NOT find XKB") are no failure; its errors wrap lines.
  grep -v '^-- ' "$1" | tr -s ' \n\t' ' ' | grep -oE "[^ :]+: command not found|\
missing command: [^ ]+ \(Debian package [^)]+\)|Qt6[A-Za-z]+ could not be found because dependency [A-Za-z0-9_]+|\
Failed to find required Qt component \"[^\"]+\"|Could NOT find [A-Za-z0-9_]+|\
Could not find a package configuration file provided by \"[^\"]+\"|\
Package '[^']+', required by '[^']+', not found|No package '[^']+' found|\
fatal error: [^:]+: No such file or directory|cannot find -l[^ ]+|error while loading shared libraries: [^:]+|\
No module named '[^']+'|E: Unable to locate package [^ ]+|No such file or directory: '[^']+'" | sort -u | head -8
}

fail_step() {
  local what=$1 status=$2 output=$3
  echo "----- last lines of: $what" >&2
  tail -n 40 "$output" >&2
  echo "-----" >&2
  echo "fresh-machine: FAILED (status $status): $what" >&2
  local missed
  missed=$(diagnose "$output")
  if [ -n "$missed" ]; then
    while IFS= read -r m; do echo "fresh-machine: it missed: $m" >&2; done <<<"$missed"
  else
    echo "fresh-machine: it missed: nothing named in its output; see the lines above" >&2
  fi
  exit 1
}

echo "fresh-machine: a new Debian 12 root in $root"
t=$SECONDS
if ! mmdebstrap --variant=apt --include=ca-certificates,git --quiet \
  --skip=essential/unlink --skip=download/empty \
  --setup-hook='mkdir -p "$1"/var/cache/apt/archives/' \
  --setup-hook="sync-in $cache /var/cache/apt/archives/" \
  --customize-hook="sync-out /var/cache/apt/archives $cache" \
  bookworm "$root" \
  "deb $mirror/debian bookworm main" "deb $mirror/debian bookworm-updates main" \
  "deb $mirror/debian-security bookworm-security main" >"$log" 2>&1; then
  fail_step "mmdebstrap bookworm" $? "$log"
fi
stage_time "the new root" $((SECONDS - t))

git clone -q --no-hardlinks "file://$top" "$root/work/lumitack"
mkdir -p "$root/work/shared/testdata"
testdata=""
for d in "$top/../shared/testdata" /work/shared/testdata; do
  if [ -d "$d/jsontestsuite" ]; then testdata=$(cd "$d" && pwd); break; fi
done
cp /etc/resolv.conf "$root/etc/resolv.conf"

# One step inside the root: a private mount and PID namespace holds the mounts and every
# process the step starts, so all of them end with it.
in_root() {
  local what=$1 command=$2
  local t=$SECONDS status=0 output
  step=$((step + 1))
  output=$logs/$(printf '%02d' "$step")-${command%% *}.log
  echo "fresh-machine: $what: $command"
  unshare --mount --pid --fork --kill-child --propagation private /bin/bash -c '
    set -e
    root=$1 cache=$2 testdata=$3 command=$4
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    mount --bind "$cache" "$root/var/cache/apt/archives"
    if [ -n "$testdata" ]; then mount --bind -o ro "$testdata" "$root/work/shared/testdata"; fi
    exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      LANG=C.UTF-8 TERM=dumb CI="${CI:-}" /bin/bash -c "cd /work/lumitack && $command"
  ' fresh-root "$root" "$cache" "$testdata" "$command" >"$output" 2>&1 &
  inner_pid=$!
  wait "$inner_pid" || status=$?
  inner_pid=""
  if [ "$status" -ne 0 ]; then fail_step "$command" "$status" "$output"; fi
  grep -E '^(fresh-machine|package-smoke|fuzz|launch): |tests passed|Total Test time' "$output" || true
  stage_time "$what" $((SECONDS - t))
}

# "a && b && c" runs as separate steps, in order, so that a failure names the step that failed.
run_as_written() {
  local what=$1 line=$2 part
  local rest=$line
  while :; do
    part=${rest%% && *}
    in_root "$what" "$part"
    [ "$part" != "$rest" ] || break
    rest=${rest#* && }
  done
}

for stage in "${stages[@]}"; do
  case $stage in
  run)
    run_as_written "README command 1" "$before_launch"
    in_root "README command 1, launch" \
      "python3 tests/e2e/tray_e2e.py --only launch --artifacts /tmp/launch --command $(printf %q "$launch")"
    ;;
  test) run_as_written "README command 2" "$test_command" ;;
  package) in_root "package" "bash tools/package-smoke.sh build/default" ;;
  fuzz) in_root "fuzz" "bash tools/fuzz.sh 20" ;;
  *) echo "fresh-machine: no stage $stage (run, test, package, fuzz)" >&2; exit 2 ;;
  esac
done
stage_time "the fresh machine, in all" $((SECONDS - started))
echo "fresh-machine: PASS"
