"""Helpers that drive the real app under Xvfb with a tray host, through xdotool."""
import json
import os
import plistlib
import shutil
import signal
import subprocess
import tempfile
import time
import traceback


OPTIONS_TITLE = "Lumitack Remote Options"


class E2EError(AssertionError):
    pass


def wait_until(predicate, timeout=10.0, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise E2EError(f"timed out waiting for {what}")


class Desktop:
    """An X server of our own with a tray host and no D-Bus, so Qt docks through XEmbed."""

    def __init__(self, artifacts):
        self.artifacts = artifacts
        os.makedirs(artifacts, exist_ok=True)
        self.tmp = tempfile.mkdtemp(prefix="lumitack-e2e-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise E2EError("Xvfb did not start")
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime,
                        DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
        self.env.pop("QT_QPA_PLATFORM", None)
        self.trayer = None

    def start_tray(self):
        self.trayer = subprocess.Popen(
            ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
             "--SetDockType", "true", "--transparent", "false"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.xdotool("search", "--classname", "^panel$", check=False).strip(), 10, "the tray")

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise E2EError(f"xdotool {' '.join(args)} failed: {result.stderr}")
        return result.stdout

    def window_shot(self, window, name):
        """One window alone, as docs/menu.png shows the menu."""
        path = os.path.join(self.artifacts, name + ".png")
        subprocess.run(["import", "-window", window, path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def screenshot(self, name):
        path = os.path.join(self.artifacts, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def close(self):
        for p in (self.trayer, self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)


def copy_private_libraries(binary, root):
    """The app's own modules (lib/lumitack-remote/ beside its bin/), copied into the layout ROOT."""
    shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(binary)), "..", "lib", "lumitack-remote"),
                    os.path.join(root, "lib", "lumitack-remote"))


class App:
    """The real app, started from a private copy of bin/, lib/ and share/, with a private home."""

    def __init__(self, desktop, binary, bundle, host=None, channels=None, code=None, name="app", host2=None,
                 home_files=None, lang="C.UTF-8", icons=None):
        self.desktop = desktop
        self.root = tempfile.mkdtemp(prefix="lumitack-app-", dir=desktop.tmp)
        os.makedirs(os.path.join(self.root, "bin"))
        shutil.copy2(binary, os.path.join(self.root, "bin", "lumitack-remote"))
        copy_private_libraries(binary, self.root)
        self.bundle = os.path.join(self.root, "share", "lumitack-remote")
        shutil.copytree(bundle, self.bundle)
        if icons:
            # The installed layout: the tray icon's theme folder beside the bundle.
            shutil.copytree(icons, os.path.join(self.root, "share", "icons"))
        if host:
            # Player 2 never reaches out either: the discard port on loopback refuses at once.
            with open(os.path.join(self.bundle, "settings.plist"), "wb") as f:
                plistlib.dump({"remoteControlHost": host, "remoteControlHost2": host2 or "127.0.0.1:9"}, f)
        if channels is not None:
            with open(os.path.join(self.bundle, "channels.json"), "w") as f:
                f.write(channels)
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        for relative, content in (home_files or {}).items():
            os.makedirs(os.path.dirname(os.path.join(self.home, relative)), exist_ok=True)
            with open(os.path.join(self.home, relative), "w") as f:
                f.write(content)
        if code is not None:
            os.makedirs(os.path.dirname(self.options_file), mode=0o700)
            with open(self.options_file, "wb") as f:
                plistlib.dump({"freeboxcode": code, "version": 100}, f)
        self.log_path = os.path.join(desktop.artifacts, name + ".log")
        self.log_file = open(self.log_path, "w")
        self.env = dict(desktop.env, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"))
        # The session's language: English (the C locale) unless the scenario asks for another.
        for var in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            self.env.pop(var, None)
        self.env["LANG"] = lang
        self.binary = os.path.join(self.root, "bin", "lumitack-remote")
        self.process = subprocess.Popen([self.binary], env=self.env, stdout=self.log_file, stderr=subprocess.STDOUT)
        self.pid = self.process.pid

    @property
    def autostart_entry(self):
        return os.path.join(self.home, ".config", "autostart", "com.lumitack.Remote.desktop")

    @property
    def options_file(self):
        return os.path.join(self.home, ".local", "share", "Lumitack", "useroptions")

    def log_lines(self):
        with open(self.log_path, errors="replace") as f:
            return f.read().splitlines()

    def maps_library(self, name):
        """Whether the app has a shared object whose file name starts with `name` loaded."""
        with open(f"/proc/{self.pid}/maps") as f:
            return any(os.path.basename(line.split()[-1]).startswith(name) for line in f if len(line.split()) > 5)

    def wait_for_log(self, line, count=1, timeout=10.0):
        wait_until(lambda: self.log_lines().count(line) >= count, timeout, f"log line {line!r} x{count}")

    def windows(self):
        out = self.desktop.xdotool("search", "--pid", str(self.pid), check=False)
        return [w for w in out.split()]

    def icon_window(self):
        """The docked icon: the app's window inside the tray."""
        def find():
            for w in self.desktop.xdotool("search", "--classname", "^lumitack-remote$", check=False).split():
                geo = self.geometry(w)
                if geo and geo["WIDTH"] <= 64 and geo["HEIGHT"] <= 64 and geo["Y"] > 700:
                    return w
            return None
        return wait_until(find, 15, "the tray icon")

    def geometry(self, window):
        out = self.desktop.xdotool("getwindowgeometry", "--shell", window, check=False)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        try:
            return {k: int(v) for k, v in values.items()}
        except ValueError:
            return None

    def _open_menu_window(self):
        """The app's large visible window that is not the options window, or None."""
        out = self.desktop.xdotool("search", "--onlyvisible", "--classname", "^lumitack-remote$", check=False)
        for w in out.split():
            geo = self.geometry(w)
            if geo and geo["WIDTH"] > 100 and geo["HEIGHT"] > 100 and \
                    self.desktop.xdotool("getwindowname", w, check=False).strip() != OPTIONS_TITLE:
                return w
        return None

    def menu_window(self):
        """The open menu: the app's large visible window."""
        return wait_until(self._open_menu_window, 10, "the menu window")

    def menu_is_open(self):
        return self._open_menu_window() is not None

    def options_window(self):
        """The options window, once it is on the screen."""
        return wait_until(lambda: self.desktop.xdotool("search", "--onlyvisible", "--name", f"^{OPTIONS_TITLE}$",
                                                       check=False).split()[:1], 5, "the options window")[0]

    def options_is_open(self):
        return bool(self.desktop.xdotool("search", "--onlyvisible", "--name", f"^{OPTIONS_TITLE}$",
                                         check=False).strip())

    def option_point(self, name):
        """Screen position of a control of the options window."""
        geo = self.geometry(self.options_window())
        spot = self.layout["options"][name]
        return geo["X"] + spot["x"], geo["Y"] + spot["y"]

    def load_geometry(self, tool):
        """Where the controls sit in the menu window, from the same description the app loaded."""
        env = dict(self.desktop.env, QT_QPA_PLATFORM="offscreen", HOME=os.path.join(self.root, "geometry-home"))
        out = subprocess.run([tool, self.bundle], env=env, capture_output=True, text=True, check=True).stdout
        self.layout = json.loads(out.strip().splitlines()[-1])
        return self.layout

    def menu_origin(self):
        geo = self.geometry(self.menu_window())
        return geo["X"], geo["Y"]

    def point_of(self, name, rows=0):
        """Screen position of a control or fixed row, with `rows` channel rows in the menu."""
        x0, y0 = self.menu_origin()
        spot = self.layout[name]
        shift = 20 * rows if spot["y"] > self.layout["rowsTop"] else 0
        return x0 + spot["x"], y0 + spot["y"] + shift

    def row_point(self, index):
        x0, y0 = self.menu_origin()
        return x0 + self.layout["width"] // 2, y0 + self.layout["rowsTop"] + 20 * index + 10

    def click_at(self, point):
        self.desktop.xdotool("mousemove", str(point[0]), str(point[1]))
        self.desktop.xdotool("mousemove", str(point[0] + 1), str(point[1]))
        self.desktop.xdotool("click", "1")

    def move_to(self, point):
        self.desktop.xdotool("mousemove", str(point[0]), str(point[1]))

    def read_options(self):
        with open(self.options_file, "rb") as f:
            return plistlib.load(f)

    def click_icon(self):
        geo = self.geometry(self.icon_window())
        self.desktop.xdotool("mousemove", str(geo["X"] + geo["WIDTH"] // 2), str(geo["Y"] + geo["HEIGHT"] // 2),
                             "click", "1")

    def type(self, text):
        self.desktop.xdotool("type", "--delay", "30", text)

    def key(self, name):
        self.desktop.xdotool("key", name)

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.pid, signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log_file.close()
        return self.process.returncode


class FakeBox:
    """The fake set-top box on loopback; every key it receives is a line "key K" on its stdout."""

    def __init__(self, binary, artifacts, code, name="fakebox"):
        self.out_path = os.path.join(artifacts, name + ".out")
        self.out = open(self.out_path, "w")
        self.process = subprocess.Popen([binary, "--port", "0", "--code", code,
                                         "--record", os.path.join(artifacts, name + ".jsonl")],
                                        stdout=self.out, stderr=subprocess.STDOUT)
        line = wait_until(lambda: self._first_line(), 10, "the fake box to listen")
        self.host = line.split()[-1]

    def _first_line(self):
        with open(self.out_path) as f:
            first = f.readline()
        return first if first.endswith("\n") and first.startswith("listening on") else None

    def keys(self):
        with open(self.out_path) as f:
            return [line.split()[1] for line in f if line.startswith("key ") and "(wrong code)" not in line]

    def wait_for_keys(self, expected, timeout=10.0):
        wait_until(lambda: self.keys()[:len(expected)] == expected and len(self.keys()) >= len(expected), timeout,
                   f"the box to receive {expected} (got {self.keys()})")
        if self.keys() != expected:
            raise E2EError(f"the box received {self.keys()}, expected exactly {expected}")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)
        self.out.close()


# What a failed scenario may raise; the others are faults of the runner itself.
SCENARIO_ERRORS = (E2EError, AssertionError, OSError, subprocess.SubprocessError)


def run_scenarios(named, artifacts, args, start_tray=True, errors=SCENARIO_ERRORS):
    """Runs each (name, scenario) on a desktop of its own; a failure keeps a screenshot. Returns
    the exit status: 1 when any failed."""
    failures = 0
    for name, scenario in named:
        desktop = Desktop(os.path.join(artifacts, name))
        try:
            if start_tray:
                desktop.start_tray()
            scenario(desktop, args)
            print(f"PASS {name}")
        except errors:
            failures += 1
            print(f"FAIL {name}")
            traceback.print_exc()
            desktop.screenshot("failure")
        finally:
            desktop.close()
    return 1 if failures else 0
