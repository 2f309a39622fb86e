"""GNOME Shell (started with --unsafe-mode), over the private D-Bus bus:
  - geometry and state through org.gnome.Shell.Eval (the top bar, the indicator, the windows, the
    indicator's own menu, the extensions' states);
  - screenshots through org.gnome.Shell.Screenshot (cursor included);
  - real pointer and keyboard input through org.gnome.Mutter.RemoteDesktop: one remote-desktop
    session (one virtual pointer and keyboard) for the whole run;
  - the tray host is the AppIndicator extension (and the build's own extensions): stopped and
    started again by disabling and enabling them.
env: DT_X_DISPLAY, DT_XAUTHORITY (the shell's Xwayland), DT_WAYLAND_DISPLAY, DT_DESKTOP (versions),
     DT_GNOME_OWN_UUIDS (the build's own extensions, enabled), DT_GNOME_LEFT_OUT (left out).

The icon clicked: the build's own panel button when one shows (a visible entry of
Main.panel.statusArea whose role contains OWN_ROLE in any case, and is not one of AppIndicator's
"appindicator-..." roles), else the AppIndicator extension's indicator of the app's item.

Snags met and handled here:
  - absolute pointer motion needs a screencast stream; relative motion does not: step until there;
  - the first keysym of a new remote-desktop session was lost: a harmless Shift is spent first;
  - a new virtual keyboard makes the focused client see its keyboard leave and come back: one
    session serves the whole run;
  - while a remote-desktop session runs, the shell adds an indicator to the top bar, which moves the
    others: the icon is looked up after the session started, and again before each click.
"""
import json
import os
import subprocess
import time

import dbus

import driver
from desk import base

APP_CLASSES = ('lumitack-remote', 'com.lumitack.Remote')
APPINDICATOR = 'ubuntu-appindicators@ubuntu.com'
BTN = {1: 0x110, 2: 0x112, 3: 0x111}  # evdev BTN_LEFT, BTN_MIDDLE, BTN_RIGHT
KEYSYMS = {'Return': 0xff0d, 'Escape': 0xff1b, 'Down': 0xff54, 'Up': 0xff52, 'BackSpace': 0xff08, 'Shift': 0xffe1}
CLICKS = {'left': (1, 1), 'left-double': (1, 2), 'right': (3, 1), 'middle': (2, 1)}
OWN_ROLE = 'lumitack'  # in the role under which the build's own extension adds its panel button


class Shell:
    def __init__(self):
        self.bus = dbus.SessionBus()

    def eval(self, js):
        shell = self.bus.get_object('org.gnome.Shell', '/org/gnome/Shell')
        ok, res = shell.Eval(js, dbus_interface='org.gnome.Shell')
        if not ok:
            raise RuntimeError('Shell.Eval failed: ' + str(res))
        # Eval answers with the JSON of the value; the snippets here return JSON.stringify(...) strings.
        try:
            v = json.loads(str(res))
        except ValueError:
            return str(res)
        return json.loads(v) if isinstance(v, str) and v[:1] in '[{' else v

    def pointer(self):
        return self.eval('let [x, y] = global.get_pointer(); JSON.stringify([x, y])')

    def indicators(self):
        """Every entry of the top bar's status area: its role (key), rectangle, visible."""
        return self.eval('''
          const Main = imports.ui.main;
          let out = [];
          for (let [k, a] of Object.entries(Main.panel.statusArea)) {
            if (!a) continue;
            let [x, y] = a.get_transformed_position(); let [w, h] = a.get_transformed_size();
            out.push({key: k, x, y, w, h, visible: a.visible && a.is_mapped()});
          }
          JSON.stringify(out)''')

    def extensions(self, uuids=None):
        """uuid -> state, of the extensions UUIDS or else of every enabled one: 'enabled', 'disabled',
        'error: MESSAGE', 'out_of_date', 'initialized', ... or 'not found' (the shell has no such one)."""
        return self.eval('''
          const ES = imports.misc.extensionUtils.ExtensionState, m = imports.ui.main.extensionManager;
          let out = {};
          for (let u of %s ?? global.settings.get_strv('enabled-extensions')) {
            let e = m.lookup(u), s = e && Object.keys(ES).find(k => ES[k] === e.state);
            out[u] = !e ? 'not found' : (s ? s.toLowerCase() : String(e.state)) +
              (e.state === ES.ERROR && e.error ? ': ' + e.error : '');
          }
          JSON.stringify(out)''' % json.dumps(uuids or None))

    def set_enabled(self, uuids, on):
        """Disables or enables the extensions UUIDS, as the Extensions app does."""
        return self.eval('''
          const m = imports.ui.main.extensionManager;
          for (let u of %s) m.%s(u);
          "ok"''' % (json.dumps(uuids), 'enableExtension' if on else 'disableExtension'))

    def windows(self):
        return self.eval('''
          JSON.stringify(global.get_window_actors().map(a => { let w = a.meta_window; let r = w.get_frame_rect();
            return {cls: w.get_wm_class(), title: w.get_title(), type: w.get_window_type(),
                    client: w.get_client_type() == 0 ? 'wayland' : 'x11', pid: w.get_pid(),
                    x: r.x, y: r.y, w: r.width, h: r.height, focus: w.has_focus(), shown: a.visible}; }))''')

    def screenshot(self, path):
        sc = self.bus.get_object('org.gnome.Shell.Screenshot', '/org/gnome/Shell/Screenshot')
        sc.Screenshot(True, False, path, dbus_interface='org.gnome.Shell.Screenshot')


class RemoteDesktop:
    def __init__(self, shell):
        self.shell = shell
        bus = shell.bus
        rd = bus.get_object('org.gnome.Mutter.RemoteDesktop', '/org/gnome/Mutter/RemoteDesktop')
        path = rd.CreateSession(dbus_interface='org.gnome.Mutter.RemoteDesktop')
        self.s = dbus.Interface(bus.get_object('org.gnome.Mutter.RemoteDesktop', path),
                                'org.gnome.Mutter.RemoteDesktop.Session')
        self.s.Start()
        # WORKAROUND: the first keysym of a new remote-desktop session is lost: a Shift is spent on it.
        time.sleep(0.2)
        self.keysym(KEYSYMS['Shift'], True)
        self.keysym(KEYSYMS['Shift'], False)
        time.sleep(0.2)

    def move_to(self, x, y):
        for _ in range(20):
            px, py = self.shell.pointer()
            dx, dy = x - px, y - py
            if abs(dx) < 0.5 and abs(dy) < 0.5:
                return
            self.s.NotifyPointerMotionRelative(float(dx), float(dy))
            driver.wait(lambda: self.shell.pointer() != [px, py], 0.5, 0.02)
        raise RuntimeError('pointer did not reach %s,%s (at %s)' % (x, y, self.shell.pointer()))

    def button(self, b, down):
        self.s.NotifyPointerButton(dbus.Int32(BTN[b]), dbus.Boolean(down))

    def keysym(self, sym, down):
        self.s.NotifyKeyboardKeysym(dbus.UInt32(sym), dbus.Boolean(down))

    def tap(self, sym):
        self.keysym(sym, True)
        time.sleep(0.02)  # a key held for a moment, as a person's is
        self.keysym(sym, False)
        time.sleep(0.06)

    def stop(self):
        self.s.Stop()


class Desk(base.Desk):
    live_icon = True  # the actor's geometry is exact and cheap: looked up before every click

    def __init__(self, platform, run):
        super().__init__(platform, run)
        self.shell = Shell()
        self.rd = None
        self.key_parts = []  # in the role of AppIndicator's indicator for the app's item, once known
        self.icon_key = None  # the role of the icon last found
        self.own = os.environ.get('DT_GNOME_OWN_UUIDS', '').split()

    def info(self):
        return os.environ.get('DT_DESKTOP', 'GNOME Shell') + (
            ', app under Xwayland' if self.platform == 'xcb' else ', app as a Wayland client')

    def app_env(self):
        return {'DISPLAY': os.environ['DT_X_DISPLAY'], 'XAUTHORITY': os.environ['DT_XAUTHORITY'],
                'WAYLAND_DISPLAY': os.environ['DT_WAYLAND_DISPLAY']}

    def facts(self):
        # Every extension enabled, and the build's own ones left out.
        ext = self.shell.extensions()
        for uuid in os.environ.get('DT_GNOME_LEFT_OUT', '').split():
            ext[uuid] = 'left out'
        return {'gnome_extensions': ext}

    def begin(self):
        self.rd = RemoteDesktop(self.shell)

    def set_item(self, item):
        # AppIndicator names its indicator after the bus name the item registered with (a unique
        # name, or a well-known one such as org.kde.StatusNotifierItem-PID-1) and its path; no item,
        # no indicator.
        self.key_parts = ['appindicator-' + n for n in {item['unique'], item['service']}] if item else []

    def end(self):
        if self.rd:
            self.rd.stop()
            self.rd = None

    def stop_host(self):
        self.shell.set_enabled(self.own + [APPINDICATOR], False)
        return bool(driver.wait(lambda: 'org.kde.StatusNotifierWatcher' not in self._names() and not self.own_icon(),
                                10, 0.1))

    def start_host(self):
        self.shell.set_enabled([APPINDICATOR] + self.own, True)
        return True

    def host_ready(self):
        return 'org.kde.StatusNotifierWatcher' in self._names() or (self.own and self.own_icon())

    def _names(self):
        return self.shell.bus.list_names()

    def screen(self):
        return self.shell.eval('JSON.stringify([global.screen_width, global.screen_height])')

    def panel_rect(self):
        return self.shell.eval('''const p = imports.ui.main.panel; let [x, y] = p.get_transformed_position();
            let [w, h] = p.get_transformed_size(); JSON.stringify([x, y, w, h])''')

    @staticmethod
    def _own(shown):
        v = [a for a in shown if OWN_ROLE in a['key'].lower() and not a['key'].startswith('appindicator-')]
        return dict(v[0], source='own-extension:' + v[0]['key']) if v else None

    def own_icon(self):
        return self._own([a for a in self.shell.indicators() if a['visible']])

    def icon(self):
        shown = [a for a in self.shell.indicators() if a['visible']]
        i = self._own(shown)
        if not i and self.key_parts:
            v = [a for a in shown if any(p in a['key'] for p in self.key_parts)]
            i = dict(v[0], source='appindicator') if v else None
        if i:
            self.icon_key = i['key']
        return i

    def click(self, x, y, button):
        b, n = CLICKS[button]
        self.rd.move_to(x, y)
        for _ in range(n):
            self.rd.button(b, True)
            time.sleep(0.03)  # a button held for a moment, as a person's is
            self.rd.button(b, False)
            time.sleep(0.08)

    def key(self, name):
        self.rd.tap(KEYSYMS[name])

    def type_text(self, text):
        for c in text:
            self.rd.tap(ord(c))

    def menu(self, detail=False):
        pid = self.run.app.proc.pid if self.run.app and self.run.app.proc else None
        for w in self.shell.windows():
            if not (w['cls'] in APP_CLASSES or (pid and w['pid'] == pid)):
                continue
            if w['title'] != base.OPTIONS_TITLE and w['shown'] and w['h'] > 64 and w['w'] > 100:
                kind = ('X11 window, type %d' if w['client'] == 'x11' else 'Wayland window, type %d') % w['type']
                return {'x': w['x'], 'y': w['y'], 'w': w['w'], 'h': w['h'], 'focus': w['focus'], 'kind': kind}
        return None

    def close_options(self):
        left = self.shell.eval('''let ws = global.get_window_actors().map(a => a.meta_window)
            .filter(w => w.get_title() == %s); ws.forEach(w => w.delete(global.get_current_time())); ws.length'''
                               % json.dumps(base.OPTIONS_TITLE))
        return left == 0

    def _indicator_js(self):
        # The panel button of the icon clicked: AppIndicator's indicator or the build's own button.
        return 'let a = imports.ui.main.panel.statusArea[%s];' % json.dumps(self.icon_key)

    def host_menu(self):
        v = self.shell.eval(self._indicator_js() + '''
            let items = a && a.menu && a.menu.isOpen ? a.menu._getMenuItems().filter(i => i.label && i.label.text && i.visible) : null;
            JSON.stringify(items ? {items: items.length, entries: items.map(i => i.label.text)} : null)''')
        return v if isinstance(v, dict) else None

    def click_host_menu_entry(self, index):
        at = self.shell.eval(self._indicator_js() + '''
            let items = a && a.menu && a.menu.isOpen ? a.menu._getMenuItems().filter(i => i.label && i.label.text && i.visible) : [];
            let i = items[%d]; let p = i ? i.get_transformed_position() : null, s = i ? i.get_transformed_size() : null;
            JSON.stringify(i ? [p[0] + s[0] / 2, p[1] + s[1] / 2] : null)''' % index)
        if not isinstance(at, list):
            return False
        self.click(round(at[0]), round(at[1]), 'left')
        return True

    def settle(self, menu_path):
        # AppIndicator reads the item's exported menu after showing its icon, and a press shows that
        # menu only once it has entries (numMenuItems): a click before that is taken for an
        # activation. A person clicks later: wait, for an item that exports a menu, until they are in.
        if not menu_path or menu_path == '/NO_DBUSMENU' or not self.icon_key:
            return
        js = self._indicator_js() + (
            '!!(a && a.menu && a.menu.numMenuItems > 0)')
        if not driver.wait(lambda: self.shell.eval(js) is True, 5.0, 0.1):
            self.run.note('AppIndicator did not read the exported menu within 5 s')

    def dismiss_host_menu(self, x, y):
        self.shell.eval(self._indicator_js() + 'if (a && a.menu) a.menu.close(); "ok"')

    def shot(self, path):
        self.shell.screenshot(path)

    def extra(self):
        if self.platform != 'xcb':
            return {}
        # Where the X11 pointer is as Xwayland knows it (what QCursor::pos() answers under xcb).
        env = dict(os.environ, DISPLAY=os.environ['DT_X_DISPLAY'], XAUTHORITY=os.environ['DT_XAUTHORITY'])
        out = subprocess.run(['xdotool', 'getmouselocation', '--shell'], capture_output=True, text=True,
                             env=env).stdout
        v = dict(l.split('=', 1) for l in out.split() if '=' in l)
        return {'xwayland_pointer': [int(v['X']), int(v['Y'])]} if 'X' in v else {}
