#!/usr/bin/env bash
# trayer (an XEmbed tray along the bottom edge, no StatusNotifierWatcher) on Xvfb (1280x800) with no
# window manager, on a private D-Bus bus: the app docks its icon through XEmbed. Run trayer-xcb.
# Input with xdotool (XTEST), screenshots with ImageMagick's import. Needs root (for the namespace).
#
#   bash tests/desktop/session_trayer.sh BUILD_DIR OUT_DIR
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ "${1:-}" = --inner ] || dt_main trayer trayer root "$@"

if [ "${2:-}" != --bus ]; then
  dt_inner_init
  t0=$(now_ms)
  exec 3>"$DT_WORK/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$DT_OUT/xvfb.log" 2>&1 &
  exec 3>&-
  wait_for test -s "$DT_WORK/xvfb.display" || { say "trayer: Xvfb did not start (see xvfb.log)"; exit 1; }
  export DISPLAY=":$(head -1 "$DT_WORK/xvfb.display")" T0=$t0
  dbus-run-session -- bash "$0" --inner --bus 3>&2 4>&1 >>"$DT_OUT/bus.log" 2>&1
  exit $?
fi

exec 1>&4 2>&3 3>&- 4>&-
dt_inner_init
trap - EXIT # the outer shell of this namespace cleans up
export DT_HOST_CMD='exec trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true --transparent false'
host_start
ready() { xdotool search --onlyvisible --classname '^panel$'; }
WAIT_S=20 wait_for ready || { say "trayer: did not come up (see host.log)"; exit 1; }
t1=$(now_ms)
export DT_DESKTOP="trayer $(dpkg-query -W -f='${Version}' trayer), X server $DISPLAY"
say "trayer: $DT_DESKTOP; X server and tray ready in $((t1 - T0)) ms"
"$PY" "$DT_WORK/t/driver.py" run trayer trayer xcb
