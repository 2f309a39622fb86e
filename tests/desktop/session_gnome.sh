#!/usr/bin/env bash
# GNOME Shell 43 (Debian 12) as a headless Wayland compositor with one virtual 1280x800 monitor and
# the AppIndicator extension (the StatusNotifierWatcher and host). With DT_GNOME_OWN=1 (the
# default) the build's own extensions (BUILD_DIR/share/gnome-shell/extensions/*/metadata.json) are
# installed in the session's HOME under their uuid and enabled after AppIndicator: runs gnome-own-xcb
# and gnome-own-wayland; with DT_GNOME_OWN=0 they are left out: runs gnome-xcb and gnome-wayland.
# The app runs once under Xwayland and once as a Wayland client (DT_PLATFORMS="xcb" or "wayland"
# runs one). Real input through Mutter's RemoteDesktop D-Bus API, screenshots through the shell's
# Screenshot API and geometry through Shell.Eval (both allowed by --unsafe-mode). Needs root.
#
#   bash tests/desktop/session_gnome.sh BUILD_DIR OUT_DIR
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
if [ "${1:-}" != --inner ]; then
  if [ "${DT_GNOME_OWN:-1}" = 0 ]; then name=gnome-appindicator; else name=gnome; fi
  dt_main "$name" gnome root "$@"
fi

# ---- inside the namespace, on a private bus
if [ "${2:-}" != --bus ]; then
  # The chatter of the bus and of what it starts goes to bus.log; our own output stays on fds 4 and 3.
  exec 3>&2 4>&1
  exec dbus-run-session -- bash "$0" --inner --bus >>"$DT_OUT/bus.log" 2>&1
fi
exec 1>&4 2>&3 3>&- 4>&-
dt_inner_init
: "${DT_PLATFORMS:=xcb wayland}"
# GNOME Shell wants a system bus (UPower, accounts, ...): a private one, as open as a user bus.
export DBUS_SYSTEM_BUS_ADDRESS
DBUS_SYSTEM_BUS_ADDRESS=$(dbus-daemon --session --fork --print-address --address="unix:path=$DT_WORK/system_bus")
# The build's own extensions: each folder with a metadata.json goes to ~/.local/share/gnome-shell/
# extensions/UUID/ (the shell loads an extension only from a folder named after its uuid).
export DT_GNOME_OWN_UUIDS='' DT_GNOME_LEFT_OUT=''
enabled="'ubuntu-appindicators@ubuntu.com'"
for d in "$DT_WORK"/bundle/share/gnome-shell/extensions/*/; do
  d=${d%/} name=${d##*/}
  [ -f "$d/metadata.json" ] || continue
  uuid=$("$PY" -c 'import json, sys; print(json.load(open(sys.argv[1]))["uuid"])' "$d/metadata.json" 2>/dev/null)
  if ! [[ $uuid =~ ^[A-Za-z0-9._@+-]+$ ]]; then
    say "gnome: share/gnome-shell/extensions/$name/metadata.json has no usable uuid: left out"
    continue
  fi
  [ "$uuid" = "$name" ] || say "gnome: note: share/gnome-shell/extensions/$name/ holds $uuid: GNOME Shell" \
    "loads an extension only from a folder named after its uuid (installed here as $uuid/)"
  if [ "${DT_GNOME_OWN:-1}" = 0 ]; then
    DT_GNOME_LEFT_OUT="$DT_GNOME_LEFT_OUT $uuid"
    continue
  fi
  mkdir -p "$HOME/.local/share/gnome-shell/extensions"
  cp -R "$d" "$HOME/.local/share/gnome-shell/extensions/$uuid"
  DT_GNOME_OWN_UUIDS="$DT_GNOME_OWN_UUIDS $uuid" enabled="$enabled, '$uuid'"
done
if [ "${DT_GNOME_OWN:-1}" != 0 ] && [ -z "$DT_GNOME_OWN_UUIDS" ]; then
  # shellcheck disable=SC2086
  "$PY" "$DT_WORK/t/driver.py" skip gnome-own "the build has no GNOME Shell extension (share/gnome-shell/extensions/*/metadata.json)" $DT_PLATFORMS
  exit 0
fi
gsettings set org.gnome.shell enabled-extensions "[$enabled]"
gsettings set org.gnome.desktop.interface enable-animations false
SHELL_JS() { "$PY" -c 'import sys; sys.path.insert(0, sys.argv[1]); from desk import gnome; import json
v = gnome.Shell().eval(sys.argv[2]); print(v if isinstance(v, str) else json.dumps(v))' "$DT_WORK/t" "$1"; }

t0=$(now_ms)
gnome-shell --headless --wayland --unsafe-mode --virtual-monitor 1280x800 --wayland-display=wayland-test \
  >"$DT_OUT/shell.log" 2>&1 &
shell_ready() { SHELL_JS '"up"' && has_name org.kde.StatusNotifierWatcher; }
WAIT_S=40 wait_for shell_ready || { say "gnome: the shell did not come up (see shell.log)"; exit 1; }
t1=$(now_ms)
export DT_DESKTOP="$(gnome-shell --version), AppIndicator extension $(dpkg-query -W -f='${Version}' gnome-shell-extension-appindicator)"
say "gnome: $DT_DESKTOP; shell and StatusNotifierWatcher ready in $((t1 - t0)) ms"
# It starts in the overview, with a "privileged user" notification (we are root): clear both.
SHELL_JS 'const Main = imports.ui.main; Main.overview.hide(); Main.messageTray.getSources().forEach(s => s.destroy()); "ok"' >/dev/null
overview_gone() { [ "$(SHELL_JS 'String(imports.ui.main.overview.visible || imports.ui.main.overview.animationInProgress)')" = false ]; }
wait_for overview_gone || say "gnome: note: the overview is still shown"
export DT_XAUTHORITY DT_X_DISPLAY DT_WAYLAND_DISPLAY=wayland-test
DT_XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -1)
DT_X_DISPLAY=$(SHELL_JS 'imports.gi.GLib.getenv("DISPLAY")')
say "gnome: Xwayland display $DT_X_DISPLAY"
if [ "${DT_GNOME_OWN:-1}" = 0 ]; then prefix=gnome; else prefix=gnome-own; fi
# shellcheck disable=SC2086
"$PY" "$DT_WORK/t/driver.py" run gnome "$prefix" $DT_PLATFORMS
