#!/usr/bin/env python3
"""The tray icon on a real X server: a tray that starts after the app, and the installed app."""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile

from driver import App, E2EError, run_scenarios, wait_until

NO_TRAY = "No system tray: the icon will show as soon as the desktop starts one"
TRAY_FOUND = "System tray found: showing the icon"


class InstalledApp(App):
    """The app run where it is installed, so that it must find its bundle by itself."""

    def __init__(self, desktop, binary, command=None):
        self.desktop = desktop
        self.root = tempfile.mkdtemp(prefix="lumitack-app-", dir=desktop.tmp)
        self.bundle = os.path.join(os.path.dirname(os.path.dirname(binary)), "share", "lumitack-remote")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.log_path = os.path.join(desktop.artifacts, "app.log")
        self.log_file = open(self.log_path, "w")
        env = dict(desktop.env, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"))
        self.process = subprocess.Popen(command or [binary], env=env, stdout=self.log_file, stderr=subprocess.STDOUT)
        self.pid = self.process.pid


def red_pixels(desktop, window):
    """How many pixels of the window are the red of the icon's power key."""
    picture = subprocess.run(["import", "-window", window, "-depth", "8", "txt:-"], env=desktop.env, capture_output=True,
                             text=True).stdout
    count = 0
    for line in picture.splitlines()[1:]:
        # "x,y: (r,g,b...)  #RRGGBB..."
        hex_colour = line.split("#", 1)[1][:6] if "#" in line else ""
        if len(hex_colour) == 6:
            r, g, b = (int(hex_colour[i:i + 2], 16) for i in (0, 2, 4))
            count += r > 180 and g < 100 and b < 100
    return count


def scenario_late_tray(desktop, args):
    """No tray at start: one clear line, then the icon docks once a tray starts."""
    app = App(desktop, args.bin, args.bundle)
    try:
        app.wait_for_log(NO_TRAY)
        desktop.start_tray()
        app.icon_window()
        app.wait_for_log(TRAY_FOUND)
        lines = app.log_lines()
        assert lines.count(NO_TRAY) == 1, f"the no-tray line is written once: {lines.count(NO_TRAY)}"
        assert lines.count(TRAY_FOUND) == 1, f"the icon is shown once: {lines.count(TRAY_FOUND)}"
        assert app.process.poll() is None, "the app still runs"
    finally:
        app.stop()


def scenario_installed(desktop, args):
    """The installed app docks its own icon and opens its menu: it found its bundle."""
    desktop.start_tray()
    app = InstalledApp(desktop, args.bin)
    try:
        icon = app.icon_window()
        wait_until(lambda: red_pixels(desktop, icon) > 0, 5, "the status icon's picture")
        app.click_icon()
        app.wait_for_log("showMenu")
        geo = app.geometry(app.menu_window())
        assert geo["HEIGHT"] > 300, f"the menu holds the remote panel: {geo}"
        desktop.screenshot("installed-menu")
        app.key("Escape")
        lines = app.log_lines()
        assert not [l for l in lines if l.startswith("Cannot load")], f"the bundle loads: {lines[:5]}"
        assert NO_TRAY not in lines, "the tray was there from the start"
    finally:
        app.stop()


def scenario_launch(desktop, args):
    """A command line that starts the app (the README's own): its icon docks and it keeps running."""
    desktop.start_tray()
    command = shlex.split(args.command)
    app = InstalledApp(desktop, os.path.abspath(command[0]), command)
    try:
        icon = app.icon_window()
        wait_until(lambda: red_pixels(desktop, icon) > 0, 5, "the status icon's picture")
        desktop.screenshot("launched")
        assert app.process.poll() is None, f"the app still runs: {app.log_lines()[-5:]}"
        print(f"launch: {args.command!r} docked its icon in the tray")
    finally:
        app.stop()


SCENARIOS = {"late_tray": scenario_late_tray, "installed": scenario_installed, "launch": scenario_launch}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", help="the app's binary (late_tray, installed)")
    parser.add_argument("--command", help="launch: the command line that starts the app")
    parser.add_argument("--bundle", help="the bundle that late_tray copies beside a copy of --bin "
                        "(default: the one beside --bin)")
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--only", choices=sorted(SCENARIOS), action="append")
    args = parser.parse_args()
    if args.bin:
        args.bundle = args.bundle or os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(args.bin))),
                                                  "share", "lumitack-remote")
    names = args.only or sorted(set(SCENARIOS) - {"launch"})
    return run_scenarios(((name, SCENARIOS[name]) for name in names), args.artifacts, args, start_tray=False)


if __name__ == "__main__":
    sys.exit(main())
