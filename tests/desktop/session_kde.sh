#!/usr/bin/env bash
# KDE Plasma 5.27 (Debian 12) with its default layout (a bottom panel with the system tray, which is
# the StatusNotifierWatcher and host), on a private D-Bus bus. Needs root. Two sessions, chosen with
# DT_KDE_SESSION:
#   x11 (the default): Xvfb (1280x800), kwin_x11 and plasmashell; the app as an X11 client (run
#     kde-xcb). Input with xdotool (XTEST), screenshots with ImageMagick's import.
#   wayland: kwin_wayland headless (--virtual, 1280x800) with its Xwayland, plasmashell as a Wayland
#     client; the app once under Xwayland and once as a Wayland client (runs kde-wayland-xcb,
#     kde-wayland-wayland; DT_PLATFORMS="xcb" or "wayland" runs one). Input with kfake (an
#     org_kde_kwin_fake_input client in input/, built on each run), windows through KWin's
#     scripting API, screenshots through KWin's ScreenShot2 API.
#
#   bash tests/desktop/session_kde.sh BUILD_DIR OUT_DIR
#   DT_KDE_SESSION=wayland bash tests/desktop/session_kde.sh BUILD_DIR OUT_DIR
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
if [ "${1:-}" != --inner ]; then
  case ${DT_KDE_SESSION:=x11} in
    x11) dt_main kde kde root "$@" ;;
    wayland) dt_main kde-wayland kde-wayland root "$@" ;;
    *) echo "session_kde.sh: DT_KDE_SESSION is x11 or wayland, not $DT_KDE_SESSION" >&2; exit 2 ;;
  esac
fi
export DT_KDE_SESSION=${DT_KDE_SESSION:-x11}

if [ "${2:-}" != --bus ]; then
  # ---- inside the namespace
  dt_inner_init
  t0=$(now_ms)
  if [ "$DT_KDE_SESSION" = x11 ]; then
    # The X server first, so that the bus's activation environment has DISPLAY.
    exec 3>"$DT_WORK/xvfb.display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$DT_OUT/xvfb.log" 2>&1 &
    exec 3>&-
    wait_for test -s "$DT_WORK/xvfb.display" || { say "kde: Xvfb did not start (see xvfb.log)"; exit 1; }
    export DISPLAY=":$(head -1 "$DT_WORK/xvfb.display")"
  fi
  export T0=$t0 XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 XDG_SESSION_TYPE=$DT_KDE_SESSION
  # The chatter of the bus and of what it starts goes to bus.log; our own output stays on fds 4 and 3.
  dbus-run-session -- bash "$0" --inner --bus 3>&2 4>&1 >>"$DT_OUT/bus.log" 2>&1
  exit $?
fi

# ---- inside the namespace, on the private bus
exec 1>&4 2>&3 3>&- 4>&-
dt_inner_init
trap - EXIT # the outer shell of this namespace cleans up
if [ "$DT_KDE_SESSION" = x11 ]; then
  kwin_x11 >"$DT_OUT/kwin.log" 2>&1 &
  export DT_HOST_CMD='exec plasmashell'
  host_start
  ready() { has_name org.kde.StatusNotifierWatcher && has_name org.kde.StatusNotifierHost && has_name org.kde.KWin; }
  WAIT_S=60 wait_for ready || { say "kde: Plasma did not come up (see host.log)"; exit 1; }
  t1=$(now_ms)
  export DT_DESKTOP="$(plasmashell --version 2>/dev/null), $(kwin_x11 --version 2>/dev/null), X server $DISPLAY"
  say "kde: $DT_DESKTOP; X server, KWin and the panel's StatusNotifierWatcher and host ready in $((t1 - T0)) ms"
  "$PY" "$DT_WORK/t/driver.py" run kde kde xcb
  exit $?
fi

# ---- Plasma on Wayland
: "${DT_PLATFORMS:=xcb wayland}"
kwin=kwin_wayland
if ! kwin_wayland --version >/dev/null 2>&1; then
  # Debian gives kwin_wayland the file capability cap_sys_resource: where the capability bounding set
  # lacks it (in a container), exec fails with EPERM. A copy of the program has no capability.
  kwin=$DT_WORK/kwin_wayland
  cp "$(command -v kwin_wayland)" "$kwin"
  say "kde: note: kwin_wayland cannot be started here (its file capability is outside this machine's bounding set): a copy without it runs"
fi
export WAYLAND_DISPLAY=wayland-test
# KWIN_WAYLAND_NO_PERMISSION_CHECKS: KWin offers its restricted globals (org_kde_kwin_fake_input
# among them) to any client, not only to those whose desktop file asks for them;
# KWIN_SCREENSHOT_NO_PERMISSION_CHECKS: the same for ScreenShot2 on the bus.
env -u QT_QPA_PLATFORM KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
  "$kwin" --virtual --width 1280 --height 800 --xwayland --socket "$WAYLAND_DISPLAY" --no-lockscreen \
  >"$DT_OUT/kwin.log" 2>&1 &
kwin_ready() { has_name org.kde.KWin && [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && ls /tmp/.X11-unix/X*; }
WAIT_S=30 wait_for kwin_ready || { say "kde: KWin did not come up (see kwin.log)"; exit 1; }
export DISPLAY=":$(ls /tmp/.X11-unix/ | sed -n 's/^X//p' | head -1)"
# What Plasma's session start does too: the services the bus starts for Plasma (kactivitymanagerd,
# without which plasmashell loads no shell) get the displays.
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY QT_QPA_PLATFORM=wayland XDG_CURRENT_DESKTOP \
  KDE_FULL_SESSION KDE_SESSION_VERSION XDG_SESSION_TYPE
export DT_HOST_CMD='QT_QPA_PLATFORM=wayland exec plasmashell'
host_start
ready() { has_name org.kde.StatusNotifierWatcher && has_name org.kde.StatusNotifierHost; }
WAIT_S=60 wait_for ready || { say "kde: Plasma did not come up (see host.log)"; exit 1; }
t1=$(now_ms)
export DT_KWIN_LOG=$DT_OUT/kwin.log DT_X_DISPLAY=$DISPLAY
export DT_DESKTOP="$(plasmashell --version 2>/dev/null), kwin_wayland $("$kwin" --version 2>/dev/null | awk '{print $NF}') (--virtual), Wayland display $WAYLAND_DISPLAY, Xwayland $DISPLAY"
say "kde: $DT_DESKTOP; KWin, Xwayland and the panel's StatusNotifierWatcher and host ready in $((t1 - T0)) ms"
# shellcheck disable=SC2086
"$PY" "$DT_WORK/t/driver.py" run kde-wayland kde-wayland $DT_PLATFORMS
