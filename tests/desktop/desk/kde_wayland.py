"""KDE Plasma on Wayland (kwin_wayland --virtual with Xwayland, plasmashell as a Wayland client).
Input: kfake (an org_kde_kwin_fake_input client, built by lib.sh), one pointer and keyboard for the
whole run; windows: KWin's scripting API (every window KWin manages, Wayland and X11) and, for the
app under Xwayland, xdotool + xwininfo (an override-redirect menu is not managed by KWin);
screenshots: KWin's ScreenShot2 (kwin.py).
env: WAYLAND_DISPLAY, DT_X_DISPLAY (KWin's Xwayland), DT_KWIN_LOG, DT_DESKTOP (versions).

The panel is a Wayland surface of plasmashell (a dock window in KWin's list) and the tray draws its
items inside it: the icon is found in a screenshot of the panel by its red mark, as on X11, once,
before any menu opens, with the pointer away from the panel."""
import os
import subprocess

from desk import base, kwin, x11

APP_CLASSES = ('lumitack-remote', 'com.lumitack.remote')
BUTTONS = {'left': 1, 'left-double': 1, 'right': 3, 'middle': 2}
KEYS = dict({'Escape': 1, 'BackSpace': 14, 'Return': 28, 'Up': 103, 'Down': 108, 'space': 57},
            **{c: k for c, k in zip('qwertyuiop', range(16, 26))},
            **{c: k for c, k in zip('asdfghjkl', range(30, 39))},
            **{c: k for c, k in zip('zxcvbnm', range(44, 51))})  # evdev key codes


class Desk(base.Desk):
    def __init__(self, platform, run):
        super().__init__(platform, run)
        self.xd = os.environ['DT_X_DISPLAY']
        self.kw = kwin.KWin(run.work, os.environ['DT_KWIN_LOG'])
        self.fk = None
        self.baseline = set()
        self._screen = self._panel = None

    def info(self):
        return os.environ.get('DT_DESKTOP', 'KDE Plasma on Wayland') + (
            ', app under Xwayland' if self.platform == 'xcb' else ', app as a Wayland client')

    def app_env(self):
        return {'DISPLAY': self.xd, 'WAYLAND_DISPLAY': os.environ['WAYLAND_DISPLAY']}

    def _popups(self):
        # Windows of others than the app, other than desktops, panels, tooltips and notifications
        # (plasmashell's menus; their class is not always plasmashell's).
        return {w['id'] for w in self.kw.windows()
                if w['cls'].lower() not in APP_CLASSES and w['name'] not in APP_CLASSES and not (
                    w['desktopWindow'] or w['dock'] or w['tooltip'] or w['osd'] or w['notification'])}

    def begin(self):
        fk = os.path.join(os.environ['DT_WORK'], 't', 'input', 'kfake')
        self.fk = subprocess.Popen([fk], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.fk.stdout.readline().strip() != 'ready':
            raise RuntimeError('kfake did not start')
        self._away()

    def _away(self):
        # A hovered icon is drawn lighter: the pointer stays off the panel while the icon is looked for.
        w, h = self._screen or self.screen()
        self._cmd('move %d %d' % (w // 2, h // 3))

    def before_click(self, button):
        self.baseline = self._popups()

    def host_stopped(self):
        self._panel = None
        self._away()

    def end(self):
        if self.fk and self.fk.poll() is None:
            self.fk.stdin.close()
            try:
                self.fk.wait(5)
            except subprocess.TimeoutExpired:
                self.fk.kill()
                self.fk.wait()

    def _cmd(self, c):
        self.fk.stdin.write(c + '\n')
        self.fk.stdin.flush()
        if self.fk.stdout.readline().strip() != 'ok':
            raise RuntimeError('kfake: no answer to ' + c)

    def screen(self):
        self._screen = self.kw.js('out([workspace.virtualScreenSize.width, workspace.virtualScreenSize.height]);')
        return self._screen

    def panel_rect(self):
        sw = (self._screen or self.screen())[0]
        for w in self.kw.windows():
            if w['cls'] == 'org.kde.plasmashell' and w['dock'] and w['w'] == sw and w['h'] < 100:
                self._panel = [w['x'], w['y'], w['w'], w['h']]
                return self._panel
        return None

    def icon(self):
        if not self._panel and not self.panel_rect():
            return None
        png = os.path.join(self.run.work, 'probe.png')
        self.kw.screenshot(png, cursor=False)
        box = x11.icon_box(png, self._panel)
        if not box:
            # Plasma can keep the icon hovered (drawn lighter, its tooltip up) from the pass before
            # until the pointer moves again: move it between two points off the panel.
            self._nudges = getattr(self, '_nudges', 0) + 1
            w, h = self._screen or self.screen()
            self._cmd('move %d %d' % ((w // 2, h // 3) if self._nudges % 2 == 0 else (w // 3, h // 2)))
        return box

    def click(self, px, py, button):
        self._cmd('move %d %d' % (px, py))
        self._cmd('click %d' % BUTTONS[button])
        if button == 'left-double':
            self._cmd('click 1')

    def key(self, name):
        self._cmd('key %d' % KEYS[name])

    def type_text(self, text):
        for c in text:
            self.key(c)

    def _app_windows(self):
        return [w for w in self.kw.windows() if w['cls'].lower() in APP_CLASSES or w['name'] in APP_CLASSES]

    def menu(self, detail=False):
        if self.platform == 'xcb':
            m = x11.app_menu(self.xd, detail)
            if m:
                m['kind'] += ' (Xwayland)'
            if m or not detail:
                return m
        for w in self._app_windows():
            if w['caption'] != base.OPTIONS_TITLE and w['h'] > 64 and w['w'] > 100:
                kind = 'Wayland ' + ('popup' if w['popup'] else 'menu' if w['menu'] else 'window')
                return {'x': w['x'], 'y': w['y'], 'w': w['w'], 'h': w['h'], 'focus': bool(w['active']),
                        'kind': kind + (', active' if w['active'] else '')}
        return None

    def close_options(self):
        # KWin manages the Options window on either platform: asked to close until none is left.
        return self.kw.close(base.OPTIONS_TITLE) == 0

    def host_menu(self):
        # A popup of Plasma's own that was not there before the click (tooltips do not count).
        new = self._popups() - self.baseline
        return {'items': None, 'windows': len(new)} if new else None

    def shot(self, path):
        self.kw.screenshot(path)

    def extra(self):
        if self.platform != 'xcb':
            return {}
        # Where the X11 pointer is as Xwayland knows it (what QCursor::pos() answers under xcb).
        out = x11.run(self.xd, 'xdotool', 'getmouselocation', '--shell')
        v = dict(l.split('=', 1) for l in out.split() if '=' in l)
        return {'xwayland_pointer': [int(v['X']), int(v['Y'])]} if 'X' in v else {}
