#!/usr/bin/env python3
"""End-to-end scenarios: the real app, a real X server, a real tray host."""
import argparse
import sys
import traceback

from driver import App, Desktop


def scenario_menu_opens(desktop, args):
    app = App(desktop, args.bin, args.bundle)
    try:
        app.icon_window()
        app.click_icon()
        app.wait_for_log("showMenu")
        app.wait_for_log("menuWillOpen (active? 1)")
        menu = app.menu_window()
        geo = app.geometry(menu)
        assert geo["HEIGHT"] > 300, f"the menu holds the remote panel: {geo}"
        desktop.screenshot("menu-open")
        app.key("Escape")
        app.wait_for_log("menuDidClose (active? 1)")
    finally:
        app.stop()


SCENARIOS = [scenario_menu_opens]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--fakebox", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    failures = 0
    for scenario in SCENARIOS:
        if args.only and args.only not in scenario.__name__:
            continue
        desktop = Desktop(f"{args.artifacts}/{scenario.__name__}")
        try:
            desktop.start_tray()
            scenario(desktop, args)
            print(f"PASS {scenario.__name__}")
        except Exception:
            failures += 1
            print(f"FAIL {scenario.__name__}")
            traceback.print_exc()
            desktop.screenshot("failure")
        finally:
            desktop.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
