"""KDE Plasma on X11 (Xvfb, kwin_x11, plasmashell). Plasma's system tray draws its items inside the
panel's own window, so the icon has no window of its own: it is found in a screenshot of the panel
by its red mark, once, before any menu is open (the open menu reaches down over the panel)."""
import os

from desk import x11


class Desk(x11.Desk):
    PANEL_CLASS = '^plasmashell$'

    def info(self):
        return os.environ.get('DT_DESKTOP', 'KDE Plasma') + ', app as an X11 client'
