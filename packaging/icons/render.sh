#!/usr/bin/env bash
# Renders the PNG sizes of the app icon and of its highlighted form (shown while the menu is open)
# from their SVGs; run after editing an SVG and commit the result.
# Needs rsvg-convert (Debian: librsvg2-bin), whose output matches what desktops draw from the SVG.
set -euo pipefail
cd "$(dirname "$0")/hicolor"
for name in com.lumitack.Remote com.lumitack.Remote-active; do
  svg=scalable/apps/$name.svg
  for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "${size}x${size}/apps/$name.png"
  done
done
