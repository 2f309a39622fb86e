#!/usr/bin/env bash
# Measures the KWin and sway placers with placer-probe inside a desktop rig (the rigs' folder holds
# kde.sh, sway.sh, lib.sh, rig.py and the desk modules). The rig's own steps are replaced by
# measure.py in a copy of that folder; the rig's copy of the build gets the probe too. Needs root.
#
#   bash tools/placer-rig/run.sh RIGS_DIR kde|sway BUILD_DIR OUT_DIR
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: bash $0 RIGS_DIR kde|sway BUILD_DIR OUT_DIR" >&2; exit 2; }
rigs=$1 desk=$2 build=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$build/tools/placer-probe" ] || { echo "$build/tools/placer-probe is not built" >&2; exit 2; }
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -R "$rigs"/. "$copy"/
chmod -R u+w "$copy"
# The rig's copy of the build takes the probe along, and runs measure.py as its steps.
sed -i 's|^  \[ -x "\$build/tools/fakebox" \] .*|&\n  cp "$build/tools/placer-probe" "$w/bundle/tools/"|' "$copy/lib.sh"
grep -q placer-probe "$copy/lib.sh" || { echo "could not add the probe to the rig's copy" >&2; exit 2; }
cp "$here/measure.py" "$copy/rig.py"
case $desk in
  kde) RIG_KDE_SESSION=wayland bash "$copy/kde.sh" "$build" "$out" ;;
  sway) bash "$copy/sway.sh" "$build" "$out" ;;
  *) echo "kde or sway, not $desk" >&2; exit 2 ;;
esac
