#!/usr/bin/env bash
# Xfce 4.18 (Debian 12): Xvfb (1280x800), xfwm4 and xfce4-panel with one bottom panel whose Status
# Tray plugin (systray) is the StatusNotifierWatcher and host and an XEmbed tray, from a panel
# configuration written here (xfconf reads it from the session's HOME), on a private D-Bus bus.
# Runs: xfce-xcb (the app's StatusNotifierItem) and xfce-xembed (the app on a bus of its own, so that
# it docks through XEmbed); DT_PLATFORMS="xcb" or "xembed" runs one. Input with xdotool (XTEST),
# screenshots with ImageMagick's import. Needs root (for the namespace).
#
#   bash tests/desktop/session_xfce.sh BUILD_DIR OUT_DIR
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ "${1:-}" = --inner ] || dt_main xfce xfce root "$@"

if [ "${2:-}" != --bus ]; then
  # ---- inside the namespace: the X server first, so that the bus's activation environment has DISPLAY
  dt_inner_init
  t0=$(now_ms)
  exec 3>"$DT_WORK/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$DT_OUT/xvfb.log" 2>&1 &
  exec 3>&-
  wait_for test -s "$DT_WORK/xvfb.display" || { say "xfce: Xvfb did not start (see xvfb.log)"; exit 1; }
  export DISPLAY=":$(head -1 "$DT_WORK/xvfb.display")" T0=$t0 XDG_CURRENT_DESKTOP=XFCE XDG_SESSION_TYPE=x11
  # The chatter of the bus and of what it starts goes to bus.log; our own output stays on fds 4 and 3.
  dbus-run-session -- bash "$0" --inner --bus 3>&2 4>&1 >>"$DT_OUT/bus.log" 2>&1
  exit $?
fi

# ---- inside the namespace, on the private bus
exec 1>&4 2>&3 3>&- 4>&-
dt_inner_init
trap - EXIT # the outer shell of this namespace cleans up
: "${DT_PLATFORMS:=xcb xembed}"
# One panel along the bottom edge (snap position 8, full length), 32 px: a separator that takes the
# free room, then the Status Tray plugin (items not hidden by default, square icons).
conf=$HOME/.config/xfce4/xfconf/xfce-perchannel-xml
mkdir -p "$conf"
cat >"$conf/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
      <property name="hide-new-items" type="bool" value="false"/>
    </property>
  </property>
</channel>
XML
xfwm4 --compositor=off >"$DT_OUT/xfwm4.log" 2>&1 &
export DT_HOST_CMD='exec xfce4-panel --disable-wm-check' DT_HOST_STOP='xfce4-panel --quit'
host_start
# The tray is up when its plugin holds the StatusNotifierWatcher, has registered as a host, and
# owns the XEmbed selection of screen 0.
xembed_tray() { "$PY" - <<'PY'
import ctypes, ctypes.util, os, sys
x = ctypes.CDLL(ctypes.util.find_library('X11'))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(os.environ['DISPLAY'].encode())
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b'_NET_SYSTEM_TRAY_S0', 0)) else 1)
PY
}
ready() { has_name org.kde.StatusNotifierWatcher && sni_host_registered && xembed_tray; }
WAIT_S=40 wait_for ready || { say "xfce: the panel's tray did not come up (see host.log)"; exit 1; }
t1=$(now_ms)
export DT_DESKTOP="xfce4-panel $(dpkg-query -W -f='${Version}' xfce4-panel), xfwm4 $(dpkg-query -W -f='${Version}' xfwm4), X server $DISPLAY"
say "xfce: $DT_DESKTOP; X server, xfwm4 and the panel's tray (StatusNotifierWatcher and host, XEmbed) ready in $((t1 - T0)) ms"
# shellcheck disable=SC2086
"$PY" "$DT_WORK/t/driver.py" run xfce xfce $DT_PLATFORMS
