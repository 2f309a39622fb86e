# shellcheck shell=bash
# Shared by the session_*.sh scripts (sourced), and by tools/desktop-tests.sh for the package lists.
#
# Outside the namespace, dt_main NAME PACKAGES root|nobody BUILD_DIR OUT_DIR (NAME for messages,
# PACKAGES one of dt_packages' sets; the namespace runs the calling script again with --inner):
#   - checks the arguments and the packages, clears OUT_DIR (only if empty or an earlier output of
#     these tests);
#   - makes a work folder with mktemp -d holding a copy of the app's bundle (bin/,
#     share/lumitack-remote/, share/gnome-shell/extensions/ and tools/fakebox when the build has
#     them) and of this folder;
#   - runs "session_....sh --inner" in a private mount + network namespace (its own empty /tmp,
#     so that X display numbers and sockets collide with nothing else; loopback networking only),
#     where the work folder keeps its path and OUT_DIR is bound at WORK/out;
#   - on every exit (also Ctrl-C, TERM, HUP): ends every process of that namespace, found by its
#     network namespace (never by name), and removes the work folder.
# Inside, dt_inner_init gives: say (a line to stdout and OUT/session.txt), wait_for, has_name,
# now_ms, host_start (the tray host, its pid in WORK/host.pid for the driver).

DT_SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Debian's own python3 (python3-dbus is installed for it), whatever PATH puts first.
PY=$(command -v -p python3 || command -v python3)
NOBODY=65534

dt_packages() { # SESSION -> the Debian packages that session needs
  local base="util-linux mount iproute2 dbus-daemon dbus-bin libglib2.0-bin python3 python3-dbus"
  case $1 in
    gnome) echo "$base gnome-shell gnome-shell-extension-appindicator xwayland qt6-wayland xdotool" ;;
    kde) echo "$base plasma-workspace plasma-desktop kwin-x11 xvfb xdotool x11-utils imagemagick" ;;
    kde-wayland) echo "$base plasma-workspace plasma-desktop kwin-wayland qtwayland5 kwayland-integration xwayland qt6-wayland plasma-wayland-protocols xdotool x11-utils imagemagick libwayland-dev gcc libc6-dev" ;;
    sway) echo "$base sway waybar xwayland qt6-wayland grim wtype imagemagick xdotool x11-utils libwayland-dev gcc libc6-dev" ;;
    xfce) echo "$base xfce4-panel xfwm4 xfconf xvfb xdotool x11-utils imagemagick" ;;
    trayer) echo "$base trayer xvfb xdotool x11-utils imagemagick" ;;
    *) return 1 ;;
  esac
}

dt_missing_packages() { # SESSION -> the packages of that session that are not installed
  local p
  for p in $(dt_packages "$1"); do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || printf '%s ' "$p"
  done
}

# ---------------------------------------------------------------- outside the namespace
dt_main() { # NAME PACKAGES root|nobody BUILD_DIR OUT_DIR
  DT_SESSION=$1 DT_PACKAGES=$2 DT_USER=$3
  local script
  script=$(basename "$0")
  shift 3
  if [ $# -ne 2 ]; then
    echo "usage: bash $script BUILD_DIR OUT_DIR   (BUILD_DIR holds bin/lumitack-remote, lib/lumitack-remote/ and share/lumitack-remote/)" >&2
    exit 2
  fi
  [ "$(id -u)" = 0 ] || { echo "$DT_SESSION: needs root (private mount and network namespaces)" >&2; exit 2; }
  local build missing
  build=$(realpath -e -- "$1" 2>/dev/null)
  if [ -z "$build" ] || [ ! -x "$build/bin/lumitack-remote" ] || [ ! -d "$build/lib/lumitack-remote" ] ||
    [ ! -d "$build/share/lumitack-remote" ]; then
    echo "$DT_SESSION: $1 has no bin/lumitack-remote, lib/lumitack-remote/ and share/lumitack-remote/" >&2
    exit 2
  fi
  missing=$(dt_missing_packages "$DT_PACKAGES")
  if [ -n "$missing" ]; then
    echo "$DT_SESSION: missing packages: $missing(tools/desktop-tests.sh installs them)" >&2
    exit 2
  fi
  mkdir -p -- "$2" && DT_OUT_DIR=$(realpath -e -- "$2") || exit 2
  if [ -n "$(ls -A "$DT_OUT_DIR")" ] && [ ! -e "$DT_OUT_DIR/.desktop-test-output" ]; then
    echo "$DT_SESSION: $DT_OUT_DIR is neither empty nor an earlier output of the desktop tests: not clearing it" >&2
    exit 2
  fi
  find "$DT_OUT_DIR" -mindepth 1 -delete
  : >"$DT_OUT_DIR/.desktop-test-output"

  DT_WORK=$(mktemp -d) || exit 2
  DT_NSID='' DT_OUT_OWNER='' DT_NS_PID=''
  trap dt_outer_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  local w=$DT_WORK
  mkdir -p "$w/bundle/bin" "$w/bundle/share" "$w/bundle/tools" "$w/out" "$w/home" "$w/xdg" "$w/t"
  chmod 700 "$w/xdg"
  cp "$build/bin/lumitack-remote" "$w/bundle/bin/"
  cp -R "$build/lib" "$w/bundle/"
  cp -R "$build/share/lumitack-remote" "$w/bundle/share/"
  if [ -d "$build/share/gnome-shell/extensions" ]; then # the build's own GNOME Shell extensions
    mkdir -p "$w/bundle/share/gnome-shell"
    cp -R "$build/share/gnome-shell/extensions" "$w/bundle/share/gnome-shell/"
  fi
  [ -x "$build/tools/fakebox" ] && cp "$build/tools/fakebox" "$w/bundle/tools/"
  cp -R "$DT_SRC"/. "$w/t/"
  chmod -R u+w "$w/t"
  dt_build_input "$w/t/input" || { echo "$DT_SESSION: could not build the input client (see above)" >&2; exit 2; }
  if [ "$DT_USER" = nobody ]; then
    chown -R "$NOBODY:$NOBODY" "$w"
    DT_OUT_OWNER=$(stat -c %u:%g "$DT_OUT_DIR")
    chown -R "$NOBODY:$NOBODY" "$DT_OUT_DIR"
  fi
  export DT_SESSION DT_PACKAGES DT_WORK DT_OUT=$DT_WORK/out PY HOME=$DT_WORK/home XDG_RUNTIME_DIR=$DT_WORK/xdg
  # The private HOME holds the desktop's settings and extensions, and the app's: no XDG_*_HOME elsewhere.
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS SWAYSOCK \
    XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_CURRENT_DESKTOP XDG_SESSION_TYPE QT_QPA_PLATFORM
  local t0 rc me
  t0=$(date +%s)
  unshare --mount --net --propagation private -- \
    bash "$w/t/lib.sh" --ns "$w" "$DT_OUT_DIR" "$DT_USER" bash "$w/t/$script" --inner &
  DT_NS_PID=$!
  me=$(readlink /proc/$$/ns/net)
  for _ in $(seq 200); do
    DT_NSID=$(readlink "/proc/$DT_NS_PID/ns/net" 2>/dev/null) || { DT_NSID=''; break; }
    [ "$DT_NSID" != "$me" ] && break
    DT_NSID=''
    sleep 0.01
  done
  wait "$DT_NS_PID"
  rc=$?
  echo "$DT_SESSION: done in $(($(date +%s) - t0)) s (exit $rc); results in $DT_OUT_DIR/results.json"
  exit $rc
}

# The input clients the session needs, built in the work folder on every run (this folder may be
# read-only): wlrinput for wlroots (sway), kfake for KWin on Wayland.
dt_build_input() { # DIR
  local d=$1 x
  case $DT_PACKAGES in
    sway)
      (cd "$d" && for x in wlr-virtual-pointer-unstable-v1 virtual-keyboard-unstable-v1; do
        wayland-scanner client-header $x.xml $x-client-protocol.h && wayland-scanner private-code $x.xml $x-protocol.c || exit 1
      done &&
        gcc -O2 -Wall -o wlrinput wlrinput.c wlr-virtual-pointer-unstable-v1-protocol.c \
          virtual-keyboard-unstable-v1-protocol.c -lwayland-client) ;;
    kde-wayland)
      x=/usr/share/plasma-wayland-protocols/fake-input.xml
      (cd "$d" &&
        wayland-scanner client-header "$x" fake-input-client-protocol.h &&
        wayland-scanner private-code "$x" fake-input-protocol.c &&
        gcc -O2 -Wall -o kfake kfake.c fake-input-protocol.c -lwayland-client) ;;
  esac
}

dt_kill_ns() { # SIGNAL: signal every process of the session's namespace; prints how many
  local p n=0
  [ -n "$DT_NSID" ] || { echo 0; return; }
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/ns/net" 2>/dev/null)" = "$DT_NSID" ] || continue
    kill "-$1" "${p#/proc/}" 2>/dev/null && n=$((n + 1))
  done
  echo $n
}

dt_outer_cleanup() {
  trap - EXIT INT TERM HUP
  if [ -n "$DT_NSID" ] && [ "$(dt_kill_ns TERM)" != 0 ]; then
    for _ in $(seq 50); do [ "$(dt_kill_ns 0)" = 0 ] && break; sleep 0.1; done
    dt_kill_ns KILL >/dev/null
  fi
  [ -n "$DT_NS_PID" ] && wait "$DT_NS_PID" 2>/dev/null
  [ -n "$DT_OUT_OWNER" ] && chown -R "$DT_OUT_OWNER" "$DT_OUT_DIR"
  rm -rf "$DT_WORK"
}

# Runs as the namespace's first process: WORK OUT_DIR root|nobody COMMAND...
dt_ns_setup() {
  local work=$1 out=$2 user=$3 stage t
  shift 3
  set -e
  ip link set lo up
  # A fresh tmpfs for /tmp, prepared aside with the work folder (and OUT_DIR at WORK/out) bound in at
  # their own paths, then moved over /tmp: paths under /tmp and elsewhere both keep working.
  stage=$work/.ns-tmp
  mkdir -p "$stage"
  mount -t tmpfs -o mode=1777 tmpfs "$stage"
  ns_path() { case $1 in /tmp/*) printf '%s\n' "$stage/${1#/tmp/}" ;; *) printf '%s\n' "$1" ;; esac; }
  t=$(ns_path "$work")
  mkdir -p "$t"
  mount --bind "$work" "$t"
  mount --bind "$out" "$(ns_path "$work/out")"
  mount --move "$stage" /tmp
  mkdir -m 1777 /tmp/.X11-unix /tmp/.ICE-unix
  # No systemd runs here, but /run/systemd/seats may exist: hidden, or GNOME Shell wants logind.
  # (This also keeps the app's syslog lines out of the machine's journal: they are in app.log.)
  if [ -d /run/systemd ]; then mount -t tmpfs tmpfs /run/systemd; fi
  set +e
  if [ "$user" = nobody ]; then
    exec setpriv --reuid=$NOBODY --regid=$NOBODY --clear-groups -- "$@"
  fi
  exec "$@"
}

# ---------------------------------------------------------------- inside the namespace
dt_inner_init() {
  R=$DT_OUT/session.txt
  DT_MYNS=$(readlink /proc/$$/ns/net)
  trap dt_inner_cleanup EXIT
}
say() { printf '%s\n' "$*" | tee -a "$R"; }
now_ms() { date +%s%3N; }
# wait_for CMD... : poll every 50 ms for up to ${WAIT_S:-20} s
wait_for() {
  local n=$((${WAIT_S:-20} * 20))
  for _ in $(seq "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}
has_name() { # a name (or a prefix of one) on the private D-Bus bus
  gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.ListNames |
    grep -q "'$1"
}
sni_host_registered() { # the StatusNotifierWatcher says a host registered (Xfce's owns no name of its own)
  gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
    -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered |
    grep -q true
}
# The tray host: DT_HOST_CMD (a shell command) run in the background, its log in OUT/host.log, its
# pid in WORK/host.pid. The driver stops it and starts it again the same way (a host started after
# the app).
host_start() {
  bash -c "$DT_HOST_CMD" >>"$DT_OUT/host.log" 2>&1 &
  echo $! >"$DT_WORK/host.pid"
}
dt_inner_cleanup() {
  # Every process of this private namespace is the session's, except this shell and its parents
  # (dbus-run-session, the namespace's first process), which end by themselves after it.
  local keep=" $$ " p q
  p=$$
  while [ "$p" -gt 1 ]; do
    q=$(sed -E 's/.*\) . ([0-9]+) .*/\1/' "/proc/$p/stat" 2>/dev/null)
    [ -n "$q" ] || break
    keep="$keep$q "
    p=$q
  done
  for p in /proc/[0-9]*; do
    q=${p#/proc/}
    case $keep in *" $q "*) continue ;; esac
    [ "$(readlink "$p/ns/net" 2>/dev/null)" = "$DT_MYNS" ] && kill "$q" 2>/dev/null
  done
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = --ns ]; then
  shift
  dt_ns_setup "$@"
fi
