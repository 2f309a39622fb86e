"""The tray-menu steps and their verdicts, the same on every desktop. The session_*.sh scripts start
this inside their private namespace, with the desktop and its tray host already up.

usage: driver.py run DESK PREFIX PLATFORM...   DESK: a module of desk/ (gnome, kde, kde-wayland, sway,
                                               xfce, trayer; "-" as "_"); PLATFORM: xcb | wayland | xembed
       driver.py skip PREFIX REASON PLATFORM...  records those runs as not run, with REASON
env:   DT_WORK (work folder; bundle/ holds the app), DT_OUT (output folder), PY, DT_HOST_CMD (the tray
       host's command; its pid in DT_WORK/host.pid), DT_APP_ENV (optional "NAME=VALUE ..." for the
       app), and what the desk module reads.

For each platform, one run named PREFIX-PLATFORM: a fake box on 127.0.0.1; a private copy of the
bundle pointed at it; a private HOME with a remote code (no first-run window); the app started with
QT_QPA_PLATFORM=PLATFORM (xembed: xcb on a bus of its own, so that no StatusNotifierWatcher is
found); every D-Bus call on the app's StatusNotifierItem and DBusMenu recorded. Then, through the
desktop's own input path:
  1. a single left click on the icon (on a host menu that lists the app's exported entries, a click
     on its first entry; else a double click, if the single click opened nothing); typing "fr", then
     Escape;
  2. a second single left click; a left click on the desktop;
  3. a third single left click; a left click on the icon;
  4. a double click, a right click and a middle click on the icon;
  5. the app restarted with no tray host, then the host started: the icon shows, one click opens.
A menu still open between steps is closed with Escape, else through its Options row.

Everything is judged from what is on screen and from the app's stderr ("showMenu",
"menuWillOpen (active? 1)", "menuDidClose (active? 0)", "controlTextDidChange"). The run's object,
with its "verdicts" (VERDICTS below: true, false, or null when not tested), goes into
OUT/results.json; its lines into OUT/results.txt; its logs and screenshots into OUT/PREFIX-PLATFORM/.
Exit status: 0 when every run went through, whatever the verdicts (report.py judges them); 1 when
a run could not start (no item, no icon) or a step failed.
"""
import importlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import traceback

WORK = os.environ.get('DT_WORK', '')
OUT = os.environ.get('DT_OUT', '')
PY = os.environ.get('PY') or 'python3'
HERE = os.path.dirname(os.path.abspath(__file__))
BUNDLE = os.path.join(WORK, 'bundle')
CODE = '1234'
ITEM_WAIT_S = 15  # for the app's item to register with the watcher
OWN_ICON_WAIT_S = 3  # from the app's start: then the build's own icon (GNOME), when shown, does without an item
ICON_WAIT_S = 20  # for the icon to show once the item registered (Plasma paints it 3 to 4 s later)
HOST_WAIT_S = 60  # for a tray host started again to be up (Plasma takes 5 to 15 s)
LATE_ICON_WAIT_S = 15  # then for the app's icon to show in it
OPEN_WAIT_S = 2.5  # for a menu (the app's or the host's) to show after a click
CLOSE_WAIT_S = 2.5  # for the menu to close after Escape or a click
TYPE_WAIT_S = 2.0  # for the typed text to reach the search field
# Seeing that something does NOT happen takes a bounded wait: a menu that closed must stay closed
# this long (a click on the icon can close it and open it again at once).
QUIET_S = 0.8
# WORKAROUND: two clicks on the icon closer than the desktop's double-click time (400 ms in GTK,
# Qt and GNOME Shell) are one double click to the host, whatever we mean: clicks meant as single
# ones keep this far apart.
CLICK_GAP_S = 0.8
NEAR_PX = 48  # a menu this close to the icon or the click opened "at" it
EXPORTED_ENTRIES = ['Open the remote', 'Options…', 'Quit Lumitack Remote']

# Every verdict a run records, in the order of the tables.
VERDICTS = [
    ('item_registered', 'the app\'s StatusNotifierItem registered with the watcher'),
    ('icon_shown', 'the icon is on screen'),
    ('first_click_opens', 'the first single left click opens the menu'),
    ('menu_near_icon', 'it opens at the icon or the click (within %d px)' % NEAR_PX),
    ('menu_on_screen', 'it is inside the screen (also once rows appear)'),
    ('menu_off_panel', 'it does not cover the panel'),
    ('menu_has_keyboard', 'the desktop gives it the keyboard'),
    ('typing_reaches_field', 'typed text reaches the search field'),
    ('escape_closes', 'Escape closes it'),
    ('outside_click_closes', 'a click on the desktop closes it'),
    ('icon_click_closes', 'a click on the icon closes it'),
    ('second_click_opens', 'the second single left click opens it'),
    ('third_click_opens', 'the third single left click opens it'),
    ('double_click_opens_at_click', 'a double click opens it at the click'),
    ('exported_menu_entries', 'the app exports its DBusMenu entries'),
    ('right_click_exported_menu', 'a right click shows the exported menu'),
    ('single_click_shows_exported_menu', 'a single left click shows the exported menu'),
    ('exported_first_entry_opens_panel', 'the exported menu\'s first entry opens the panel'),
    ('late_host_shows_icon', 'a tray host started after the app shows the icon'),
    ('late_host_click_opens', 'a click on that icon opens the menu'),
]


def say(line):
    print(line, flush=True)
    with open(os.path.join(OUT, 'results.txt'), 'a') as f:
        f.write(line + '\n')


def wait(pred, timeout, step=0.05):
    """Polls PRED until it answers something true (returned) or TIMEOUT seconds pass (None)."""
    end = time.monotonic() + timeout
    while True:
        v = pred()
        if v:
            return v
        if time.monotonic() >= end:
            return None
        time.sleep(step)


def gdbus(*args):
    r = subprocess.run(['gdbus', 'call', '--session'] + list(args), capture_output=True, text=True, timeout=10)
    return r.stdout.strip() if r.returncode == 0 else None


def write_plist(path, entries, mode=0o644):
    body = ''.join('\t<key>%s</key>\n\t<%s>%s</%s>\n' % (k, t, v, t) for k, t, v in entries)
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
            '<plist version="1.0">\n<dict>\n' + body + '</dict>\n</plist>\n')
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
    with os.fdopen(fd, 'w') as f:
        f.write(text)


def rect(m):
    return [m['x'], m['y'], m['w'], m['h']] if m else None


def gap(a, b):
    """The distance in pixels between rectangles A and B ([x, y, w, h]; a point has w = h = 0)."""
    dx = max(b[0] - (a[0] + a[2]), a[0] - (b[0] + b[2]), 0)
    dy = max(b[1] - (a[1] + a[3]), a[1] - (b[1] + b[3]), 0)
    return round((dx * dx + dy * dy) ** 0.5)


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def within(a, screen):
    return a[0] >= 0 and a[1] >= 0 and a[0] + a[2] <= screen[0] and a[1] + a[3] <= screen[1]


def inside(r, x, y, margin=0):
    return bool(r) and r[0] - margin <= x < r[0] + r[2] + margin and r[1] - margin <= y < r[1] + r[3] + margin


def yes(b):
    return {True: 'yes', False: 'no', None: 'not tested'}[b]


def plain_label(label):
    """A DBusMenu label without its mnemonic marks ("_Quit" -> "Quit", "a__b" -> "a_b")."""
    return re.sub(r'_(.)', r'\1', label)


class AppLog:
    """The app's stderr: one line per action ("showMenu", "menuDidClose (active? 0)", ...)."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path, errors='replace') as f:
                return [l.rstrip('\n') for l in f]
        except FileNotFoundError:
            return []

    def count(self, line):
        return sum(1 for l in self.lines() if l == line)

    def closed(self):
        return sum(1 for l in self.lines() if l.startswith('menuDidClose ('))

    def last_active_on_open(self):
        v = [l for l in self.lines() if l.startswith('menuWillOpen (active? ')]
        return v[-1].endswith('1)') if v else None


# ---------------------------------------------------------------- D-Bus: the item and its calls
def registered_items():
    out = gdbus('-d', 'org.kde.StatusNotifierWatcher', '-o', '/StatusNotifierWatcher', '-m',
                'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierWatcher',
                'RegisteredStatusNotifierItems')
    return re.findall(r"'([^']+)'", out or '')


def name_owner(name):
    out = gdbus('-d', 'org.freedesktop.DBus', '-o', '/org/freedesktop/DBus', '-m',
                'org.freedesktop.DBus.GetNameOwner', name)
    m = re.search(r"'([^']+)'", out or '')
    return m.group(1) if m else None


def pid_of(unique):
    out = gdbus('-d', 'org.freedesktop.DBus', '-o', '/org/freedesktop/DBus', '-m',
                'org.freedesktop.DBus.GetConnectionUnixProcessID', unique)
    m = re.search(r'uint32 (\d+)', out or '')
    return int(m.group(1)) if m else None


def connections_of(pid):
    """The unique bus names that process PID holds."""
    out = gdbus('-d', 'org.freedesktop.DBus', '-o', '/org/freedesktop/DBus', '-m', 'org.freedesktop.DBus.ListNames')
    return [n for n in re.findall(r"'(:[^']+)'", out or '') if pid_of(n) == pid]


def item_of(pid):
    """The watcher's entry for the item of process PID: entry, service, unique name, object path."""
    for entry in registered_items():
        # Plasma and waybar list "service/path", GNOME's AppIndicator "service@path".
        m = re.match(r'([^/@]+)@?(/.*)?$', entry)
        if not m:
            continue
        service, path = m.group(1), m.group(2) or '/StatusNotifierItem'
        unique = service if service.startswith(':') else name_owner(service)
        if unique and pid_of(unique) == pid:
            return {'entry': entry, 'service': service, 'unique': unique, 'path': path}
    return None


def sni_host_ready():
    """A StatusNotifierWatcher is on the bus and says that a host registered with it."""
    out = gdbus('-d', 'org.kde.StatusNotifierWatcher', '-o', '/StatusNotifierWatcher', '-m',
                'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierWatcher',
                'IsStatusNotifierHostRegistered')
    return bool(out and 'true' in out)


def item_property(item, name):
    out = gdbus('-d', item['unique'], '-o', item['path'], '-m', 'org.freedesktop.DBus.Properties.Get',
                'org.kde.StatusNotifierItem', name)
    m = re.search(r"'([^']*)'", out or '')
    return m.group(1) if m else out


def exported_entries(item, menu_path):
    """The labels of the top level of the app's DBusMenu (GetLayout), or None when it has none."""
    if not menu_path or not menu_path.startswith('/') or menu_path == '/NO_DBUSMENU':
        return None
    out = gdbus('-d', item['unique'], '-o', menu_path, '-m', 'com.canonical.dbusmenu.GetLayout', '0', '1', '[]')
    if out is None:
        return None
    return [plain_label(l) for l in re.findall(r"'label': <'((?:[^'\\]|\\.)*)'>", out)]


def item_names(item):
    return {item['unique'], item['service']}


def parse_arg(text):
    kind, _, value = text.partition(' ')
    if kind in ('int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64', 'byte'):
        try:
            return int(value)
        except ValueError:
            return text
    if kind == 'double':
        return float(value)
    if kind == 'boolean':
        return value == 'true'
    if kind == 'string' or text.startswith('object path '):
        m = re.search(r'"(.*)"$', text)
        return m.group(1) if m else text
    return text


def parse_monitor(path, names, t0):
    """dbus-monitor's output -> the method calls whose destination is one of NAMES (the item's unique
    name and the name it registered with)."""
    calls, cur, arr = [], None, None
    head = re.compile(r'time=([\d.]+) sender=(\S+) -> destination=(\S+) serial=\d+ path=([^;]*); '
                      r'interface=([^;]*); member=(\S+)')
    try:
        lines = open(path, errors='replace').read().splitlines()
    except FileNotFoundError:
        return calls
    for line in lines:
        if line.startswith('method call '):
            m = head.search(line)
            cur = None
            if m and m.group(3) in names:
                cur = {'t': round(float(m.group(1)) - t0, 2), 'interface': m.group(5), 'method': m.group(6),
                       'path': m.group(4), 'args': []}
                calls.append(cur)
        elif not line.startswith(' '):
            cur = None
        elif cur is not None:
            top = line.startswith('   ') and not line.startswith('    ')
            text = line.strip()
            if top and text.startswith('array ['):
                arr = []
                cur['args'].append(arr)
            elif top and text in (']', ')', '}'):
                pass
            elif top:
                cur['args'].append(parse_arg(text))
            elif arr is not None and cur['args'] and cur['args'][-1] is arr:
                arr.append(parse_arg(text))
    return calls


def call_text(c):
    return '%s(%s)' % (c['method'], ','.join(str(a) for a in c['args']))


# ---------------------------------------------------------------- the tray host
class Host:
    """The tray host that the session started (DT_HOST_CMD, pid in WORK/host.pid): stopped (with
    DT_HOST_STOP, a command, when the session gives one, else SIGTERM), and started again the same
    way."""

    def __init__(self):
        self.cmd = os.environ.get('DT_HOST_CMD')
        self.stop_cmd = os.environ.get('DT_HOST_STOP')
        self.pidfile = os.path.join(WORK, 'host.pid')
        self.proc = None

    def pid(self):
        try:
            return int(open(self.pidfile).read().strip())
        except (OSError, ValueError):
            return None

    def stop(self):
        pid = self.pid()
        if not pid:
            return False
        try:
            if self.stop_cmd:
                subprocess.run(['bash', '-c', self.stop_cmd], stdin=subprocess.DEVNULL, timeout=20,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            else:
                os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            return True
        if self.proc and self.proc.pid == pid:
            try:
                self.proc.wait(15)
                return True
            except subprocess.TimeoutExpired:
                return False
        # The session's shell started it: gone once /proc has no such process (or a zombie).
        return bool(wait(lambda: not os.path.exists('/proc/%d' % pid) or
                         open('/proc/%d/stat' % pid).read().rsplit(') ', 1)[1][0] == 'Z', 15))

    def start(self):
        log = open(os.path.join(OUT, 'host.log'), 'a')
        p = subprocess.Popen(['bash', '-c', self.cmd], stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                             start_new_session=False)
        with open(self.pidfile, 'w') as f:
            f.write('%d\n' % p.pid)
        self.proc = p
        return True


_host = None


def host():
    """The session's tray host, one for every run of the session."""
    global _host
    if _host is None:
        _host = Host()
    return _host


# ---------------------------------------------------------------- one run
class App:
    """One start of the app: its private copy, HOME and log, and its item once registered."""

    def __init__(self, run, log_name):
        self.run = run
        self.log = AppLog(os.path.join(run.out, log_name))
        self.proc = None
        self.item = None
        self.own_bus = None

    def start(self, binary, env):
        if self.run.platform == 'xembed':
            # A bus of its own: Qt finds no StatusNotifierWatcher there and docks through XEmbed.
            addr = os.path.join(self.run.work, 'app_bus')
            out = subprocess.run(['dbus-daemon', '--session', '--fork', '--print-address=1', '--print-pid=1',
                                  '--address=unix:path=' + addr], capture_output=True, text=True, timeout=10).stdout
            lines = out.split()
            env = dict(env, DBUS_SESSION_BUS_ADDRESS=lines[0])
            self.own_bus = int(lines[1])
        self.t0 = time.time()
        self.proc = subprocess.Popen([binary], env=env, cwd=env['HOME'], stdin=subprocess.DEVNULL,
                                     stdout=open(self.log.path, 'w'), stderr=subprocess.STDOUT)
        return self.proc

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.own_bus:
            try:
                os.kill(self.own_bus, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.own_bus = None
        return self.proc.returncode if self.proc else None


class Run:
    def __init__(self, desk_name, prefix, platform):
        self.name = '%s-%s' % (prefix, platform)
        self.platform = platform
        self.out = os.path.join(OUT, self.name)
        self.work = os.path.join(WORK, 'runs', self.name)
        os.makedirs(self.out, exist_ok=True)
        os.makedirs(self.work, exist_ok=True)
        self.desk = importlib.import_module('desk.' + desk_name.replace('-', '_')).Desk(platform, self)
        self.sni = platform != 'xembed' and getattr(self.desk, 'sni', True)
        self.app = None
        self.icon = None
        self.last_click = 0.0
        self.t0 = time.time()
        self.res = {
            'run': self.name, 'desktop': self.desk.info(), 'platform': platform, 'app_env': {},
            'registered': False, 'register_ms': None, 'item': None, 'item_menu_path': None,
            'exported_entries': None, 'icon_shown': False, 'icon_rect': None, 'icon_source': None,
            'screen': None, 'panel_rect': None, 'clicks': [], 'first_open': None, 'opened_by': None,
            'typing_changes': None, 'menu_after_typing': None, 'outside_click_at': None,
            'right_click': None, 'right_click_entries': None, 'late_host': None,
            'sni_calls': None, 'notes': [], 'dir': self.name,
            'verdicts': {k: None for k, _ in VERDICTS},
        }
        self.v = self.res['verdicts']

    def say(self, text):
        say('%s: %5.1f s %s' % (self.name, time.time() - self.t0, text))

    def note(self, text):
        self.res['notes'].append(text)
        self.say('note: ' + text)

    def shot(self, name):
        try:
            self.desk.shot(os.path.join(self.out, name + '.png'))
        except Exception as e:  # a screenshot is evidence, not a step
            self.note('screenshot %s failed: %s' % (name, e))

    # -- the app and its fake box
    def start_box(self):
        log = open(os.path.join(self.out, 'box.log'), 'w')
        fb = os.path.join(BUNDLE, 'tools', 'fakebox')
        if not os.access(fb, os.X_OK):
            raise RuntimeError('the build has no tools/fakebox')
        cmd = [fb, '--port', '0', '--code', CODE]
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        env['QT_QPA_PLATFORM'] = 'offscreen'
        self.box = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env)

        def listening():
            for l in open(os.path.join(self.out, 'box.log'), errors='replace'):
                if l.startswith('listening on '):
                    return l.split()[-1]
            return None
        host = wait(listening, 10)
        if not host:
            raise RuntimeError('the fake box did not start (see box.log)')
        return host

    def prepare_app(self, host):
        app = os.path.join(self.work, 'app')
        os.makedirs(os.path.join(app, 'bin'))
        shutil.copy2(os.path.join(BUNDLE, 'bin', 'lumitack-remote'), os.path.join(app, 'bin'))
        shutil.copytree(os.path.join(BUNDLE, 'lib'), os.path.join(app, 'lib'))
        shutil.copytree(os.path.join(BUNDLE, 'share'), os.path.join(app, 'share'))
        write_plist(os.path.join(app, 'share', 'lumitack-remote', 'settings.plist'),
                    [('remoteControlHost', 'string', host)])
        home = os.path.join(self.work, 'home')
        opts = os.path.join(home, '.local', 'share', 'Lumitack')
        os.makedirs(opts, mode=0o700)
        write_plist(os.path.join(opts, 'useroptions'),
                    [('freeboxcode', 'string', CODE), ('version', 'integer', '100')], mode=0o600)
        return os.path.join(app, 'bin', 'lumitack-remote'), home

    def app_environment(self, home):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith('DT_') and k not in ('PY', 'DISPLAY', 'WAYLAND_DISPLAY', 'XAUTHORITY')}
        platform = 'xcb' if self.platform == 'xembed' else self.platform
        shown = {'HOME': '(private, with a remote code)', 'QT_QPA_PLATFORM': platform}
        shown.update(self.desk.app_env())
        for kv in os.environ.get('DT_APP_ENV', '').split():
            k, _, v = kv.partition('=')
            shown[k] = v
        env.update(shown)
        env['HOME'] = home
        # English, whatever the machine's locale: the expectations name the exported entries.
        for k in ('LANGUAGE', 'LC_ALL', 'LC_MESSAGES'):
            env.pop(k, None)
        env['LANG'] = 'C.UTF-8'
        for k, v in shown.items():
            if v.startswith(WORK):
                shown[k] = '(temporary) ' + os.path.basename(v)
        for k in ('XDG_CURRENT_DESKTOP', 'XDG_SESSION_TYPE', 'KDE_FULL_SESSION', 'KDE_SESSION_VERSION'):
            if k in env:
                shown[k] = env[k]
        shown['DBUS_SESSION_BUS_ADDRESS'] = ("(a bus of its own)" if self.platform == 'xembed'
                                             else "(the desktop's private bus)")
        self.res['app_env'] = shown
        return env

    def wait_ready(self, app, item_wait):
        """Waits for the app's item to register (or, on GNOME, for the build's own icon): the item, or
        {'own': icon}, or None."""
        own_icon = getattr(self.desk, 'own_icon', None)
        end = time.time() + item_wait
        while time.time() < end and app.running():
            if self.sni:
                item = item_of(app.proc.pid)
                if item:
                    return item
            if own_icon and time.time() >= app.t0 + OWN_ICON_WAIT_S:
                own = own_icon()
                if own:
                    return {'own': own}
            if not self.sni:
                return {'xembed': True}
            time.sleep(0.1)
        return None

    # -- clicks
    def icon_point(self):
        i = self.desk.icon() if self.desk.live_icon else self.icon
        if not i and not self.res.get('icon_lost'):
            self.res['icon_lost'] = len(self.res['clicks']) + 1
            self.note('click %d: the icon is no longer on the panel: clicking where it was' % self.res['icon_lost'])
        if i and self.icon and i.get('source') != self.icon.get('source'):
            self.note('click %d: the icon is now %s' % (len(self.res['clicks']) + 1, i.get('source')))
        if i:
            self.icon = i
        i = self.icon
        return round(i['x'] + i['w'] / 2), round(i['y'] + i['h'] / 2)

    def spaced(self):
        left = self.last_click + CLICK_GAP_S - time.monotonic()
        if left > 0:
            time.sleep(left)  # see CLICK_GAP_S

    def click(self, x, y, button):
        self.spaced()
        self.desk.click(x, y, button)
        self.last_click = time.monotonic()

    def settled_menu(self):
        """The app's menu once its rectangle has stopped changing (a compositor or a placer may move it
        just after it maps), with the desktop's detail (focus); None when it went away."""
        d = self.desk
        prev = [rect(d.menu())]

        def still():
            r = rect(d.menu())
            same = r is not None and r == prev[0]
            prev[0] = r
            return same or r is None
        wait(still, 1.5, 0.15)
        if not prev[0]:
            return None
        # The keyboard focus can follow the mapping by a moment.
        m = wait(lambda: (lambda m: m if (m is None or m.get('focus')) else None)(d.menu(detail=True)) or None, 1.0,
                 0.1)
        return m or d.menu(detail=True)

    def click_icon(self, button, step, was_open=False):
        d, log = self.desk, self.app.log
        x, y = self.icon_point()
        shows, t0 = log.count('showMenu'), time.time()
        d.before_click(button)
        self.click(x, y, button)
        if was_open:
            m = None
        else:
            wait(lambda: d.menu() or d.host_menu(), OPEN_WAIT_S, 0.1)
            m = self.settled_menu() if d.menu() else None
        shown = log.count('showMenu') > shows
        host = None if m or was_open else d.host_menu()
        rec = {'step': step, 'button': button, 'x': x, 'y': y, 'opened': bool(m), 'menu': rect(m),
               'focus': bool(m and m.get('focus')), 'show_menu': shown,
               'app_active': log.last_active_on_open() if shown else None,
               'menu_offset': [m['x'] - x, m['y'] - y] if m else None,
               'menu_kind': m.get('kind') if m else None, 'host_menu': host,
               't': round(t0 - self.t0, 2), '_t0': t0, '_t1': time.time()}
        if was_open:
            rec['was_open'] = True
        for k in ('input_focus_on_app', 'keyboard_grabbed'):
            if m and k in m:
                rec[k] = m[k]
        self.res['clicks'].append(rec)
        if m:
            what = 'OPENS menu at %d,%d %dx%d (%s, focus %s); %d px from the icon' % (
                m['x'], m['y'], m['w'], m['h'], m.get('kind'), yes(rec['focus']),
                gap(rect(m), rect(self.icon)))
        elif shown and not was_open:
            what = 'showMenu logged, but no menu window seen'
        elif host is not None:
            what = "nothing from the app; the panel's own menu opened (%s)" % (
                ', '.join(host['entries']) if host.get('entries') else '%s items' % host.get('items', '?'))
        else:
            what = 'clicked' if was_open else 'nothing'
        self.say('%-40s -> %s' % ('%s (%s at %d,%d)' % (step, button, x, y), what))
        return rec

    def use_host_menu(self, rec):
        """After a click that showed the host's menu instead of ours: when it lists the app's exported
        entries, a click on the first one ("Open the remote"); else the host's menu is dismissed.
        True when that opened the app's menu."""
        d = self.desk
        rec['host_menu_is_exported'] = self.host_menu_exported(rec)
        if rec['host_menu_is_exported'] and d.click_host_menu_entry(0):
            self.last_click = time.monotonic()
            wait(lambda: d.menu(), OPEN_WAIT_S, 0.1)
            m = self.settled_menu() if d.menu() else None
            rec['entry_opened'] = rect(m)
            self.say('%-40s -> %s' % ('its first entry, %s' % EXPORTED_ENTRIES[0],
                                      'OPENS menu at %d,%d %dx%d' % (m['x'], m['y'], m['w'], m['h']) if m else 'nothing'))
            if m:
                return m
        if d.host_menu():
            d.dismiss_host_menu(*self.outside_point())
            wait(lambda: not d.host_menu(), CLOSE_WAIT_S, 0.1)
        return None

    def host_menu_exported(self, rec):
        """The host's menu that a click showed is the app's exported one: it lists the exported
        entries (GNOME reads them), or (where the host's menu cannot be read) the host asked the
        app's DBusMenu for its layout since the click and the app exports those entries."""
        host = rec['host_menu']
        if host is None:
            return False
        if host.get('entries') is not None:
            return host['entries'][:len(EXPORTED_ENTRIES)] == EXPORTED_ENTRIES
        return bool(self.calls_since(rec['_t0'], ('GetLayout', 'AboutToShow', 'AboutToShowGroup', 'Event'))) and \
            (self.res['exported_entries'] or [])[:len(EXPORTED_ENTRIES)] == EXPORTED_ENTRIES

    def open_menu(self, step, verdict=None):
        """A single left click on the icon, then the fallbacks (the exported menu's first entry, a
        double click). Sets VERDICT from the single click; the open menu, or None."""
        rec = self.click_icon('left', step)
        if verdict:
            self.v[verdict] = rec['opened']
        if rec['host_menu'] is not None:
            m = self.use_host_menu(rec)
            if self.v['single_click_shows_exported_menu'] is None:
                self.v['single_click_shows_exported_menu'] = rec['host_menu_is_exported']
            if self.v['exported_first_entry_opens_panel'] is None and rec.get('host_menu_is_exported'):
                self.v['exported_first_entry_opens_panel'] = bool(m)
            if m:
                self.res['opened_by'] = self.res['opened_by'] or 'the exported menu\'s first entry'
                if not self.res['first_open']:
                    # Where it opens is judged from the click on the icon that showed the host's menu.
                    self.res['first_open'] = dict(rec, menu=rect(m), focus=bool(m.get('focus')))
                return m
        elif self.v['single_click_shows_exported_menu'] is None and not rec['opened']:
            self.v['single_click_shows_exported_menu'] = False
        if rec['opened']:
            self.res['opened_by'] = self.res['opened_by'] or 'a single left click'
            if not self.res['first_open']:
                self.res['first_open'] = rec
            return self.desk.menu()
        self.ensure_closed()
        rec = self.click_icon('left-double', step + ', double click')
        if rec['opened']:
            self.res['opened_by'] = self.res['opened_by'] or 'a double click'
            if not self.res['first_open']:
                self.res['first_open'] = rec
            return self.desk.menu()
        if rec['host_menu'] is not None:
            self.use_host_menu(rec)
        return None

    def outside_point(self):
        w, h = self.res['screen'] or (1280, 800)
        m = rect(self.desk.menu())
        for fx, fy in ((0.7, 0.8), (0.25, 0.75), (0.7, 0.4), (0.25, 0.4)):
            x, y = int(w * fx), int(h * fy)
            if not inside(m, x, y, 20) and not inside(self.res['panel_rect'], x, y, 20):
                return x, y
        return int(w * 0.5), int(h * 0.5)

    def closes(self, action):
        """Does ACTION close the open menu: menuDidClose logged, no menu left, and none back within QUIET_S."""
        d, log = self.desk, self.app.log
        c0, s0 = log.closed(), log.count('showMenu')
        action()
        gone = wait(lambda: log.closed() > c0 and not d.menu(), CLOSE_WAIT_S, 0.1)
        if gone:
            back = wait(lambda: log.count('showMenu') > s0 or d.menu(), QUIET_S, 0.1)
            if back:
                self.note('the menu closed and opened again')
                return False
        return bool(gone)

    def keyboard_test(self):
        d, log = self.desk, self.app.log
        t0 = log.count('controlTextDidChange')
        d.type_text('fr')
        typed = wait(lambda: log.count('controlTextDidChange') > t0, TYPE_WAIT_S)
        self.res['typing_changes'] = log.count('controlTextDidChange') - t0
        self.v['typing_reaches_field'] = bool(typed)
        m = self.settled_menu() if d.menu() else None
        self.res['menu_after_typing'] = rect(m)
        self.shot('typed')
        self.say('%-40s -> controlTextDidChange x%d; menu now %s' % (
            'typing "fr"', self.res['typing_changes'], rect(m) or 'closed'))
        if not m:
            self.note('the menu closed while typing: Escape not tested')
            return
        self.v['escape_closes'] = self.closes(lambda: d.key('Escape'))
        self.say('%-40s -> %s' % ('Escape', 'closes' if self.v['escape_closes'] else 'menu stays open'))

    def ensure_closed(self):
        d, log = self.desk, self.app.log
        if d.host_menu():
            d.dismiss_host_menu(*self.outside_point())
            wait(lambda: not d.host_menu(), CLOSE_WAIT_S, 0.1)
        if not d.menu():
            return
        d.key('Escape')
        if wait(lambda: not d.menu(), CLOSE_WAIT_S, 0.1):
            return
        m = d.menu()
        if m:
            c0 = log.closed()
            self.click(m['x'] + 40, m['y'] + m['h'] - 34, 'left')  # the Options row
            wait(lambda: log.closed() > c0, 3.0)
            if wait(lambda: d.close_options(), 5.0, 0.2):
                self.note('click %d: menu closed through its Options row' % len(self.res['clicks']))
        if not wait(lambda: not d.menu(), CLOSE_WAIT_S, 0.1):
            self.note('click %d: could not close the menu' % len(self.res['clicks']))

    def judge_placement(self, rec):
        v, r = self.v, self.res
        m = rec['menu']
        near = min(gap(m, rect(self.icon)), gap(m, [rec['x'], rec['y'], 0, 0]))
        v['menu_near_icon'] = near <= NEAR_PX
        v['menu_on_screen'] = within(m, r['screen'])
        v['menu_off_panel'] = not (r['panel_rect'] and overlaps(m, r['panel_rect']))
        v['menu_has_keyboard'] = rec['focus']
        r['first_open_gap'] = near

    def scenario(self):
        d, r, v = self.desk, self.res, self.v
        r['screen'] = d.screen()
        r['panel_rect'] = wait(d.panel_rect, ICON_WAIT_S, 0.3)
        icon = wait(d.icon, ICON_WAIT_S, 0.3)
        r['panel_rect'] = d.panel_rect() or r['panel_rect']
        r['icon_shown'] = v['icon_shown'] = icon is not None
        r['icon_rect'] = rect(icon)
        r['icon_source'] = icon.get('source') if icon else None
        self.say('icon shown: %s %s%s; screen %s; panel %s' % (
            yes(r['icon_shown']), rect(icon) or '', ' (%s)' % r['icon_source'] if r['icon_source'] else '',
            r['screen'], r['panel_rect']))
        self.shot('bar')
        if not icon:
            return False
        self.icon = icon
        d.settle(r['item_menu_path'])
        # 1. the first click, the keyboard
        m = self.open_menu('first click', 'first_click_opens')
        if m:
            self.shot('open')
            self.keyboard_test()
        if r['first_open']:
            self.judge_placement(r['first_open'])
            if r['menu_after_typing'] and v['menu_on_screen']:
                v['menu_on_screen'] = within(r['menu_after_typing'], r['screen'])
        self.ensure_closed()
        # 2. the second click, a click outside
        if self.open_menu('second click', 'second_click_opens'):
            p = self.outside_point()
            r['outside_click_at'] = list(p)
            v['outside_click_closes'] = self.closes(lambda: self.click(p[0], p[1], 'left'))
            self.say('%-40s -> %s' % ('click on the desktop at %d,%d' % p,
                                      'closes' if v['outside_click_closes'] else 'menu stays open'))
        self.ensure_closed()
        # 3. the third click, a click on the icon
        if self.open_menu('third click', 'third_click_opens'):
            v['icon_click_closes'] = self.closes(
                lambda: self.click_icon('left', 'click on the icon while open', was_open=True))
            self.say('%-40s -> %s' % ('click on the icon while open',
                                      'closes' if v['icon_click_closes'] else 'menu stays open'))
        self.ensure_closed()
        # 4. the other buttons
        rec = self.click_icon('left-double', 'one double click')
        v['double_click_opens_at_click'] = bool(rec['opened'] and gap(rec['menu'], [rec['x'], rec['y'], 0, 0]) <= NEAR_PX)
        self.ensure_closed()
        rec = self.click_icon('right', 'one right click')
        self.shot('right-click')
        host = rec['host_menu']
        if rec['opened'] or rec['show_menu']:
            r['right_click'] = 'own-menu'
        elif host is not None:
            exported = self.host_menu_exported(rec)
            r['right_click'] = 'app-menu' if exported else 'host-menu'
            r['right_click_entries'] = host.get('entries') or (r['exported_entries'] if exported else None)
        else:
            r['right_click'] = 'nothing'
        v['right_click_exported_menu'] = r['right_click'] == 'app-menu'
        self.ensure_closed()
        self.click_icon('middle', 'one middle click')
        self.ensure_closed()
        r.update(d.extra())
        return True

    def calls_since(self, t0, methods):
        """The DBusMenu calls of METHODS the app received since T0 (dbus-monitor's record so far)."""
        if not self.app.item:
            return []
        calls = parse_monitor(os.path.join(self.out, 'sni-calls.txt'), item_names(self.app.item), self.t0)
        return [c for c in calls if c['t'] >= t0 - self.t0 - 0.05 and c['method'] in methods
                and c['interface'] == 'com.canonical.dbusmenu']

    def take_item(self, item):
        self.app.item = item
        menu = item_property(item, 'Menu')
        self.res.update(registered=True, item=item['entry'], item_menu_path=menu,
                        exported_entries=exported_entries(item, menu))
        self.v['item_registered'] = True
        self.v['exported_menu_entries'] = (self.res['exported_entries'] or [])[:3] == EXPORTED_ENTRIES

    # -- step 5: a tray host that starts after the app
    def late_host(self, binary, env):
        d, r, v = self.desk, self.res, self.v
        late = r['late_host'] = {'host_stopped': False, 'registered': None, 'icon': None, 'opened': None}
        if not d.stop_host():
            self.note('the tray host could not be stopped: not tested')
            return
        late['host_stopped'] = True
        self.say('%-40s -> %s' % ('tray host stopped', 'done'))
        d.host_stopped()
        d.set_item(None)
        self.app = App(self, 'app-late.log')
        self.app.start(binary, env)
        # Up once it is on its bus (every start of Qt's tray looks there first).
        if self.platform != 'xembed' and not wait(lambda: connections_of(self.app.proc.pid), 10, 0.1):
            self.note('late host: the app did not connect to the bus within 10 s')
        if not d.start_host() or not wait(d.host_ready, HOST_WAIT_S, 0.2):
            self.note('the tray host could not be started again: not tested')
            return
        # The icon shows through the item once it registers with the new watcher, or through the
        # host's XEmbed tray (Xfce, trayer) if the app docks there instead.
        end = time.time() + LATE_ICON_WAIT_S
        icon = None
        while time.time() < end and self.app.running():
            if self.sni and not self.app.item:
                item = item_of(self.app.proc.pid)
                if item:
                    self.app.item = item
                    late['item'] = item['entry']
                    d.set_item(item)
            icon = d.icon()
            if icon:
                break
            time.sleep(0.3)
        if self.sni:
            late['registered'] = self.app.item is not None
        late['icon'] = rect(icon)
        v['late_host_shows_icon'] = icon is not None
        self.say('%-40s -> %s' % ('tray host started after the app', 'icon shown at %s%s' % (
            rect(icon), '' if self.app.item or not self.sni else ' (no item registered)') if icon
            else 'no icon within %d s' % LATE_ICON_WAIT_S))
        self.shot('late-host')
        if icon:
            self.icon = icon
            self.last_click = 0.0
            d.settle(item_property(self.app.item, 'Menu') if self.app.item else None)
            m = self.open_menu('click on the late icon')
            late['opened'] = rect(m)
            v['late_host_click_opens'] = bool(m)
            self.ensure_closed()

    def run(self):
        r = self.res
        mon = None
        self.box = None
        try:
            r.update(getattr(self.desk, 'facts', dict)())
            host = self.start_box()
            binary, home = self.prepare_app(host)
            env = self.app_environment(home)
            mon = subprocess.Popen(['dbus-monitor', '--session',
                                    "type='method_call',interface='org.kde.StatusNotifierItem'",
                                    "type='method_call',interface='com.canonical.dbusmenu'"],
                                   stdout=open(os.path.join(self.out, 'sni-calls.txt'), 'w'),
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            # dbus-monitor is listening once it holds a connection of its own on the bus.
            wait(lambda: connections_of(mon.pid), 5, 0.05)
            self.app = App(self, 'app.log')
            self.app.start(binary, env)
            self.t0 = self.app.t0
            ready = self.wait_ready(self.app, ITEM_WAIT_S)
            if ready and 'entry' in ready:
                r['register_ms'] = int((time.time() - self.t0) * 1000)
                self.take_item(ready)
                self.say('item %s registered %d ms after the app started; its Menu property: %s; exported entries: %s'
                         % (ready['entry'], r['register_ms'], r['item_menu_path'], r['exported_entries']))
            elif ready and 'own' in ready:
                self.v['item_registered'] = False
                self.say("no item registered with the watcher within %d s; the build's own icon is shown (%s): "
                         'going on without an item' % (OWN_ICON_WAIT_S, ready['own'].get('source')))
            elif ready:
                self.say('no StatusNotifierWatcher for the app: its icon docks through XEmbed')
            else:
                self.v['item_registered'] = False
                self.say('the item did not register with the watcher within %d s (app %s)' % (
                    ITEM_WAIT_S, 'running' if self.app.running() else 'exited with %s' % self.app.proc.returncode))
                return False
            self.desk.begin()
            self.desk.set_item(self.app.item)
            try:
                shown = self.scenario()
                first = self.app
                code = first.stop()
                if code not in (0, -15):
                    self.note('the app ended with %s' % code)
                self.main_calls = self.finish_calls(first)
                if shown:
                    self.late_host(binary, env)
            finally:
                self.desk.end()
            return True
        except Exception:
            self.note('test error: ' + traceback.format_exc().strip().splitlines()[-1])
            traceback.print_exc()
            return False
        finally:
            if self.app:
                self.app.stop()
            if self.box and self.box.poll() is None:
                self.box.terminate()
                self.box.wait()
            if mon:
                mon.terminate()
                mon.wait()
            self.finish()

    def finish_calls(self, app):
        return parse_monitor(os.path.join(self.out, 'sni-calls.txt'), item_names(app.item), self.t0) if app.item else None

    def finish(self):
        r = self.res
        calls = getattr(self, 'main_calls', None)
        if calls is None and self.app and self.app.item and self.app.log.path.endswith('app.log'):
            calls = self.finish_calls(self.app)
        r['sni_calls'] = calls
        # A click's calls: from just before it to just after its check, and before the next click.
        starts = [c['_t0'] for c in r['clicks'][1:]] + [float('inf')]
        for c, next_t0 in zip(r['clicks'], starts):
            lo, hi = c.pop('_t0') - self.t0 - 0.05, min(c.pop('_t1') + 0.05, next_t0) - self.t0
            c['calls'] = None if calls is None else [
                call_text(s) for s in calls if lo <= s['t'] <= hi and s['method'] != 'ProvideXdgActivationToken']
        if r['first_open']:
            r['first_open'] = {k: r['first_open'][k] for k in ('step', 'button', 'x', 'y', 'menu', 'focus')}
        self.say(' '.join('%s=%s' % (k, yes(self.v[k])) for k, _ in VERDICTS))
        counts = {}
        for s in calls or []:
            k = call_text(s) if s['method'] != 'ProvideXdgActivationToken' else s['method']
            counts[k] = counts.get(k, 0) + 1
        self.say('calls on the item: ' + (', '.join('%d x %s' % (n, k) for k, n in counts.items()) or 'none')
                 if calls is not None else 'calls on the item: no item')
        save(self.name, r)


def save(name, res):
    path = os.path.join(OUT, 'results.json')
    try:
        with open(path) as f:
            runs = json.load(f)
    except (FileNotFoundError, ValueError):
        runs = {}
    runs[name] = res
    with open(path + '.new', 'w') as f:
        json.dump(runs, f, indent=1, ensure_ascii=False)
        f.write('\n')
    os.replace(path + '.new', path)


def main(argv):
    if len(argv) >= 4 and argv[1] == 'run':
        sys.path.insert(0, HERE)
        failed = 0
        for platform in argv[4:]:
            run = Run(argv[2], argv[3], platform)
            ok = run.run()
            failed += not ok or any(n.startswith('test error') for n in run.res['notes'])
        return 1 if failed else 0
    if len(argv) >= 5 and argv[1] == 'skip':
        for platform in argv[4:]:
            name = '%s-%s' % (argv[2], platform)
            save(name, {'run': name, 'platform': platform, 'skipped': argv[3], 'notes': [argv[3]],
                        'verdicts': {k: None for k, _ in VERDICTS}})
            say('%s: not run: %s' % (name, argv[3]))
        return 0
    raise SystemExit(__doc__)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
