#!/usr/bin/env python3
"""End-to-end scenarios: the real app, a real X server, a real tray host, the fake box."""
import argparse
import sys

from driver import run_scenarios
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
    chosen = [s for s in SCENARIOS if not args.only or args.only in s.__name__]
    return run_scenarios(((s.__name__, s) for s in chosen), args.artifacts, args, errors=(Exception,))


if __name__ == "__main__":
    sys.exit(main())
