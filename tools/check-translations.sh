#!/usr/bin/env bash
# Fails when a text the user sees has no finished French translation: runs lupdate on the sources
# into a copy of translations/lumitack-remote_fr.ts, so that a text added to the sources shows up
# as `unfinished` and one taken out as `vanished`, and fails on either (and on lupdate's warnings,
# a tr() it cannot place). The French itself is held to French typography: ’ not ', … not ...,
# a no-break space before : ; ? !
#   tools/check-translations.sh LUPDATE SOURCES_LIST    (a ctest runs it: ctest -R translations)
# To bring the file up to date: cmake --build build/default --target update_translations
set -euo pipefail
lupdate=$1
sources=$2
top=$(cd "$(dirname "$0")/.." && pwd)
ts=$top/translations/lumitack-remote_fr.ts
fail() {
  echo "check-translations: FAIL: $*" >&2
  exit 1
}
[ -f "$ts" ] || fail "$ts is missing"
work=$(mktemp -d "${TMPDIR:-/tmp}/lumitack-ts.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/lumitack-remote_fr.ts"
# The options of the update_translations target (cmake/Translations.cmake), but keeping what vanished.
"$lupdate" -locations none -I "$top" "@$sources" -ts "$work/lumitack-remote_fr.ts" >"$work/lupdate.out" 2>&1 ||
  fail "lupdate failed: $(cat "$work/lupdate.out")"
if grep -qi 'warning' "$work/lupdate.out"; then
  fail "lupdate warns: $(grep -i 'warning' "$work/lupdate.out")"
fi
python3 - "$work/lumitack-remote_fr.ts" "$ts" <<'EOF'
import re
import sys
import xml.etree.ElementTree as ET

updated, committed = sys.argv[1], sys.argv[2]
problems = []
for context in ET.parse(updated).getroot().iter('context'):
    name = context.findtext('name')
    for message in context.iter('message'):
        source = message.findtext('source') or ''
        translation = message.find('translation')
        kind = translation.get('type') if translation is not None else 'missing'
        where = f'{name}: "{source[:60]}"'
        if kind == 'unfinished':
            problems.append(f'{where}: no finished French translation')
        elif kind in ('vanished', 'obsolete'):
            problems.append(f'{where}: no longer in the sources ({kind}); remove it')
        forms = [translation.text or ''] if translation is not None and not list(translation) else \
            [n.text or '' for n in translation.iter('numerusform')] if translation is not None else []
        for text in forms:
            if "'" in text:
                problems.append(f'{where}: a straight apostrophe; French takes ’')
            if '...' in text:
                problems.append(f'{where}: "..." where French takes …')
            if re.search(r'(?:^|[^\u00a0\u202f:/~$])[;:?!](?=\s|$)', text):
                problems.append(f'{where}: no no-break space (U+00A0 or U+202F) before ; : ? or !')
for p in problems:
    print(f'check-translations: {committed}: {p}', file=sys.stderr)
if problems:
    print('check-translations: FAIL: update and translate with '
          '`cmake --build build/default --target update_translations`, then Qt Linguist', file=sys.stderr)
    sys.exit(1)
print(f'check-translations: {committed}: every text has its French')
EOF
