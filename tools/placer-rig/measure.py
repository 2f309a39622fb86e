"""Measures the menu placers in a real KDE Plasma (Wayland) or sway session, with placer-probe in
place of the app: run by run.sh inside a desktop rig, in place of the rig's own steps.

usage: measure.py DESK PLATFORM...   (DESK: kde-wayland | sway; PLATFORM: xcb | wayland)

For each platform and each click point on the panel: the pointer goes there (real input), the
probe opens with the click's position (KDE, as Plasma reports it) or without (sway, as waybar),
and then: where the window is and whether it has the keyboard (the desktop's own view), typing
reaches its field, the window after it grows by 200 px, Escape. Every probe line and desktop
event is stamped on one clock. Results: OUT/placers.json, and lines on stdout.
"""
import importlib
import json
import os
import re
import subprocess
import sys
import threading
import time

WORK, OUT = os.environ['RIG_WORK'], os.environ['RIG_OUT']
PROBE = os.path.join(WORK, 'bundle', 'tools', 'placer-probe')
TITLE = 'Lumitack Remote menu'
RUNS = int(os.environ.get('PLACER_RUNS', '3'))


def say(line):
    print(line, flush=True)
    with open(os.path.join(OUT, 'results.txt'), 'a') as f:
        f.write(line + '\n')


class Lines:
    """A process's output lines as they come, each with the time it came."""
    def __init__(self, stream, tee=None):
        self.items, self.lock = [], threading.Lock()
        self.tee = tee
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            with self.lock:
                self.items.append((time.time(), line.rstrip('\n')))
            if self.tee:
                self.tee.write(line)
                self.tee.flush()

    def find(self, pattern, after=0.0):
        with self.lock:
            for t, l in self.items:
                if t >= after and re.search(pattern, l):
                    return t, l
        return None

    def wait(self, pattern, timeout, after=0.0):
        end = time.time() + timeout
        while time.time() < end:
            r = self.find(pattern, after)
            if r:
                return r
            time.sleep(0.01)
        return None


class RunDir:
    def __init__(self, name):
        self.work = os.path.join(WORK, 'runs', name)
        os.makedirs(self.work, exist_ok=True)


KWIN_WATCH = '''
var pid = %d;
function frame(c) { var g = c.frameGeometry; return [g.x, g.y, g.width, g.height]; }
function report(what, c) { print("PLACERWATCH " + JSON.stringify({t: Date.now(), what: what, frame: frame(c),
    active: c.active, caption: String(c.caption)})); }
workspace.clientAdded.connect(function (c) {
    if (c.pid !== pid) return;
    report(c.readyForPainting ? "added, ready for painting" : "added", c);
    c.frameGeometryChanged.connect(function () { report("frame", c); });
    if (c.windowShown)
        c.windowShown.connect(function () { report("ready for painting", c); });
});
'''

KWIN_QUERY = '''
out(workspace.clientList().filter(function (c) { return String(c.caption) === %s; }).map(function (c) {
    var g = c.frameGeometry;
    return {x: g.x, y: g.y, w: g.width, h: g.height, active: c.active, keepAbove: c.keepAbove,
            skipTaskbar: c.skipTaskbar, skipSwitcher: c.skipSwitcher, skipPager: c.skipPager, pid: c.pid,
            x11: c.windowId > 0};
}));'''


class Kde:
    def __init__(self, desk):
        self.desk, self.kw = desk, desk.kw
        self.log = os.environ['RIG_KWIN_LOG']
        self.watch = None

    def pointer(self, x, y):
        self.desk._cmd('move %d %d' % (x, y))

    def start_watch(self, pid):
        path = os.path.join(WORK, 'placer-watch.js')
        with open(path, 'w') as f:
            f.write(KWIN_WATCH % pid)
        self.mark = os.path.getsize(self.log)
        sid = self.kw._call('/Scripting', 'org.kde.kwin.Scripting', 'loadScript', 'ss', path, 'placer-watch')
        self.kw._call('/%d' % sid, 'org.kde.kwin.Script', 'run')

    def stop_watch(self):
        self.kw._call('/Scripting', 'org.kde.kwin.Scripting', 'unloadScript', 's', 'placer-watch')
        events = []
        with open(self.log, 'rb') as f:
            f.seek(self.mark)
            for line in f.read().decode('utf-8', 'replace').splitlines():
                if line.startswith('js: PLACERWATCH '):
                    events.append(json.loads(line[len('js: PLACERWATCH '):]))
        return events

    def window(self):
        w = self.kw.js(KWIN_QUERY % json.dumps(TITLE))
        return w[0] if w else None

    def type(self, text):
        for c in text:
            self.desk.key(c)
            time.sleep(0.05)

    def escape(self):
        self.desk.key('Escape')


class Sway:
    def __init__(self, desk):
        self.desk = desk

    def pointer(self, x, y):
        w, h = self.desk.screen()
        self.desk._vcmd('move %d %d %d %d' % (x, y, w, h))

    def start_watch(self, pid):
        self.sub = subprocess.Popen(['swaymsg', '-m', '-r', '-t', 'subscribe', '["window"]'],
                                    stdout=subprocess.PIPE, text=True)
        self.sub_lines = Lines(self.sub.stdout)
        self.pid = pid
        time.sleep(0.2)

    def stop_watch(self):
        self.sub.terminate()
        self.sub.wait()
        events = []
        for t, l in self.sub_lines.items:
            try:
                e = json.loads(l)
            except ValueError:
                continue
            c = e.get('container', {})
            if c.get('pid') == self.pid:
                r = c.get('rect', {})
                events.append({'t': int(t * 1000), 'what': e.get('change'),
                               'frame': [r.get('x'), r.get('y'), r.get('width'), r.get('height')],
                               'floating': c.get('type') == 'floating_con'})
        return events

    def window(self):
        tree = json.loads(subprocess.run(['swaymsg', '-r', '-t', 'get_tree'], capture_output=True,
                                         text=True).stdout)
        found = []

        def walk(n):
            if n.get('name') == TITLE:
                r = n['rect']
                found.append({'x': r['x'], 'y': r['y'], 'w': r['width'], 'h': r['height'],
                              'active': bool(n.get('focused')), 'floating': n.get('type') == 'floating_con',
                              'sticky': n.get('sticky'), 'border': n.get('border'), 'pid': n.get('pid'),
                              'x11': n.get('window') is not None, 'app_id': n.get('app_id')})
            for c in n.get('nodes', []) + n.get('floating_nodes', []):
                walk(c)
        walk(tree)
        return found[0] if found else None

    def type(self, text):
        subprocess.run(['wtype', '-s', '400', '-d', '60', text], check=True)

    def escape(self):
        subprocess.run(['wtype', '-s', '400', '-k', 'Escape', '-s', '300'], check=True)


def one(desk_name, platform, ui, desk, click, n):
    name = '%s-%s-%d' % (desk_name, platform, n)
    env = {k: v for k, v in os.environ.items() if not k.startswith('RIG_')}
    env.update(desk.app_env())
    env['QT_QPA_PLATFORM'] = platform
    args = [PROBE, '--grow-after', '2500', '--quit-after', '12000'] + os.environ.get('PLACER_PROBE_ARGS', '').split()
    if desk_name == 'kde-wayland':
        args += ['--from', '%d,%d' % click]
    ui.pointer(*click)
    time.sleep(0.3)
    log = open(os.path.join(OUT, name + '.log'), 'w')
    t0 = time.time()
    p = subprocess.Popen(args, env=env, stderr=subprocess.PIPE, stdout=log, text=True)
    ui.start_watch(p.pid)
    lines = Lines(p.stderr, log)
    res = {'run': name, 'click': list(click)}
    placed = lines.wait(r'(kwin|sway): menu (of \d+x\d+ )?placed', 6)
    shown = lines.find(r'^probe .*: shown')
    if placed and shown and placed[0] < shown[0]:
        shown = (t0, shown[1])
    res['placed_line'] = placed[1] if placed else None
    res['show_to_placed_ms'] = round((placed[0] - shown[0]) * 1000) if placed and shown else None
    time.sleep(0.4)
    res['window'] = ui.window()
    ui.type('fr')
    res['typing_reaches_field'] = bool(lines.wait(r'typed fr$', 3))
    grown = lines.wait(r'grown to', 4)
    placed2 = lines.wait(r'(kwin|sway): menu (of \d+x\d+ )?placed', 3, after=grown[0]) if grown else None
    res['grow_to_placed_ms'] = round((placed2[0] - grown[0]) * 1000) if placed2 else None
    res['placed_line_after_grow'] = placed2[1] if placed2 else None
    time.sleep(0.4)
    res['window_after_grow'] = ui.window()
    ui.escape()
    res['escape_closes'] = bool(lines.wait(r': escape$', 3))
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    res['events'] = ui.stop_watch()
    res['errors'] = [l for _, l in lines.items if re.search(r'(kwin|sway): (?!menu (of|placed)|KWin places|sway )', l)]
    w = res['window']
    say('%s: click %d,%d -> %s; %s ms show->placed; typing %s; after growing %s (%s ms); escape %s' % (
        name, click[0], click[1],
        ('%d,%d %dx%d active %s' % (w['x'], w['y'], w['w'], w['h'], w['active'])) if w else 'no window',
        res['show_to_placed_ms'], res['typing_reaches_field'],
        ('%d,%d %dx%d' % (res['window_after_grow']['x'], res['window_after_grow']['y'],
                          res['window_after_grow']['w'], res['window_after_grow']['h']))
        if res['window_after_grow'] else None, res['grow_to_placed_ms'], res['escape_closes']))
    return res


def main():
    desk_name, platforms = sys.argv[1], sys.argv[2:]
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    results = []
    for platform in platforms:
        mod = importlib.import_module('desk_' + desk_name.replace('-', '_'))
        desk = mod.Desk(platform, RunDir(desk_name + '-' + platform))
        desk.begin(None)
        try:
            w, h = desk.screen()
            panel = desk.panel_rect() or [0, h - 40, w, 40]
            y = panel[1] + panel[3] // 2
            ui = Kde(desk) if desk_name == 'kde-wayland' else Sway(desk)
            say('%s-%s: screen %dx%d, panel %s' % (desk_name, platform, w, h, panel))
            for n in range(RUNS):
                click = [(w - 40, y), (w // 2, y), (300, y)][n % 3]
                try:
                    results.append(one(desk_name, platform, ui, desk, click, n))
                except Exception as e:  # one failed run is a result too
                    say('%s-%s-%d: failed: %r' % (desk_name, platform, n, e))
                time.sleep(0.5)
        finally:
            desk.end()
    with open(os.path.join(OUT, 'placers.json'), 'w') as f:
        json.dump(results, f, indent=1)


if __name__ == '__main__':
    main()
