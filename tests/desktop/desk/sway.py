"""sway (headless) with waybar's tray. Pointer and keyboard: wlrinput (a virtual pointer and
keyboard, built by lib.sh), one of each for the whole run: with no real input devices the seat has
them only while it runs, and a keyboard that goes away closes a focused popup. Screenshots: grim;
windows: swaymsg (Wayland clients) or xdotool + xwininfo on sway's Xwayland (X11 clients).
env: SWAYSOCK, WAYLAND_DISPLAY, DT_X_DISPLAY, DT_DESKTOP (versions).

Snags met and handled here:
  - waybar pops up a GTK menu of its own on a right click; it is not in swaymsg's tree (an xdg popup
    of a layer surface): it is seen by comparing screenshots taken before and after the click, and
    dismissed with a left click elsewhere (left open, it breaks waybar's tray once the item goes
    away);
  - waybar is a layer surface, absent from swaymsg's tree: the bar is found in a screenshot by its
    background colour (config/waybar.css), the icon inside it by its red mark;
  - the software cursor is in grim's screenshots: it is moved off the bar while the bar and the
    icon are looked for.
"""
import json
import os
import re
import subprocess

from desk import base, x11

APP_ID = 'com.lumitack.Remote'
BAR_COLOUR = '#30343a'
BUTTONS = {'left': 1, 'left-double': 1, 'right': 3, 'middle': 2}
KEYS = dict({'Escape': 1, 'BackSpace': 14, 'Return': 28, 'Up': 103, 'Down': 108, 'space': 57},
            **{c: k for c, k in zip('qwertyuiop', range(16, 26))},
            **{c: k for c, k in zip('asdfghjkl', range(30, 39))},
            **{c: k for c, k in zip('zxcvbnm', range(44, 51))})  # evdev key codes


class Desk(base.Desk):
    def __init__(self, platform, run):
        super().__init__(platform, run)
        self.xd = os.environ['DT_X_DISPLAY']
        self.inp = None
        self._screen = self._panel = None
        self._before = None

    def info(self):
        return os.environ.get('DT_DESKTOP', 'sway + waybar') + (
            ', app under Xwayland' if self.platform == 'xcb' else ', app as a Wayland client')

    def app_env(self):
        return {'DISPLAY': self.xd, 'WAYLAND_DISPLAY': os.environ['WAYLAND_DISPLAY']}

    def begin(self):
        exe = os.path.join(os.environ['DT_WORK'], 't', 'input', 'wlrinput')
        self.inp = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.inp.stdout.readline().strip() != 'ready':
            raise RuntimeError('wlrinput did not start')
        self._away()

    def _away(self):
        w, h = self._screen or self.screen()
        self._cmd('move %d %d %d %d' % (w // 2, h // 3, w, h))

    def host_stopped(self):
        self._panel = None
        self._away()

    def end(self):
        if self.inp and self.inp.poll() is None:
            self.inp.stdin.close()
            try:
                self.inp.wait(5)
            except subprocess.TimeoutExpired:
                self.inp.kill()
                self.inp.wait()

    def _cmd(self, c):
        self.inp.stdin.write(c + '\n')
        self.inp.stdin.flush()
        if not self.inp.stdout.readline().startswith('ok'):
            raise RuntimeError('wlrinput: no answer to ' + c)

    def screen(self):
        outs = json.loads(subprocess.run(['swaymsg', '-r', '-t', 'get_outputs'], capture_output=True,
                                         text=True).stdout)
        r = [o for o in outs if o.get('active')][0]['rect']
        self._screen = [r['width'], r['height']]
        return self._screen

    def _grab(self, name):
        png = os.path.join(self.run.work, name + '.png')
        subprocess.run(['grim', png], check=True)
        return png

    def panel_rect(self):
        # The bar spans the output: its rows are those of the bar's colour in the column x=1.
        png = self._grab('probe')
        w, h = self._screen or self.screen()
        box = subprocess.run(['convert', png, '-crop', '1x%d+1+0' % h, '+repage', '-fill', 'white', '-opaque',
                              BAR_COLOUR, '-fill', 'black', '+opaque', 'white', '-bordercolor', 'black',
                              '-border', '1', '-format', '%@', 'info:'], capture_output=True, text=True).stdout
        m = re.match(r'1x(\d+)\+1\+(\d+)', box)
        self._panel = [0, int(m.group(2)) - 1, w, int(m.group(1))] if m else None
        return self._panel

    def icon(self):
        if not self._panel and not self.panel_rect():
            return None
        return x11.icon_box(self._grab('probe'), self._panel)

    def before_click(self, button):
        w, h = self._screen or self.screen()
        if button == 'right':
            self._before = self._grab('before-right')

    def click(self, px, py, button):
        w, h = self._screen or self.screen()
        self._cmd('move %d %d %d %d' % (px, py, w, h))
        self._cmd('click %d' % BUTTONS[button])
        if button == 'left-double':
            self._cmd('click 1')

    def key(self, name):
        self._cmd('key %d' % KEYS[name])

    def type_text(self, text):
        for c in text:
            self.key(c)

    def menu(self, detail=False):
        if self.platform == 'xcb':
            return x11.app_menu(self.xd, detail)
        tree = json.loads(subprocess.run(['swaymsg', '-r', '-t', 'get_tree'], capture_output=True,
                                         text=True).stdout)
        found = []

        def walk(n):
            r = n.get('rect') or {}
            if (n.get('app_id') == APP_ID and n.get('name') != base.OPTIONS_TITLE and r.get('height', 0) > 64
                    and r.get('width', 0) > 100):
                found.append({'x': r['x'], 'y': r['y'], 'w': r['width'], 'h': r['height'],
                              'focus': bool(n.get('focused')),
                              'kind': 'Wayland window, ' + ('floating' if n.get('type') == 'floating_con'
                                                            else 'tiled')})
            for c in n.get('nodes', []) + n.get('floating_nodes', []):
                walk(c)
        walk(tree)
        return found[0] if found else None

    def close_options(self):
        subprocess.run(['swaymsg', '-q', '[title="%s"] kill' % base.OPTIONS_TITLE])
        if self.platform == 'xcb':
            return x11.options_closed(self.xd)
        tree = subprocess.run(['swaymsg', '-r', '-t', 'get_tree'], capture_output=True, text=True).stdout
        return base.OPTIONS_TITLE not in tree

    def host_menu(self):
        # waybar's popup menu is not in swaymsg's tree: compare the screen with the one taken just
        # before the right click, the pointer already on the icon.
        if not self._before:
            return None
        after = self._grab('after-right')
        r = subprocess.run(['compare', '-metric', 'AE', '-fuzz', '5%', self._before, after, 'null:'],
                           capture_output=True, text=True)
        try:
            changed = int(float(r.stderr.split()[0]))
        except (ValueError, IndexError):
            changed = None
        if not (changed and changed > 50):
            return None
        return {'items': None, 'changed_pixels': changed}

    def dismiss_host_menu(self, px, py):
        self.click(px, py, 'left')
        self._before = None

    def shot(self, path):
        subprocess.run(['grim', path], check=True)
