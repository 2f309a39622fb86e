#!/usr/bin/env python3
"""Start-up, memory and idle CPU of the real app under Xvfb with a tray, next to a bare Qt tray app.

For each app, several runs in turn on one X server with trayer (the app laid out as installed: bin/,
its bundle and the icon theme folder under share/):
  - start-up: from the start of the process to its icon docked in the tray;
  - memory: resident set once the menu has been opened and closed again and the app is idle;
  - idle: CPU ticks and wake-ups (context switches, all threads) over the following 10 s.
Prints a table and lines "RESULT|figure|project|baseline|ratio" for tools/bench.sh.

  bench/desktop_bench.py --build build/default [--runs 5] [--idle-seconds 10]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import driver  # noqa: E402


def docked_icon(desktop, classname):
    """The app's small window inside the tray (at the bottom of the screen), or None."""
    for w in desktop.xdotool("search", "--classname", f"^{classname}$", check=False).split():
        geo = window_geometry(desktop, w)
        if geo and geo["WIDTH"] <= 64 and geo["HEIGHT"] <= 64 and geo["Y"] > 700:
            return w
    return None


def window_geometry(desktop, window):
    out = desktop.xdotool("getwindowgeometry", "--shell", window, check=False)
    try:
        return {k: int(v) for k, v in (line.split("=", 1) for line in out.split() if "=" in line)}
    except ValueError:
        return None


def menu_open(desktop, classname, icon):
    out = desktop.xdotool("search", "--onlyvisible", "--classname", f"^{classname}$", check=False)
    return any(w != icon for w in out.split())


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_and_wakeups(pid):
    """CPU ticks (user + system) and context switches of every thread of the process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    switches = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                    switches += int(line.split()[1])
    return ticks, switches


class TimedPopen(subprocess.Popen):
    """Notes when the process was started, so start-up is timed from there."""

    def __init__(self, *args, **kwargs):
        self.started_at = time.monotonic()
        super().__init__(*args, **kwargs)


def measure(desktop, start, classname, idle_seconds):
    """Starts one app with `start()` (which returns the process), then measures it and stops it."""
    process = start()
    try:
        # Looked for every few milliseconds (the driver's own wait is too coarse for a time).
        icon = None
        while not icon and time.monotonic() < process.started_at + 20:
            icon = docked_icon(desktop, classname)
            time.sleep(0.002)
        if not icon:
            raise driver.E2EError("the icon did not dock")
        startup = time.monotonic() - process.started_at
        # Geometry settles about half a second after docking; click the middle of the icon then.
        time.sleep(1.0)
        geo = window_geometry(desktop, icon)
        desktop.xdotool("mousemove", str(geo["X"] + geo["WIDTH"] // 2), str(geo["Y"] + geo["HEIGHT"] // 2),
                        "click", "1")
        driver.wait_until(lambda: menu_open(desktop, classname, icon), 10, "the menu to open")
        time.sleep(0.5)
        desktop.xdotool("key", "Escape")
        driver.wait_until(lambda: not menu_open(desktop, classname, icon), 10, "the menu to close")
        desktop.xdotool("mousemove", "10", "10")
        time.sleep(1.0)
        rss = rss_kb(process.pid)
        ticks0, switches0 = cpu_and_wakeups(process.pid)
        time.sleep(idle_seconds)
        ticks1, switches1 = cpu_and_wakeups(process.pid)
        return {"startup": startup, "rss": rss, "ticks": ticks1 - ticks0, "wakeups": switches1 - switches0}
    finally:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle-seconds", type=float, default=10)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    binary = os.path.join(build, "bin", "lumitack-remote")
    bundle = os.path.join(build, "share", "lumitack-remote")
    bare = os.path.join(build, "bench", "bare_tray")
    icon_png = os.path.join(bundle, "StatusIcon.png")

    subprocess.Popen = TimedPopen  # the driver starts the app through it
    desktop = driver.Desktop(os.path.join(build, "bench-artifacts"))
    results = {"app": [], "bare": []}
    try:
        desktop.start_tray()
        apps = []

        def start_app():
            app = driver.App(desktop, binary, bundle, icons=os.path.join(build, "share", "icons"))
            apps.append(app)
            return app.process

        def start_bare():
            return TimedPopen([bare, icon_png], env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        for _ in range(args.runs):
            results["app"].append(measure(desktop, start_app, "lumitack-remote", args.idle_seconds))
            results["bare"].append(measure(desktop, start_bare, "bare_tray", args.idle_seconds))
        for app in apps:
            app.log_file.close()
    finally:
        desktop.close()

    def median(who, key):
        return statistics.median(r[key] for r in results[who])

    rows = [
        ("start-up to tray icon docked", median("app", "startup") * 1e3, median("bare", "startup") * 1e3, "ms"),
        ("idle RSS after the first menu opening", median("app", "rss") / 1024, median("bare", "rss") / 1024, "MB"),
        (f"idle CPU ticks in {args.idle_seconds:g} s", median("app", "ticks"), median("bare", "ticks"), "ticks"),
        (f"idle wake-ups in {args.idle_seconds:g} s", median("app", "wakeups"), median("bare", "wakeups"), ""),
    ]
    print(f"{args.runs} runs each, medians; every run: "
          + "; ".join(f"{who} " + ", ".join(f"{r['startup'] * 1e3:.0f} ms/{r['rss'] // 1024} MB/{r['ticks']}t/"
                                             f"{r['wakeups']}w" for r in results[who]) for who in results))
    print(f"{'figure':52} {'project':>12} {'baseline':>12} {'ratio':>8}")
    for figure, project, baseline, unit in rows:
        ratio = project / baseline if baseline else (1.0 if project == baseline else float("inf"))
        p, b = f"{project:.1f} {unit}".strip(), f"{baseline:.1f} {unit}".strip()
        print(f"{figure:52} {p:>12} {b:>12} {ratio:7.2f}x")
        print(f"RESULT|{figure}|{p}|{b}|{ratio:.2f}")


if __name__ == "__main__":
    main()
