#!/usr/bin/env python3
"""Judges the desktop tests' results against their expectations, and prints the README's table.

usage: report.py check EXPECTATIONS RESULTS.json... [--json OUT.json]
           one line per verdict of every run; OUT.json gets the same, machine-readable; exit 1 when
           a verdict whose expectation is "must" does not hold (or was not tested)
       report.py table RESULTS.json...
           the Markdown table for README.md (desktop, platform, how the menu opens, where,
           keyboard, what closes it, right-click menu)
       report.py suggest EXPECTATIONS RESULTS.json...
           EXPECTATIONS again, with "must" for every verdict that held in every one of RESULTS
           that has its run (the results of several stage runs: only what held each time)

EXPECTATIONS (expectations.json): "default" maps a verdict to its level, "runs" maps a run to the
levels that differ from the default there. Levels: "must" (must hold: the stage fails when it does
not), "want" (the goal: reported as missing when it does not hold), "n/a" (does not apply to that
desktop: reported, never judged).
"""
import json
import sys

sys.path.insert(0, __import__('os').path.dirname(__import__('os').path.abspath(__file__)))
from driver import VERDICTS  # noqa: E402

LEVELS = ('must', 'want', 'n/a')
DESKTOPS = [  # run prefix -> the desktop's name in the table, in the table's order
    ('gnome-own', 'GNOME 43 with AppIndicator and our extension'),
    ('gnome', 'GNOME 43 with AppIndicator'),
    ('kde-wayland', 'KDE Plasma 5.27, Wayland'),
    ('kde', 'KDE Plasma 5.27, X11'),
    ('sway', 'sway 1.7 with waybar'),
    ('xfce', 'Xfce 4.18 panel'),
    ('trayer', 'trayer'),
]
PLATFORMS = {'xcb': 'X11', 'wayland': 'Wayland', 'xembed': 'X11, XEmbed icon'}


def load(paths):
    runs = {}
    for p in paths:
        with open(p) as f:
            runs.update(json.load(f))
    return runs


def level(exp, run, verdict):
    v = exp.get('runs', {}).get(run, {}).get(verdict, exp.get('default', {}).get(verdict, 'want'))
    if v not in LEVELS:
        raise SystemExit('expectations: %s %s: level %r is none of %s' % (run, verdict, v, ', '.join(LEVELS)))
    return v


def outcome(lvl, value):
    if lvl == 'n/a':
        return 'n/a'
    if value is True:
        return 'ok'
    if lvl == 'must':
        return 'FAIL'
    return 'missing'


def check(exp_path, paths, out_json=None):
    exp = json.load(open(exp_path))
    runs = load(paths)
    rows, failed = [], 0
    for run in sorted(runs):
        r = runs[run]
        for verdict, _ in VERDICTS:
            value = (r.get('verdicts') or {}).get(verdict)
            lvl = level(exp, run, verdict)
            o = outcome(lvl, value)
            failed += o == 'FAIL'
            rows.append({'run': run, 'verdict': verdict, 'value': value, 'expect': lvl, 'outcome': o})
            shown = {True: 'yes', False: 'no', None: 'not tested'}[value]
            print('%-22s %-34s %-10s %-5s %s' % (run, verdict, shown, lvl, o))
        if r.get('skipped'):
            print('%-22s %-34s %s' % (run, '(not run)', r['skipped']))
    if out_json:
        with open(out_json, 'w') as f:
            json.dump({'verdicts': rows, 'failed': failed}, f, indent=1, ensure_ascii=False)
            f.write('\n')
    print('%d must-hold verdict%s failed' % (failed, '' if failed == 1 else 's'))
    return 1 if failed else 0


def desktop_of(run):
    for prefix, name in DESKTOPS:
        if run.startswith(prefix + '-') and run[len(prefix) + 1:] in PLATFORMS:
            return prefix, name
    return run, run


def platform_of(run, r):
    p = r.get('platform', run.rsplit('-', 1)[-1])
    if p == 'xcb' and (run.startswith('gnome') or run.startswith('sway') or run.startswith('kde-wayland')):
        return 'Xwayland'
    return PLATFORMS.get(p, p)


def yn(v):
    return {True: 'yes', False: 'no', None: '–'}[v]


def opens(r):
    v = r.get('verdicts') or {}
    if v.get('first_click_opens'):
        return 'single click'
    if v.get('single_click_shows_exported_menu') and v.get('exported_first_entry_opens_panel'):
        return 'single click, then "Open the remote"'
    if r.get('opened_by') == 'a double click':
        return 'double click only'
    if r.get('opened_by'):
        return r['opened_by']
    return 'does not open'


def where(r):
    v = r.get('verdicts') or {}
    if v.get('menu_near_icon') is None:
        return '–'
    text = 'at the icon' if v['menu_near_icon'] else '%s px from the icon' % r.get('first_open_gap', '?')
    if v.get('menu_off_panel') is False:
        text += ', over the panel'
    if v.get('menu_on_screen') is False:
        text += ', partly off screen'
    return text


RIGHT = {'app-menu': 'the exported menu', 'own-menu': 'our panel', 'host-menu': "the panel's own menu",
         'nothing': 'nothing', None: '–'}


def table(paths):
    runs = load(paths)
    order = {p: i for i, (p, _) in enumerate(DESKTOPS)}
    keyed = sorted(runs, key=lambda k: (order.get(desktop_of(k)[0], 99), k))
    print('| desktop | platform | the menu opens with | where | keyboard | closes on Escape / outside / icon '
          '| right click |')
    print('|---|---|---|---|---|---|---|')
    for run in keyed:
        r = runs[run]
        name = desktop_of(run)[1]
        if r.get('skipped'):
            print('| %s | %s | not run: %s | | | | |' % (name, platform_of(run, r), r['skipped']))
            continue
        v = r.get('verdicts') or {}
        print('| %s | %s | %s | %s | %s | %s / %s / %s | %s |' % (
            name, platform_of(run, r), opens(r), where(r), yn(v.get('typing_reaches_field')),
            yn(v.get('escape_closes')), yn(v.get('outside_click_closes')), yn(v.get('icon_click_closes')),
            RIGHT.get(r.get('right_click'), r.get('right_click'))))
    return 0


def suggest(exp_path, paths):
    exp = json.load(open(exp_path))
    results = [load([p]) for p in paths]
    runs = exp.setdefault('runs', {})
    for run in sorted(set().union(*results)):
        for verdict, _ in VERDICTS:
            if level(exp, run, verdict) == 'n/a':
                continue
            seen = [res[run] for res in results if run in res]
            if all((r.get('verdicts') or {}).get(verdict) is True for r in seen):
                if level(exp, run, verdict) != 'must':
                    runs.setdefault(run, {})[verdict] = 'must'
    json.dump(exp, sys.stdout, indent=2, ensure_ascii=False)
    print()
    return 0


def main(argv):
    if len(argv) >= 4 and argv[1] == 'check':
        args, out = argv[2:], None
        if '--json' in args:
            i = args.index('--json')
            out = args[i + 1]
            args = args[:i] + args[i + 2:]
        return check(args[0], args[1:], out)
    if len(argv) >= 3 and argv[1] == 'table':
        return table(argv[2:])
    if len(argv) >= 4 and argv[1] == 'suggest':
        return suggest(argv[2], argv[3:])
    raise SystemExit(__doc__)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
