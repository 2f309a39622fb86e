"""trayer (an XEmbed tray, no StatusNotifierWatcher) on Xvfb with no window manager: the app's
icon is an X11 window docked in trayer's."""
import os

from desk import x11


class Desk(x11.Desk):
    PANEL_CLASS = '^panel$'
    sni = False

    def info(self):
        return os.environ.get('DT_DESKTOP', 'trayer') + ', app as an X11 client (XEmbed)'
