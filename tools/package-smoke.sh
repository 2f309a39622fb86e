#!/usr/bin/env bash
# Builds the Debian package from a build folder (default: build/default), installs it with apt,
# checks the installed app and its desktop files, then purges it and checks that nothing is left.
# Installs into the real system: run it on a CI or throwaway machine, as root or with sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
package=lumitack-remote
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -y -qq -o Dpkg::Use-Pty=0 "$@"; }
is_installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; }
fail() {
  echo "package-smoke: FAIL: $*" >&2
  exit 1
}

if [ ! -f "$build/CMakeCache.txt" ]; then
  [ "$build" = build/default ] || fail "$build is not a configured build folder"
  cmake --preset default
fi
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/packages/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb in $build/packages"
deb=$(realpath "${debs[0]}")
echo "package-smoke: built $deb"
command -v lintian >/dev/null || fail "lintian is not installed (Debian package lintian; bash tools/setup.sh)"
# Lintian refuses nothing as root, it only says so.
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
  fail "lintian found errors or warnings in $deb"
echo "package-smoke: lintian clean"

# An earlier run's package of the same version would make apt skip the install.
if is_installed; then apt_get purge "$package" >/dev/null; fi
trap 'if is_installed; then apt_get purge "$package" >/dev/null || true; fi' EXIT
apt_get install "$deb" >/dev/null
is_installed || fail "apt did not install $deb"
mapfile -t files < <(dpkg-query -L "$package")
[ "$(command -v lumitack-remote)" = /usr/bin/lumitack-remote ] || fail "lumitack-remote is not /usr/bin/lumitack-remote"
version=$(dpkg-query -W -f='${Version}' "$package")
out=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/lumitack-remote --version) ||
  fail "lumitack-remote --version exited with status $?"
[ "$out" = "lumitack-remote ${version%-*}" ] || fail "lumitack-remote --version says '$out', the package is $version"
echo "package-smoke: $out"
# The translations come from the installed bundle, as in the build tree.
help_fr=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=fr_FR.UTF-8 /usr/bin/lumitack-remote --help)
[[ $help_fr == Utilisation* ]] || fail "lumitack-remote --help under LANG=fr_FR.UTF-8 is not French: ${help_fr%%$'\n'*}"
echo "package-smoke: French from /usr/share/lumitack-remote/translations"
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l /usr/share/man/man1/lumitack-remote.1.gz 2>&1 >/dev/null) ||
  fail "man -l could not render the installed manual page"
[ -z "$man_warnings" ] || fail "the installed manual page renders with warnings: $man_warnings"

entries=(/usr/share/applications/com.lumitack.Remote.desktop)
old_autostart=/etc/xdg/autostart/com.lumitack.Remote.desktop
[ ! -e "$old_autostart" ] || fail "the package installs $old_autostart: starting at login is each user's choice"
for entry in "${entries[@]}"; do
  [ -f "$entry" ] || fail "missing $entry"
  grep -qx 'Exec=lumitack-remote' "$entry" || fail "$entry does not start lumitack-remote"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "${entries[@]}" || fail "desktop-file-validate"
  echo "package-smoke: desktop entries valid"
else
  echo "package-smoke: desktop-file-validate not installed, skipped"
fi
metainfo=/usr/share/metainfo/com.lumitack.Remote.metainfo.xml
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
else
  echo "package-smoke: appstreamcli not installed, skipped"
fi

# The network code is a module of the package, loaded on the first key; the program itself does
# not load QtNetwork.
module=/usr/lib/lumitack-remote/lumitack-network.so
dpkg -L "$package" | grep -qx "$module" || fail "the package holds no $module"
! readelf -d /usr/bin/lumitack-remote | grep -q 'libQt6Network' || fail "lumitack-remote itself needs QtNetwork"
readelf -d "$module" | grep -q 'libQt6Network' || fail "$module does not need QtNetwork"
echo "package-smoke: the network module is installed"

python3 tests/e2e/tray_e2e.py --only installed --bin /usr/bin/lumitack-remote \
  --artifacts "$build/e2e-artifacts/package-smoke" || fail "the installed app"

apt_get purge "$package" >/dev/null
! is_installed || fail "still installed after purge"
left=()
for f in "${files[@]}"; do
  # A folder may stay when another package owns it or holds files in it.
  if [ -d "$f" ] && [ ! -L "$f" ]; then
    if [ -z "$(ls -A "$f")" ] && ! dpkg-query -S "$f" >/dev/null 2>&1; then left+=("$f"); fi
  elif [ -e "$f" ] || [ -L "$f" ]; then
    left+=("$f")
  fi
done
[ ${#left[@]} -eq 0 ] || fail "left after purge: ${left[*]}"

# An upgrade from a version that shipped the autostart entry for every account removes it: a
# stand-in for 0.1.0-1 holding that entry as a conffile, then the new package over it.
old_root=$(mktemp -d)
trap 'rm -rf "$old_root"; if is_installed; then apt_get purge "$package" >/dev/null || true; fi' EXIT
mkdir -p "$old_root/DEBIAN" "$old_root/etc/xdg/autostart"
printf '[Desktop Entry]\nType=Application\nName=Lumitack Remote\nExec=lumitack-remote\n' >"$old_root$old_autostart"
echo "$old_autostart" >"$old_root/DEBIAN/conffiles"
cat >"$old_root/DEBIAN/control" <<CONTROL
Package: $package
Version: 0.1.0-1
Architecture: $(dpkg --print-architecture)
Maintainer: package-smoke <root@localhost>
Description: stand-in for the release that shipped an autostart entry
CONTROL
dpkg-deb --root-owner-group --build "$old_root" "$old_root.deb" >/dev/null
$sudo dpkg -i "$old_root.deb" >/dev/null
[ -f "$old_autostart" ] || fail "the stand-in for 0.1.0-1 did not install $old_autostart"
apt_get install "$deb" >/dev/null
[ ! -e "$old_autostart" ] || fail "the upgrade from 0.1.0-1 left $old_autostart"
! dpkg-query -W -f='${Conffiles}' "$package" | grep -q autostart || fail "dpkg still lists $old_autostart"
apt_get purge "$package" >/dev/null
rm -f "$old_root.deb"
echo "package-smoke: an upgrade from 0.1.0-1 removed $old_autostart"
echo "package-smoke: installed, ran, validated and removed ${#files[@]} paths"
