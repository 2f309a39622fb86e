#!/usr/bin/env python3
"""End-to-end scenarios: the real app, a real X server, a real tray host, the fake box."""
import argparse
import sys
import traceback

from driver import Desktop
from scenarios import SCENARIOS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--fakebox", required=True)
    parser.add_argument("--geometry", required=True)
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
