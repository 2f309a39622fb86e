#!/usr/bin/env python3
"""Start-up, memory and idle CPU of the real app under Xvfb with a tray, next to a bare Qt tray app.

For each app (the real one laid out as installed: bin/, its bundle and the icon theme folder under
share/), several runs in turn, on both tray paths:
  - XEmbed: one X server with trayer and no D-Bus;
  - StatusNotifierItem: another X server with no tray, and a private bus on which bench/sni_watcher
    is the StatusNotifierWatcher and reads each item's icon back as a tray host does;
and, for each:
  - start-up: from the start of the process to its icon docked in the tray (XEmbed), or to its
    icon's properties read back by the watcher (StatusNotifierItem);
  - memory: resident set once the menu has been opened (a click on the docked icon, or the
    watcher's Activate call) and closed again, and the app is idle;
  - idle: CPU ticks and wake-ups (context switches, all threads) over the following 10 s.
Each round runs the app, then the bare app, on XEmbed then on StatusNotifierItem.
Prints a table and lines "RESULT|figure|project|baseline|ratio" for tools/bench.sh.

  bench/desktop_bench.py --build build/default [--runs 5] [--idle-seconds 10] [--path both|xembed|sni]
"""
import argparse
import os
import statistics
import shutil
import subprocess
import sys
import tempfile
import threading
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


class PrivateBus:
    """A dbus-daemon of our own, with no services to start: the benchmark's bus, never the session's."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="lumitack-bench-bus-")
        config = os.path.join(self.tmp, "bus.conf")
        with open(config, "w") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={self.tmp}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        self.process = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                                         "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            raise driver.E2EError("the private dbus-daemon did not start")

    def close(self):
        stop(self.process)
        shutil.rmtree(self.tmp, ignore_errors=True)


class Watcher:
    """bench/sni_watcher on the private bus: its lines as they come, and its commands."""

    def __init__(self, binary, bus, log_path):
        self.process = subprocess.Popen([binary, bus.address], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)
        self.log = open(log_path, "w")
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.wait_for(lambda w: w[0] == "ready", 10, "the watcher to own its name")

    def _read(self):
        for line in self.process.stdout:
            self.log.write(line)
            self.log.flush()
            with self.changed:
                self.lines.append(line.split())
                self.changed.notify_all()
        with self.changed:
            self.lines.append(["exited"])
            self.changed.notify_all()

    def wait_for(self, predicate, timeout, what):
        """The first line, from the start, that the predicate takes (its words)."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for words in self.lines:
                    if words and predicate(words):
                        return words
                    if words[:1] in (["error"], ["exited"]):
                        raise driver.E2EError(f"the watcher said {' '.join(words)} waiting for {what}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise driver.E2EError(f"timed out waiting for {what}")
                self.changed.wait(left)

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def close(self):
        self.process.stdin.close()
        stop(self.process)
        self.log.close()


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_for_xembed_icon(desktop, process, classname):
    """Start-up to the icon docked, and a way to click it."""
    # Looked for every few milliseconds (the driver's own wait is too coarse for a time).
    icon = None
    while not icon and time.monotonic() < process.started_at + 20:
        icon = docked_icon(desktop, classname)
        time.sleep(0.002)
    if not icon:
        raise driver.E2EError("the icon did not dock")
    startup = time.monotonic() - process.started_at

    def click():
        geo = window_geometry(desktop, icon)
        desktop.xdotool("mousemove", str(geo["X"] + geo["WIDTH"] // 2), str(geo["Y"] + geo["HEIGHT"] // 2),
                        "click", "1")
    return startup, icon, click, {}


def sni_icon_waiter(watcher):
    def wait_for_sni_icon(desktop, process, classname):
        """Start-up to the icon read back by the watcher, and a way to activate the item."""
        words = watcher.wait_for(lambda w: w[0] == "icon" and w[2] == str(process.pid), 20,
                                 f"the watcher to read the icon of process {process.pid}")
        item = words[1]
        startup = float(words[3]) / 1e3 - process.started_at
        registered = watcher.wait_for(lambda w: w[0] == "registered" and w[1] == item, 0, "the registration")
        # The app's event loop answers the host's GetAll: the gap is what it does before it returns there.
        to_icon = float(words[3]) - float(registered[3])
        # Where a panel at the bottom right of the 1280x800 screen says the click was.
        return startup, None, lambda: watcher.send(f"activate {item} 1240 785"), {"to_icon": to_icon}
    return wait_for_sni_icon


def first_opening(desktop, classname, icon, open_menu, timeout=10):
    """Opens the menu once and closes it, then waits for the idle point where memory is read."""
    # XEmbed geometry settles about half a second after docking; click the middle of the icon then.
    time.sleep(1.0)
    open_menu()
    driver.wait_until(lambda: menu_open(desktop, classname, icon), timeout, "the menu to open")
    time.sleep(0.5)
    desktop.xdotool("key", "Escape")
    driver.wait_until(lambda: not menu_open(desktop, classname, icon), timeout, "the menu to close")
    desktop.xdotool("mousemove", "10", "10")
    time.sleep(1.0)


def prepare_path(path, desktop, watcher_binary, watcher_log):
    """Readies one tray path on `desktop`: returns its icon waiter, and the bus and watcher to close
    (none on XEmbed)."""
    if path == "xembed":
        desktop.start_tray()
        return wait_for_xembed_icon, None, None
    # No tray on this X server: an app that fell back to XEmbed would never show its icon.
    bus = PrivateBus()
    desktop.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    watcher = Watcher(watcher_binary, bus, watcher_log)
    return sni_icon_waiter(watcher), bus, watcher


def close_path(bus, watcher):
    """Closes what prepare_path opened for a tray path, the watcher before its bus."""
    if watcher:
        watcher.close()
    if bus:
        bus.close()


def measure(desktop, start, classname, idle_seconds, wait_for_icon):
    """Starts one app with `start()` (which returns the process), then measures it and stops it."""
    process = start()
    try:
        startup, icon, open_menu, extra = wait_for_icon(desktop, process, classname)
        first_opening(desktop, classname, icon, open_menu)
        rss = rss_kb(process.pid)
        ticks0, switches0 = cpu_and_wakeups(process.pid)
        time.sleep(idle_seconds)
        ticks1, switches1 = cpu_and_wakeups(process.pid)
        return dict(extra, startup=startup, rss=rss, ticks=ticks1 - ticks0, wakeups=switches1 - switches0)
    finally:
        stop(process)


# The figures of each path, as tools/bench.sh and the README name them.
PATHS = {"xembed": "", "sni": " (StatusNotifierItem)"}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle-seconds", type=float, default=10)
    parser.add_argument("--path", choices=("both", "xembed", "sni"), default="both")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    binary = os.path.join(build, "bin", "lumitack-remote")
    bundle = os.path.join(build, "share", "lumitack-remote")
    bare = os.path.join(build, "bench", "bare_tray")
    watcher_binary = os.path.join(build, "bench", "sni_watcher")
    icon_png = os.path.join(bundle, "StatusIcon.png")
    paths = list(PATHS) if args.path == "both" else [args.path]

    subprocess.Popen = TimedPopen  # the driver starts the app through it
    artifacts = os.path.join(build, "bench-artifacts")
    results = {(path, who): [] for path in paths for who in ("app", "bare")}
    desktops, apps, bus, watcher = {}, [], None, None
    try:
        waiters = {}
        for path in paths:
            desktops[path] = driver.Desktop(os.path.join(artifacts, path))
            waiters[path], path_bus, path_watcher = prepare_path(path, desktops[path], watcher_binary,
                                                                 os.path.join(artifacts, path, "watcher.log"))
            if path_bus:
                bus, watcher = path_bus, path_watcher

        def start_app(desktop):
            app = driver.App(desktop, binary, bundle, name=f"app-{len(apps)}",
                             icons=os.path.join(build, "share", "icons"))
            apps.append(app)
            return app.process

        def start_bare(desktop):
            return TimedPopen([bare, icon_png], env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        for _ in range(args.runs):
            for path in paths:
                desktop = desktops[path]
                results[path, "app"].append(measure(desktop, lambda: start_app(desktop), "lumitack-remote",
                                                    args.idle_seconds, waiters[path]))
                results[path, "bare"].append(measure(desktop, lambda: start_bare(desktop), "bare_tray",
                                                     args.idle_seconds, waiters[path]))
        for app in apps:
            app.log_file.close()
    finally:
        close_path(bus, watcher)
        for desktop in desktops.values():
            desktop.close()

    def median(path, who, key):
        return statistics.median(r[key] for r in results[path, who])

    rows = []
    for path in paths:
        def row(figure, key, scale, unit):
            return (figure + PATHS[path], median(path, "app", key) * scale, median(path, "bare", key) * scale, unit)
        rows += [
            row("start-up to tray icon docked" if path == "xembed" else "start-up to tray icon shown", "startup",
                1e3, "ms"),
            row("idle RSS after the first menu opening", "rss", 1 / 1024, "MB"),
            row(f"idle CPU ticks in {args.idle_seconds:g} s", "ticks", 1, "ticks"),
            row(f"idle wake-ups in {args.idle_seconds:g} s", "wakeups", 1, ""),
        ]
        print(f"{args.runs} runs each{PATHS[path]}, medians; every run: "
              + "; ".join(f"{who} " + ", ".join(f"{r['startup'] * 1e3:.0f} ms/{r['rss'] // 1024} MB/{r['ticks']}t/"
                                                 f"{r['wakeups']}w" for r in results[path, who])
                          for who in ("app", "bare")))
        if path == "sni":
            print("registration received to icon read back, medians: "
                  + ", ".join(f"{who} {median(path, who, 'to_icon'):.1f} ms" for who in ("app", "bare")))
    print(f"{'figure':72} {'project':>12} {'baseline':>12} {'ratio':>8}")
    for figure, project, baseline, unit in rows:
        ratio = project / baseline if baseline else (1.0 if project == baseline else float("inf"))
        p, b = f"{project:.1f} {unit}".strip(), f"{baseline:.1f} {unit}".strip()
        print(f"{figure:72} {p:>12} {b:>12} {ratio:7.2f}x")
        print(f"RESULT|{figure}|{p}|{b}|{ratio:.2f}")


if __name__ == "__main__":
    main()
