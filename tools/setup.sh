#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config g++ clang-14 clang-tidy-14 clang-format-14 libclang-rt-14-dev
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools libgl-dev libplist-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 curl fonts-dejavu-core
  xvfb trayer xdotool x11-utils imagemagick
  desktop-file-utils appstream dpkg-dev file
  libxcb1-dev
)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
