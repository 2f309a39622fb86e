"""X11 look-ups (the X servers of Xvfb sessions, and Xwayland): the app's windows with xdotool and
xwininfo, the input focus, a polite close (WM_DELETE_WINDOW through libX11 with ctypes: xdotool
3.2016 has no windowclose, and windowkill would end the app), a probe of the keyboard grab, new menu
windows of the tray host, the icon found in a screenshot by its red mark; and Desk, the desktops on
an X server of their own (Xvfb), driven with xdotool (XTEST)."""
import ctypes
import ctypes.util
import os
import re
import subprocess

import driver
from desk import base

APP_CLASS = '^%s$' % base.APP_CLASS
CLICKS = {'left': ('1', 1), 'left-double': ('1', 2), 'right': ('3', 1), 'middle': ('2', 1)}


def run(display, *cmd):
    env = dict(os.environ, DISPLAY=display)
    return subprocess.run(list(cmd), capture_output=True, text=True, env=env, timeout=20).stdout


def search(display, *args):
    return [int(w) for w in run(display, 'xdotool', 'search', *args).split() if w.isdigit()]


def geometry(display, wid):
    t = run(display, 'xwininfo', '-id', str(wid))
    g = {}
    for key, pat in (('x', r'Absolute upper-left X:\s+(-?\d+)'), ('y', r'Absolute upper-left Y:\s+(-?\d+)'),
                     ('w', r'Width:\s+(\d+)'), ('h', r'Height:\s+(\d+)')):
        m = re.search(pat, t)
        if not m:
            return None
        g[key] = int(m.group(1))
    g['viewable'] = 'Map State: IsViewable' in t
    g['override_redirect'] = 'Override Redirect State: yes' in t
    m = re.search(r'^xwininfo: Window id: \S+ (.*)$', t, re.M)
    g['name'] = m.group(1).strip().strip('"') if m else ''
    g['id'] = wid
    return g


def root_children(display):
    return [int(w, 16) for w in re.findall(r'^\s+(0x[0-9a-f]+)', run(display, 'xwininfo', '-root', '-children'), re.M)]


def pointer(display):
    v = dict(l.split('=', 1) for l in run(display, 'xdotool', 'getmouselocation', '--shell').split() if '=' in l)
    return (int(v['X']), int(v['Y'])) if 'X' in v else None


def focus_window(display):
    out = run(display, 'xdotool', 'getwindowfocus', '-f').strip()
    return int(out) if out.isdigit() else None


def window_types(display, wid):
    out = run(display, 'xprop', '-id', str(wid), '_NET_WM_WINDOW_TYPE')
    return re.findall(r'_NET_WM_WINDOW_TYPE_(\w+)', out)


def app_menu(display, detail=False):
    """The app's open menu: a viewable window of the app's class, larger than the tray icon, that is
    not its Options window. With DETAIL, focus: the keyboard goes to the app: the X input focus is on
    one of its windows, or it holds the keyboard grab (what a Qt popup does instead of taking the
    focus)."""
    for wid in search(display, '--onlyvisible', '--classname', APP_CLASS):
        g = geometry(display, wid)
        if g and g['viewable'] and g['h'] > 64 and g['w'] > 100 and g['name'] != base.OPTIONS_TITLE:
            m = {'x': g['x'], 'y': g['y'], 'w': g['w'], 'h': g['h'],
                 'kind': 'X11 override-redirect' if g['override_redirect'] else 'X11 managed window'}
            if detail:
                f = focus_window(display)
                on_app = f in set(search(display, '--classname', APP_CLASS))
                grab = keyboard_grabbed(display)
                m.update(focus=bool(on_app or grab), input_focus_on_app=on_app, keyboard_grabbed=grab)
            return m
    return None


_X = None


def xlib():
    global _X
    if _X is None:
        x = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(_Event)]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_ulong]
        x.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetSelectionOwner.restype = ctypes.c_ulong
        x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _X = x
    return _X


def keyboard_grabbed(display):
    """Another client holds the keyboard grab: our own grab attempt answers AlreadyGrabbed (1).
    When it succeeds (nobody held it), it is released at once."""
    x = xlib()
    d = x.XOpenDisplay(display.encode())
    if not d:
        return None
    r = x.XGrabKeyboard(d, x.XDefaultRootWindow(d), 0, 1, 1, 0)
    if r == 0:
        x.XUngrabKeyboard(d, 0)
        x.XSync(d, 0)
    x.XCloseDisplay(d)
    return r == 1


class _ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('l', ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [('xclient', _ClientMessage), ('pad', ctypes.c_long * 24)]


def close_windows_named(display, title):
    """Ask every window called TITLE to close, as a window manager's close button does: how many."""
    wids = search(display, '--name', '^%s$' % re.escape(title))
    if not wids:
        return 0
    x = xlib()
    d = x.XOpenDisplay(display.encode())
    if not d:
        return 0
    protocols, delete = x.XInternAtom(d, b'WM_PROTOCOLS', 0), x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
    for wid in wids:
        ev = _Event()
        ev.xclient.type, ev.xclient.window, ev.xclient.message_type, ev.xclient.format = 33, wid, protocols, 32
        ev.xclient.l[0], ev.xclient.l[1] = delete, 0
        x.XSendEvent(d, wid, 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)
    return len(wids)


def options_closed(display):
    """Asks the Options window to close; true once none is on screen."""
    close_windows_named(display, base.OPTIONS_TITLE)
    return not search(display, '--onlyvisible', '--name', '^%s$' % re.escape(base.OPTIONS_TITLE))


# The icon's red mark as drawn, and as Plasma draws a hovered icon, lightened (240,115,111 for
# 228,57,53): it may keep an icon hovered, its tooltip up, after the pointer has left.
RED_MARKS = ('r>0.6 && g<0.3 && b<0.3', 'r>0.8 && r-g>0.35 && r-b>0.35')


def red_box(png, region, mark=RED_MARKS[0]):
    """The bounding box of the pixels matching MARK (the icon's red body) inside REGION [x, y, w, h]
    of the screenshot PNG, in screen coordinates; None if there are none."""
    rx, ry, rw, rh = region
    box = subprocess.run(['convert', png, '-crop', '%dx%d+%d+%d' % (rw, rh, rx, ry), '+repage', '-fx',
                          mark + ' ? 1 : 0', '-format', '%@', 'info:'],
                         capture_output=True, text=True).stdout
    m = re.match(r'(\d+)x(\d+)\+(\d+)\+(\d+)', box)
    if not m or m.group(1) == '0' or m.group(2) == '0':
        return None
    w, h, x, y = map(int, m.groups())
    if w >= rw or h >= rh:  # the whole region: nothing red found
        return None
    return {'x': rx + x, 'y': ry + y, 'w': w, 'h': h}


def icon_box(png, region):
    """The tray icon in REGION of the screenshot: found by its red mark (the power key: the only
    strongly red pixels in a panel), then grown to everything around the mark that differs from the
    panel's background (the icon's outline and body), within 14 px of the mark's centre."""
    red = next(filter(None, (red_box(png, region, mark) for mark in RED_MARKS)), None)
    if not red:
        return None
    cx = red['x'] + red['w'] // 2
    x0 = max(region[0], cx - 14)
    x1 = min(region[0] + region[2], cx + 15)
    box = subprocess.run(['convert', png, '-crop', '%dx%d+%d+%d' % (x1 - x0, region[3], x0, region[1]), '+repage',
                          '-fuzz', '8%', '-format', '%@', 'info:'], capture_output=True, text=True).stdout
    m = re.match(r'(\d+)x(\d+)\+(\d+)\+(\d+)', box)
    if not m or m.group(1) == '0':
        return red
    w, h, x, y = map(int, m.groups())
    return {'x': x0 + x, 'y': region[1] + y, 'w': w, 'h': h, 'red_mark': [red['x'], red['y'], red['w'], red['h']]}


def xembed_tray(display):
    """Some X client owns the XEmbed tray selection of screen 0."""
    x = xlib()
    d = x.XOpenDisplay(display.encode())
    if not d:
        return False
    owner = x.XGetSelectionOwner(d, x.XInternAtom(d, b'_NET_SYSTEM_TRAY_S0', 0))
    x.XCloseDisplay(d)
    return bool(owner)


class Menus:
    """The tray host's own menus on an X server: viewable windows typed as a menu that appeared since
    the last mark() and are not the app's."""

    def __init__(self, display):
        self.display = display
        self.before = set()

    def mark(self):
        self.before = set(root_children(self.display))

    def new(self):
        app = set(search(self.display, '--classname', APP_CLASS))
        out = []
        for wid in root_children(self.display):
            if wid in self.before or wid in app:
                continue
            g = geometry(self.display, wid)
            if g and g['viewable'] and any('MENU' in t for t in window_types(self.display, wid)):
                out.append(g)
        return out


class Desk(base.Desk):
    """A desktop on an X server of its own: input with xdotool (XTEST, the server's own core pointer
    and keyboard), screenshots with ImageMagick's import, windows with xdotool and xwininfo. The
    icon is found once in a screenshot of the panel (PANEL_CLASS's widest window) by its red mark."""
    PANEL_CLASS = None

    def __init__(self, platform, run_):
        super().__init__(platform, run_)
        self.display = os.environ['DISPLAY']
        self.menus = Menus(self.display)
        self._panel = None

    def app_env(self):
        return {'DISPLAY': self.display}

    def screen(self):
        w, h = run(self.display, 'xdotool', 'getdisplaygeometry').split()
        return [int(w), int(h)]

    def panel_rect(self):
        sw, sh = self.screen()
        best = None
        for wid in search(self.display, '--onlyvisible', '--classname', self.PANEL_CLASS):
            g = geometry(self.display, wid)
            if g and g['viewable'] and g['h'] < 100 and (not best or g['w'] > best[2]):
                best = [g['x'], g['y'], g['w'], g['h']]
        self._panel = best
        return best

    def icon(self):
        if not self.panel_rect():  # again each time: trayer's grows as icons dock
            return None
        png = os.path.join(self.run.work, 'probe.png')
        if subprocess.run(['import', '-window', 'root', png], env=dict(os.environ, DISPLAY=self.display)).returncode:
            return None
        return icon_box(png, self._panel)

    def begin(self):
        self._away()

    def _away(self):
        # A hovered icon is drawn lighter: the pointer stays off the panel while the icon is looked for.
        w, h = self.screen()
        self.move(w // 2, h // 3)

    def host_stopped(self):
        self._panel = None
        self._away()

    def host_ready(self):
        return xembed_tray(self.display) if not self.sni or self.platform == 'xembed' else driver.sni_host_ready()

    def before_click(self, button):
        self.menus.mark()

    def click(self, px, py, button):
        b, n = CLICKS[button]
        self.move(px, py)
        run(self.display, 'xdotool', 'click', '--repeat', str(n), '--delay', '80', b)

    def move(self, px, py):
        # xdotool's own --sync waits some 15 s when the pointer is already there: the position is
        # read back instead.
        run(self.display, 'xdotool', 'mousemove', str(px), str(py))
        driver.wait(lambda: pointer(self.display) == (px, py), 2.0, 0.02)

    def key(self, name):
        run(self.display, 'xdotool', 'key', name)

    def type_text(self, text):
        run(self.display, 'xdotool', 'type', '--delay', '80', text)

    def menu(self, detail=False):
        return app_menu(self.display, detail)

    def close_options(self):
        return options_closed(self.display)

    def host_menu(self):
        new = self.menus.new()
        return {'items': None, 'windows': len(new), 'rect': [new[0]['x'], new[0]['y'], new[0]['w'], new[0]['h']]} \
            if new else None

    def shot(self, path):
        subprocess.run(['import', '-window', 'root', path], env=dict(os.environ, DISPLAY=self.display))
