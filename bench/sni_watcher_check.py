#!/usr/bin/env python3
"""What the StatusNotifierItem figures of desktop_bench.py stand on, checked on a private bus under Xvfb
with no XEmbed tray: bench/sni_watcher is a watcher that Qt's own tray icon (bare_tray) and the app both
register with, it reads back an icon a host can draw from each, its Activate opens their menu, and an
item is dropped once its process has left.

  bench/sni_watcher_check.py --build build/default
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_bench  # noqa: E402
from desktop_bench import driver  # noqa: E402


def check(desktop, watcher, start, classname, icon_name):
    """One app: registered with the icon expected ("-": pixmaps only), its menu opened and closed by
    Activate, and gone once stopped."""
    process = start()
    try:
        words = watcher.wait_for(lambda w: w[0] == "icon" and w[2] == str(process.pid), 20,
                                 f"the icon of {classname}")
        item, name, size = words[1], words[4], words[5]
        if name != icon_name or size == "-":
            raise driver.E2EError(f"{classname}: icon {name} {size}, expected {icon_name} with a pixmap")
        watcher.send(f"activate {item} 1240 785")
        watcher.wait_for(lambda w: w[:2] == ["activated", item], 10, f"{classname} to answer Activate")
        driver.wait_until(lambda: desktop_bench.menu_open(desktop, classname, None), 10, f"the menu of {classname}")
        desktop.xdotool("key", "Escape")
        driver.wait_until(lambda: not desktop_bench.menu_open(desktop, classname, None), 10,
                          f"the menu of {classname} to close")
    finally:
        desktop_bench.stop(process)
    watcher.wait_for(lambda w: w[:2] == ["gone", item], 10, f"the watcher to drop {classname}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/default")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    bundle = os.path.join(build, "share", "lumitack-remote")
    artifacts = os.path.join(build, "bench-artifacts", "sni-check")
    desktop = driver.Desktop(artifacts)
    bus = watcher = app = None
    try:
        bus = desktop_bench.PrivateBus()
        desktop.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        watcher = desktop_bench.Watcher(os.path.join(build, "bench", "sni_watcher"), bus,
                                        os.path.join(artifacts, "watcher.log"))

        def start_app():
            nonlocal app
            app = driver.App(desktop, os.path.join(build, "bin", "lumitack-remote"), bundle,
                             icons=os.path.join(build, "share", "icons"))
            return app.process

        def start_bare():
            return subprocess.Popen([os.path.join(build, "bench", "bare_tray"), os.path.join(bundle, "StatusIcon.png")],
                                    env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # Qt registers its unique name and sends pixmaps only; the app, laid out as installed, registers
        # a name of its own and sends its themed icon's name beside the pixmaps.
        cases = [
            ("bare_tray", start_bare, "bare_tray", "-"),
            ("app", start_app, "lumitack-remote", "com.lumitack.Remote"),
        ]
        failures = 0
        for name, start, classname, icon_name in cases:
            try:
                check(desktop, watcher, start, classname, icon_name)
                print(f"PASS {name}")
            except driver.E2EError as e:
                failures += 1
                print(f"FAIL {name}: {e}")
                desktop.screenshot(f"failure-{name}")
        return 1 if failures else 0
    finally:
        if app:
            app.log_file.close()
        desktop_bench.close_path(bus, watcher)
        desktop.close()


if __name__ == "__main__":
    sys.exit(main())
