"""KWin on Wayland over the private D-Bus bus, for desk/kde_wayland.py: its scripting API (a script
loaded, run and unloaded per question; what it print()s lands in KWin's stderr, kwin.log, as a line
"js: TAG JSON") and its ScreenShot2 API (KWin started with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1)."""
import json
import os
import subprocess
import time

import dbus


_NONE = object()  # no answer


class KWin:
    def __init__(self, work, log):
        self.work, self.log = work, log
        self.bus = dbus.SessionBus()
        self.n = 0

    def _call(self, path, iface, method, sig='', *args):
        return self.bus.call_blocking('org.kde.KWin', path, iface, method, sig, args, timeout=20)

    def js(self, body, timeout=5.0):
        """Run BODY (JavaScript in KWin's scripting API); BODY calls out(value): its JSON comes back.
        Tried three times: KWin has been seen to give a script no run now and then."""
        for _ in range(3):
            v = self._js_once(body, timeout)
            if v is not _NONE:
                return v
        raise RuntimeError('KWin scripts gave no answer three times')

    def _js_once(self, body, timeout):
        self.n += 1
        tag = 'DT%d.%d' % (os.getpid(), self.n)
        path = os.path.join(self.work, 'kwin-%d.js' % self.n)
        with open(path, 'w') as f:
            f.write('function out(v) { print(%s + " " + JSON.stringify(v)); }\n' % json.dumps(tag) + body + '\n')
        start = os.path.getsize(self.log)
        mark = 'js: ' + tag + ' '
        # loadScript is overloaded (s and ss): the signature is given.
        sid = self._call('/Scripting', 'org.kde.kwin.Scripting', 'loadScript', 'ss', path, tag)
        try:
            try:
                self._call('/%d' % sid, 'org.kde.kwin.Script', 'run')
            except dbus.exceptions.DBusException:
                # Seen while the app's own KWin script came and went: the new script's object was
                # not there (yet). Tried again.
                return _NONE
            end = time.time() + timeout
            while time.time() < end:
                with open(self.log, 'rb') as f:
                    f.seek(start)
                    for line in f.read().decode('utf-8', 'replace').splitlines():
                        # KWin's other threads write to the same log: the answer may not start the line.
                        if mark in line:
                            return json.loads(line[line.index(mark) + len(mark):])
                time.sleep(0.03)
            return _NONE
        finally:
            try:
                self._call('/Scripting', 'org.kde.kwin.Scripting', 'unloadScript', 's', tag)
            except dbus.exceptions.DBusException:
                pass
            os.unlink(path)

    def windows(self):
        """Every window KWin manages: class, caption, frame, type flags, active, pid, X11 or not."""
        return self.js('''
          out(workspace.clientList().map(function (c) {
            var g = c.frameGeometry;
            return {cls: String(c.resourceClass), name: String(c.resourceName), caption: String(c.caption),
                    x: g.x, y: g.y, w: g.width, h: g.height, dock: c.dock, popup: c.popupWindow,
                    menu: c.popupMenu || c.dropdownMenu, tooltip: c.tooltip, osd: c.onScreenDisplay,
                    notification: c.notification || c.criticalNotification, normal: c.normalWindow,
                    dialog: c.dialog, active: c.active, pid: c.pid, x11: c.windowId > 0,
                    desktopWindow: c.desktopWindow, id: String(c.internalId)};
          }));''')

    def close(self, caption):
        """Close every window called CAPTION, as its close button does."""
        return self.js('''
          var n = 0;
          workspace.clientList().forEach(function (c) { if (String(c.caption) === %s) { c.closeWindow(); n++; } });
          out(n);''' % json.dumps(caption))

    def screenshot(self, png, cursor=True):
        """The whole workspace (with the pointer, unless not CURSOR) to PNG, through ScreenShot2.CaptureWorkspace."""
        r, w = os.pipe()
        try:
            res = self._call('/org/kde/KWin/ScreenShot2', 'org.kde.KWin.ScreenShot2', 'CaptureWorkspace', 'a{sv}h',
                             {'include-cursor': cursor, 'native-resolution': True}, dbus.types.UnixFd(w))
            os.close(w)
            w = None
            data = b''
            while True:
                chunk = os.read(r, 1 << 20)
                if not chunk:
                    break
                data += chunk
        finally:
            os.close(r)
            if w is not None:
                os.close(w)
        width, height, stride = int(res['width']), int(res['height']), int(res['stride'])
        # QImage formats 4 to 6 (RGB32, ARGB32, ARGB32 premultiplied): little-endian BGRA rows of STRIDE bytes.
        if int(res.get('format', 0)) not in (4, 5, 6):
            raise RuntimeError('screenshot in QImage format %s' % res.get('format'))
        raw = png + '.bgra'
        with open(raw, 'wb') as f:
            f.write(data)
        subprocess.run(['convert', '-size', '%dx%d' % (stride // 4, height), '-depth', '8', 'bgra:' + raw,
                        '-crop', '%dx%d+0+0' % (width, height), '+repage', '-alpha', 'off', png], check=True)
        os.unlink(raw)
        return width, height
