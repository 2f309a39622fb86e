#!/usr/bin/env bash
# The manual page renders without a groff warning (lintian counts each as one of its own), and it
# describes every option that the app's --help lists.
# Usage: manpage_check.sh APP MANPAGE
set -euo pipefail
app=$1
page=$2
fail() {
  echo "manpage_check: FAIL: $*" >&2
  exit 1
}
command -v man >/dev/null || fail "man is not installed (Debian package man-db)"

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings -l $page: $warnings"

rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
options=$(printf '%s\n' "$rendered" | sed -n '/^OPTIONS$/,/^[A-Z]/p')
[ -n "$options" ] || fail "$page has no OPTIONS section"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$app" --help)
mapfile -t listed < <(printf '%s\n' "$help" | grep -oE '^  -[a-zA-Z], --[a-z-]+')
[ ${#listed[@]} -gt 0 ] || fail "$app --help lists no options"
for line in "${listed[@]}"; do
  option=${line#  }
  printf '%s\n' "$options" | grep -qF -- "$option" || fail "--help lists '$option', the OPTIONS of $page do not"
done
echo "manpage_check: $page renders cleanly and describes ${#listed[@]} options"
