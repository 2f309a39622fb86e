#!/usr/bin/env bash
# Try the app without a set-top box: starts the fake box and the app pointed at it, from the build
# tree, in a private home that already holds a remote code the fake box accepts. Every key the app
# sends is printed here as the box receives it. Quit the app from its menu, or press Ctrl+C.
#
#   bash tools/try-it.sh [BUILD_FOLDER]      (default: build/default)
#
# Your own options file and the build tree are left untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
code=1234

fail() {
  echo "try-it: $*" >&2
  exit 1
}

# Writes an XML property list whose root dictionary holds the lines given on stdin.
write_plist() {
  {
    printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
      '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">' \
      '<plist version="1.0">' '<dict>'
    cat
    printf '%s\n' '</dict>' '</plist>'
  } >"$1"
}
for f in "$build/bin/lumitack-remote" "$build/lib/lumitack-remote/lumitack-network.so" "$build/tools/fakebox" \
  "$build/share/lumitack-remote/MainMenu.ui"; do
  [ -e "$f" ] || fail "$f is missing; build first: cmake --preset default && cmake --build --preset default"
done
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || fail "no desktop here (neither DISPLAY nor WAYLAND_DISPLAY is set)"

work=$(mktemp -d "${TMPDIR:-/tmp}/lumitack-try.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The fake box picks a free port and says which on its first line; then one line per key.
mkfifo "$work/box"
"$build/tools/fakebox" --port 0 --code "$code" >"$work/box" &
pids+=($!)
exec 3<"$work/box"
IFS= read -r -t 10 first <&3 || fail "the fake box did not start"
[[ $first == "listening on "* ]] || fail "the fake box said: $first"
host=${first#listening on }
sed -u 's/^/fake box got: /' <&3 &
pids+=($!)

# The app finds its bundle beside its binary: a private copy, with the box's address in it. A copy
# of the binary, not a link, because the app resolves its own path.
mkdir -p "$work/bin" "$work/lib" "$work/share"
cp "$build/bin/lumitack-remote" "$work/bin/"
cp -R "$build/lib/lumitack-remote" "$work/lib/"
cp -R "$build/share/lumitack-remote" "$work/share/"
write_plist "$work/share/lumitack-remote/settings.plist" <<EOF
	<key>remoteControlHost</key>
	<string>$host</string>
	<key>remoteControlHost2</key>
	<string>$host</string>
EOF

home="$work/home"
options="$home/.local/share/Lumitack"
mkdir -p -m 700 "$home" "$home/.local" "$home/.local/share" "$options"
(
  umask 077
  write_plist "$options/useroptions" <<EOF
	<key>freeboxcode</key>
	<string>$code</string>
	<key>version</key>
	<integer>100</integer>
EOF
)

# X clients look for their cookie in ~/.Xauthority when XAUTHORITY is unset: keep the real one.
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then export XAUTHORITY="$HOME/.Xauthority"; fi
log="$build/try-it.log"
echo "try-it: fake box on $host, remote code $code; the app's log goes to $log"
echo "try-it: click the remote icon in your tray and press a few keys; quit the app to stop"
# The whole log goes to the file; the lines about the tray and the bundle are shown here too.
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" "$work/bin/lumitack-remote" \
  > >(while IFS= read -r line; do
    printf '%s\n' "$line" >&4
    case $line in "No system tray"* | "System tray found"* | "Cannot load"*) echo "app: $line" ;; esac
  done 4>"$log") 2>&1 &
app=$!
pids+=("$app")
status=0
wait "$app" || status=$?
if [ "$status" -ne 0 ]; then
  echo "try-it: the app stopped with status $status; its log is in $log" >&2
fi
exit "$status"
