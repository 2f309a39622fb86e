#!/usr/bin/env bash
# sway 1.7 (wlroots 0.15, Debian 12) headless, one 1280x800 output, pixman renderer, with waybar
# 0.9.17 at the bottom and its tray module (waybar is the StatusNotifierWatcher and host). The app
# runs once under Xwayland (xcb) and once as a Wayland client (DT_PLATFORMS="xcb" or "wayland" runs
# one). sway refuses to run as root, so everything inside the private namespace runs as "nobody"
# (uid 65534), on a private D-Bus bus. Input: wlrinput (a virtual pointer and keyboard in input/,
# built on each run); screenshots: grim. Needs root (for the namespace).
#
#   bash tests/desktop/session_sway.sh BUILD_DIR OUT_DIR
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ "${1:-}" = --inner ] || dt_main sway sway nobody "$@"

# ---- inside the namespace, as nobody, on the private bus (dbus-run-session)
if [ "${2:-}" != --bus ]; then
  # The chatter of the bus and of what it starts goes to bus.log; our own output stays on fds 4 and 3.
  exec 3>&2 4>&1
  exec dbus-run-session -- bash "$0" --inner --bus >>"$DT_OUT/bus.log" 2>&1
fi
exec 1>&4 2>&3 3>&- 4>&-
dt_inner_init
: "${DT_PLATFORMS:=xcb wayland}"
cat >"$DT_WORK/sway.conf" <<CONF
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland enable
CONF
t0=$(now_ms)
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$DT_WORK/sway.conf" \
  >"$DT_OUT/sway.log" 2>&1 &
sway_ready() { ls "$XDG_RUNTIME_DIR"/sway-ipc.* && ls "$XDG_RUNTIME_DIR"/wayland-* && ls /tmp/.X11-unix/X*; }
WAIT_S=30 wait_for sway_ready || { say "sway: did not come up (see sway.log)"; exit 1; }
export SWAYSOCK WAYLAND_DISPLAY DT_X_DISPLAY
SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.* | head -1)
WAYLAND_DISPLAY=$(cd "$XDG_RUNTIME_DIR" && ls wayland-* | grep -v '\.lock$' | head -1)
DT_X_DISPLAY=:$(ls /tmp/.X11-unix/ | sed -n 's/^X//p' | head -1)
export DT_HOST_CMD="exec waybar -c '$DT_WORK/t/config/waybar.json' -s '$DT_WORK/t/config/waybar.css'"
host_start
ready() { has_name org.kde.StatusNotifierWatcher && has_name org.kde.StatusNotifierHost; }
WAIT_S=30 wait_for ready || { say "sway: waybar's tray did not come up (see host.log)"; exit 1; }
t1=$(now_ms)
export DT_DESKTOP="$(sway --version), $(waybar --version)"
say "sway: $DT_DESKTOP; compositor and waybar's tray (StatusNotifierWatcher and host) ready in $((t1 - t0)) ms; Wayland display $WAYLAND_DISPLAY, Xwayland display $DT_X_DISPLAY"
# shellcheck disable=SC2086
"$PY" "$DT_WORK/t/driver.py" run sway sway $DT_PLATFORMS
