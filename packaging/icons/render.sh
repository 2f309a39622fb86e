#!/usr/bin/env bash
# Renders the app icon's PNG sizes from its SVG; run after editing the SVG and commit the result.
# Needs rsvg-convert (Debian: librsvg2-bin), whose output matches what desktops draw from the SVG.
set -euo pipefail
cd "$(dirname "$0")/hicolor"
svg=scalable/apps/com.lumitack.Remote.svg
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "${size}x${size}/apps/com.lumitack.Remote.png"
done
