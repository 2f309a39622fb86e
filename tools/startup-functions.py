#!/usr/bin/env python3
"""Writes cmake/startup-functions.txt: the app's own functions that run up to idle after the first
menu opening, which the link places side by side (cmake/StartupOrder.cmake).

The kernel maps a program's code 64 KB around each page it touches; with the code that runs
scattered over the whole binary, nearly all of it ends up resident. This runs the app as
bench/desktop_bench.py does (installed layout under Xvfb: start, icon docked, menu opened
and closed, idle) under callgrind, dumps what ran at the idle point, and lists the functions of
the binary that ran, by their symbol names, sorted; on both tray paths (XEmbed, and the
StatusNotifierItem with bench/sni_watcher on a private bus), as the benchmark measures both.

  cmake -S . -B build/unordered -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMITACK_STARTUP_ORDER=OFF
  cmake --build build/unordered --target lumitack-remote bundle sni_watcher
  tools/startup-functions.py --build build/unordered [--out cmake/startup-functions.txt]

The build must not be ordered already: valgrind reads no symbols from the section the ordered
functions are placed in, so their names would be missing from the profile.

Needs valgrind (Debian package valgrind). Run it again when start-up code moves; a stale list only
lets some start-up code fall among the rest again.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "bench"))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import desktop_bench as db  # noqa: E402
import driver  # noqa: E402


def executed_functions(profile, binary_name):
    """Names of the functions of `binary_name` with any cost of their own in a callgrind profile."""
    objects, functions = {}, {}

    def name(table, text):
        # Callgrind's name compression: "(id) name" the first time, "(id)" after.
        m = re.match(r"\((\d+)\)(?: (.*))?$", text)
        if not m:
            return text
        if m.group(2) is not None:
            table[m.group(1)] = m.group(2)
        return table[m.group(1)]

    ran, obj, fn_obj, fn, after_call = set(), None, None, None, False
    with open(profile) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("ob="):
                obj = name(objects, line[3:])
            elif line.startswith("fn="):
                fn, fn_obj = name(functions, line[3:]), obj
            elif line.startswith("cob="):
                name(objects, line[4:])
            elif line.startswith("cfn="):
                name(functions, line[4:])
            elif line.startswith("calls="):
                after_call = True  # the next cost line is the call's inclusive cost, not fn's own
            elif line[:1].isdigit() or line[:1] in "+-*":
                if after_call:
                    after_call = False
                elif fn_obj and os.path.basename(fn_obj) == binary_name:
                    ran.add(fn)
    return ran


def section_names(binary, ran):
    """Every symbol name of the functions that ran, as their sections are named.

    Callgrind gives one name per address; the section of a constructor or destructor is named
    after another of its aliases (C2 for C1, D2 for D1), and a local alias after its function.
    All the names at each address are listed: one that names no section is ignored by the link.
    """
    by_address, address_of = {}, {}
    out = subprocess.run(["nm", "--defined-only", binary], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        words = line.split()
        if len(words) == 3 and words[1] in "tTwW":
            address = int(words[0], 16)
            by_address.setdefault(address, set()).add(words[2])
            address_of[words[2]] = address
    names = set()
    for fn in ran:
        fn = re.sub(r"'\d+$", "", fn)  # callgrind's mark of a recursion level
        names.update(by_address.get(address_of.get(fn), {fn}))
    # Names only: callgrind's "(below main)" and bare addresses are no sections.
    return {re.sub(r"\.localalias$", "", n) for n in names if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.$]*", n)}


def profile_run(build, work, path):
    """The app's functions that ran up to idle after the first opening, on one tray path."""
    profile = os.path.join(work, path, "callgrind.out")

    class ProfiledPopen(db.TimedPopen):
        """Starts the app (not the X server, tray, bus or watcher) under callgrind."""

        def __init__(self, cmd, *a, **kw):
            if isinstance(cmd, list) and cmd[0].endswith("/bin/lumitack-remote"):
                cmd = ["valgrind", "--tool=callgrind", "--demangle=no", "--dump-instr=no",
                       f"--callgrind-out-file={profile}"] + cmd
            super().__init__(cmd, *a, **kw)

    subprocess.Popen = ProfiledPopen
    desktop = driver.Desktop(os.path.join(work, path))
    bus = watcher = None
    try:
        # As the benchmark does: trayer on XEmbed; no tray and a watcher on a private bus on SNI.
        wait_for_icon, bus, watcher = db.prepare_path(path, desktop, os.path.join(build, "bench", "sni_watcher"),
                                                      os.path.join(work, path, "watcher.log"))
        app = driver.App(desktop, os.path.join(build, "bin", "lumitack-remote"),
                         os.path.join(build, "share", "lumitack-remote"), icons=os.path.join(build, "share", "icons"))
        try:
            _, icon, open_menu, _ = wait_for_icon(desktop, app.process, "lumitack-remote")
            # Under callgrind the app is slow to open and close its menu.
            db.first_opening(desktop, "lumitack-remote", icon, open_menu, timeout=60)
            subprocess.run(["callgrind_control", "--dump", str(app.process.pid)], check=True,
                           stdout=subprocess.DEVNULL)
        finally:
            db.stop(app.process)
            app.log_file.close()
    finally:
        db.close_path(bus, watcher)
        desktop.close()
    # The dump taken at the idle point; the one at exit (no number) adds the shutdown.
    dump = profile + ".1"
    if not os.path.exists(dump):
        sys.exit(f"startup-functions: callgrind wrote no profile at the idle point ({path})")
    return executed_functions(dump, "lumitack-remote")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="a build configured with -DLUMITACK_STARTUP_ORDER=OFF")
    parser.add_argument("--out", default=os.path.join(here, "..", "cmake", "startup-functions.txt"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    for tool in ("valgrind", "callgrind_control", "nm"):
        if not shutil.which(tool):
            sys.exit(f"startup-functions: {tool} is not installed (Debian package valgrind or binutils; bash tools/setup.sh)")
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        if "LUMITACK_STARTUP_ORDER:BOOL=ON" in f.read():
            sys.exit(f"startup-functions: {build} is built with its start-up functions ordered; "
                     "profile a build configured with -DLUMITACK_STARTUP_ORDER=OFF")
    work = tempfile.mkdtemp(prefix="startup-functions-")
    ran = set().union(*(profile_run(build, work, path) for path in ("xembed", "sni")))
    names = sorted(section_names(os.path.join(build, "bin", "lumitack-remote"), ran))
    if not names:
        sys.exit("startup-functions: callgrind named none of the app's functions (no symbols?)")
    with open(args.out, "w") as f:
        f.write("# The app's functions that run up to idle after the first menu opening, on either tray\n"
                "# path, written by tools/startup-functions.py; cmake/StartupOrder.cmake places them\n"
                "# side by side.\n")
        f.writelines(n + "\n" for n in names)
    print(f"startup-functions: {len(names)} functions in {args.out}")


if __name__ == "__main__":
    main()
