"""Xfce's panel (xfce4-panel with its Status Tray plugin: the StatusNotifierWatcher and host, and an
XEmbed tray) with xfwm4 on Xvfb. Runs: xcb (the app's StatusNotifierItem) and xembed (the app on a
bus of its own, so that it docks through XEmbed)."""
import os

from desk import x11


class Desk(x11.Desk):
    PANEL_CLASS = '^xfce4-panel$'

    def info(self):
        return os.environ.get('DT_DESKTOP', 'Xfce') + (
            ', app as an X11 client (XEmbed)' if self.platform == 'xembed' else ', app as an X11 client')
