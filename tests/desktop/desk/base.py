"""What most desktops share: the tray host started by the session (driver.Host), no menu of the
host's own that can be read or clicked, nothing to do before a click."""
import driver

APP_CLASS = 'lumitack-remote'
OPTIONS_TITLE = 'Lumitack Remote Options'


class Desk:
    live_icon = False  # the icon is found once (in a screenshot), not before every click
    sni = True  # the app's icon is a StatusNotifierItem here (False: XEmbed only)

    def __init__(self, platform, run):
        self.platform, self.run = platform, run
        self.host = driver.host()

    def facts(self):
        return {}

    def begin(self):
        pass

    def set_item(self, item):
        pass

    def end(self):
        pass

    def before_click(self, button):
        pass

    def settle(self, menu_path):
        """Waits, where the host needs it, until it is ready for a first click on the icon."""

    def host_menu(self):
        return None

    def dismiss_host_menu(self, x, y):
        self.key('Escape')

    def click_host_menu_entry(self, index):
        return False

    def stop_host(self):
        return self.host.stop()

    def host_stopped(self):
        pass

    def start_host(self):
        return self.host.start()

    def host_ready(self):
        return driver.sni_host_ready()

    def extra(self):
        return {}
