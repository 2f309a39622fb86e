#!/usr/bin/env python3
"""One instance per session, the signals and a missing bundle, on a real X server with a tray."""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

from driver import App, E2EError, copy_private_libraries, run_scenarios, wait_until

HANDED_OVER = "Another instance is running: handed over to it"
TAKEN_OVER = "Single instance: taking over the socket a previous instance left"


def socket_path(desktop):
    return os.path.join(desktop.runtime, "lumitack-remote", "instance.socket")


def icons(desktop):
    """The app's icons docked in the tray (any process)."""
    found = []
    for w in desktop.xdotool("search", "--classname", "^lumitack-remote$", check=False).split():
        out = desktop.xdotool("getwindowgeometry", "--shell", w, check=False)
        geo = dict(line.split("=", 1) for line in out.split() if "=" in line)
        if geo and int(geo["WIDTH"]) <= 64 and int(geo["HEIGHT"]) <= 64 and int(geo["Y"]) > 700:
            found.append(w)
    return found


def start_again(app, token=None, timeout=10):
    """Another start of the same installation in the same session; returns (status, output, seconds)."""
    env = dict(app.env)
    env.pop("XDG_ACTIVATION_TOKEN", None)
    env.pop("DESKTOP_STARTUP_ID", None)
    if token:
        env["XDG_ACTIVATION_TOKEN"] = token
    began = time.monotonic()
    done = subprocess.run([app.binary], env=env, capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout + done.stderr, time.monotonic() - began


def expect_handed_over(app, token=None):
    status, output, seconds = start_again(app, token)
    assert status == 0, f"a second start exits 0, not {status}: {output}"
    assert output.strip().splitlines() == [HANDED_OVER], f"a second start says only that it handed over: {output!r}"
    return seconds


def scenario_second_start(desktop, args):
    """A second start opens the first one's menu at its icon and ends with 0; one icon stays."""
    app = App(desktop, args.bin, args.bundle)
    try:
        app.icon_window()
        seconds = expect_handed_over(app, token="e2e-token_TIME1")
        app.wait_for_log("applicationShouldHandleReopen (token? 1)")
        app.wait_for_log("menuWillOpen (active? 1)")
        geo = app.geometry(app.menu_window())
        icon = app.geometry(app.icon_window())
        assert geo["HEIGHT"] > 300, f"the menu holds the remote panel: {geo}"
        assert abs((geo["Y"] + geo["HEIGHT"]) - icon["Y"]) < 80, f"the menu opens at the icon: {geo} {icon}"
        desktop.screenshot("menu-from-second-start")
        assert len(icons(desktop)) == 1, f"one icon: {icons(desktop)}"
        # A start while the menu is open leaves it open, and one without a token works too.
        expect_handed_over(app)
        app.wait_for_log("applicationShouldHandleReopen (token? 0)")
        assert app.menu_is_open(), "the menu stays open"
        assert app.log_lines().count("menuWillOpen (active? 1)") == 1
        app.key("Escape")
        app.wait_for_log("menuDidClose (active? 1)")
        print(f"second start: handed over in {seconds * 1000:.0f} ms")
    finally:
        assert app.stop() == 0


def scenario_simultaneous_starts(desktop, args):
    """Starts at the same moment end with exactly one instance and one icon."""
    apps, others = [], []
    try:
        first = App(desktop, args.bin, args.bundle, name="app0")
        apps.append(first)
        others = [subprocess.Popen([first.binary], env=first.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True) for _ in range(3)]
        everyone = [first.process] + others
        wait_until(lambda: sum(p.poll() is not None for p in everyone) >= len(everyone) - 1, 20,
                   "all starts but one to end")
        running = [p for p in everyone if p.poll() is None]
        ended = [p for p in everyone if p.poll() is not None]
        assert len(running) == 1, f"one instance runs: {len(running)}"
        assert all(p.returncode == 0 for p in ended), f"the others exit 0: {[p.returncode for p in ended]}"
        # The ended ones never made an icon: the one that docks is the instance's.
        wait_until(lambda: len(icons(desktop)) == 1, 15, "the one icon")
        for p in others:
            if p.poll() is not None:
                assert HANDED_OVER in p.stdout.read(), "a start that ended handed over"
    finally:
        for p in others:
            if p.poll() is None:
                p.terminate()
                p.wait(5)
        for app in apps:
            app.stop()


def scenario_stale_socket(desktop, args):
    """A killed instance leaves its socket; the next start takes it over and is reachable."""
    killed = App(desktop, args.bin, args.bundle, name="killed")
    killed.icon_window()
    os.kill(killed.pid, signal.SIGKILL)
    killed.process.wait(5)
    killed.log_file.close()
    assert os.path.exists(socket_path(desktop)), "the killed instance left its socket"
    wait_until(lambda: not icons(desktop), 10, "the killed icon to go")
    app = App(desktop, args.bin, args.bundle, name="next")
    try:
        app.icon_window()
        app.wait_for_log(TAKEN_OVER)
        expect_handed_over(app)
        app.wait_for_log("menuWillOpen (active? 1)")
        app.menu_window()
    finally:
        assert app.stop() == 0


def scenario_signals(desktop, args):
    """SIGTERM, SIGINT and SIGHUP end the app through its quit path, with status 0."""
    for number, name in ((signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT"), (signal.SIGHUP, "SIGHUP")):
        app = App(desktop, args.bin, args.bundle, name=name)
        try:
            app.icon_window()
            os.kill(app.pid, number)
            status = app.process.wait(10)
            lines = app.log_lines()
            assert status == 0, f"{name}: status 0, not {status}"
            assert lines[-2:] == [f"{name} received: quitting", "quitApp"], f"{name}: the quit line last: {lines[-3:]}"
            wait_until(lambda: not icons(desktop), 5, "the icon to go")
            assert not os.path.exists(socket_path(desktop)), f"{name}: the socket goes with the instance"
        finally:
            app.stop()


def install_copy(desktop, args, label, damage):
    """A copy of bin/, lib/ and share/ under its own name, damaged by `damage(bundle)`."""
    root = os.path.join(desktop.tmp, label.replace(" ", "-"))
    os.makedirs(os.path.join(root, "bin"))
    shutil.copy2(args.bin, os.path.join(root, "bin", "lumitack-remote"))
    copy_private_libraries(args.bin, root)
    bundle = os.path.join(root, "share", "lumitack-remote")
    shutil.copytree(args.bundle, bundle)
    damage(bundle)
    home = os.path.join(root, "home")
    os.makedirs(home)
    return os.path.join(root, "bin", "lumitack-remote"), bundle, dict(desktop.env, HOME=home)


def scenario_missing_bundle(desktop, args):
    """No bundle, or no interface description in it: one line naming the place, status 1."""
    cases = [
        ("no bundle", shutil.rmtree, "Cannot start: no bundle at {bundle}"),
        ("no interface description", lambda bundle: os.remove(os.path.join(bundle, "MainMenu.ui")),
         "Cannot start: no interface description MainMenu.ui in {bundle}"),
    ]
    for label, damage, line in cases:
        binary, bundle, env = install_copy(desktop, args, label, damage)
        done = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=20)
        assert done.returncode == 1, f"{label}: status 1, not {done.returncode}: {done.stderr}"
        lines = (done.stdout + done.stderr).strip().splitlines()
        assert lines == [line.format(bundle=bundle)], f"{label}: one line naming the place: {lines}"
        assert not icons(desktop), f"{label}: no icon"
    # Without its catalogue the app still starts, as before: no channels, one line.
    binary, bundle, env = install_copy(desktop, args, "no catalogue",
                                       lambda bundle: os.remove(os.path.join(bundle, "channels.json")))
    log_path = os.path.join(desktop.artifacts, "no-catalogue.log")
    with open(log_path, "w") as log:
        process = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_until(lambda: icons(desktop), 15, "the icon")
        assert process.poll() is None, "the app runs without its catalogue"
        with open(log_path) as log:
            assert "channel list channels.json not found" in log.read().splitlines()
    finally:
        process.terminate()
        assert process.wait(5) == 0


def scenario_hostile_peers(desktop, args):
    """Garbage, a silent peer and a flood on the socket: refused, and the app still answers."""
    app = App(desktop, args.bin, args.bundle)
    peers = []
    try:
        app.icon_window()
        path = socket_path(desktop)

        def peer(data=b""):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            if data:
                s.sendall(data)
            peers.append(s)
            return s

        garbage = peer(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n" + os.urandom(64))
        app.wait_for_log("Hand-over refused: not a hand-over message")
        assert garbage.recv(16) == b"", "garbage gets no answer"
        silent = peer()
        app.wait_for_log("Hand-over refused: the peer sent no whole message in time", timeout=5)
        assert silent.recv(16) == b"", "a silent peer is dropped"
        # A flood held open, and the icon still opens the menu meanwhile.
        for _ in range(100):
            try:
                peer()
            except OSError:
                break
        app.click_icon()
        app.wait_for_log("menuWillOpen (active? 1)")
        app.menu_window()
        app.wait_for_log("Hand-over refused: too many connections at once")
        app.key("Escape")
        app.wait_for_log("menuDidClose (active? 1)")
        for s in peers:
            s.close()
        # Once they are gone, a real second start gets through.
        expect_handed_over(app)
        app.wait_for_log("menuWillOpen (active? 1)", 2)
        assert app.process.poll() is None, "the app still runs"
    finally:
        for s in peers:
            s.close()
        assert app.stop() == 0


SCENARIOS = {
    "second_start": scenario_second_start,
    "simultaneous_starts": scenario_simultaneous_starts,
    "stale_socket": scenario_stale_socket,
    "signals": scenario_signals,
    "missing_bundle": scenario_missing_bundle,
    "hostile_peers": scenario_hostile_peers,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--only", choices=sorted(SCENARIOS), action="append")
    args = parser.parse_args()
    return run_scenarios(((name, SCENARIOS[name]) for name in args.only or SCENARIOS), args.artifacts, args)


if __name__ == "__main__":
    sys.exit(main())
