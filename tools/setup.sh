#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running, testing and packaging need. As root it
# calls apt-get directly; as anyone else, through sudo. Installed packages are left alone.
set -euo pipefail
packages=(
  # build
  build-essential cmake ninja-build pkg-config g++ git
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools libqt6opengl6-dev libgl-dev libplist-dev libxcb1-dev
  # lupdate and lrelease for the translations; Qt's own French, which the French tests read
  qt6-l10n-tools qt6-translations-l10n
  libsimdjson-dev
  # tests, benchmarks, sanitizers, fuzzers and lint (the unversioned clang-format and clang-tidy
  # commands come from their own packages, not from the -14 ones)
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format clang-tidy
  python3 curl fonts-dejavu-core
  # a private D-Bus bus for the tests of the app's D-Bus side; gjs for the GNOME Shell extension's
  dbus-daemon gjs
  # the app on a real X server, driven by real input
  xvfb trayer xdotool x11-utils imagemagick
  # the Debian package and its checks
  desktop-file-utils appstream dpkg-dev file lintian man-db
  # packaging/icons/render.sh, after an edit of the icons' SVGs
  librsvg2-bin
  # tools/startup-functions.py, which lists the app's start-up functions for the link
  valgrind
)
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "setup: installing packages needs root: run this as root, or install sudo (Debian package sudo)" >&2
  exit 1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq -o Dpkg::Use-Pty=0 \
    --no-install-recommends "${missing[@]}" >/dev/null
fi
