"""The end-to-end scenarios. Each takes a fresh desktop (Xvfb + trayer) and the command-line args."""
import json
import os
import unicodedata

from driver import App, E2EError, FakeBox, wait_until

CODE = "12345678"


def matches(catalogue, text):
    """The names the app lists for a search text, as the app finds them (first ten rows)."""
    needle = unicodedata.normalize("NFC", text.lower())
    seen, out = set(), []
    for entry in catalogue:
        name = entry.get("name")
        if not isinstance(name, str) or name in seen:
            continue
        seen.add(name)
        if needle and needle in unicodedata.normalize("NFC", name.lower()):
            out.append(entry)
    return out


def digits(entry):
    return list(str(int(entry.get("id", 0))))


def start(desktop, args, code=CODE, lang="C.UTF-8"):
    box = FakeBox(args.fakebox, desktop.artifacts, code=CODE)
    app = App(desktop, args.bin, args.bundle, host=box.host, code=code, lang=lang)
    app.load_geometry(args.geometry)
    with open(os.path.join(app.bundle, "channels.json"), encoding="utf-8") as f:
        app.catalogue = json.load(f)
    app.icon_window()
    return box, app


def open_menu(app, count):
    wait_until(lambda: not app.menu_is_open(), 5, "the menu window to leave the screen")
    shown = app.log_lines().count("showMenu")
    app.click_icon()
    # WORKAROUND: a click that comes within a few tens of milliseconds of the menu closing itself
    # (Return, a row) is still taken by the X pointer grab that Qt is letting go of, and never
    # reaches the icon. No person clicks that fast; the test clicks again once.
    try:
        app.wait_for_log("showMenu", shown + 1, timeout=0.5)
    except E2EError:
        app.click_icon()
    app.wait_for_log("menuWillOpen (active? 1)", count)
    app.menu_window()


def scenario_menu_opens(desktop, args):
    app = App(desktop, args.bin, args.bundle)
    try:
        app.icon_window()
        app.click_icon()
        app.wait_for_log("showMenu")
        app.wait_for_log("menuWillOpen (active? 1)")
        menu = app.menu_window()
        geo = app.geometry(menu)
        if geo["HEIGHT"] < 300:
            raise E2EError(f"the menu should hold the remote panel: {geo}")
        desktop.screenshot("menu-open")
        # docs/menu.png
        desktop.window_shot(menu, "menu")
        app.key("Escape")
        app.wait_for_log("menuDidClose (active? 1)")
    finally:
        app.stop()


def scenario_search_tune_options_quit(desktop, args):
    box, app = start(desktop, args)
    try:
        found = matches(app.catalogue, "fra")
        if len(found) < 2:
            raise E2EError("the shipped catalogue should have two channels matching 'fra'")
        # 1-4: open, type, see the rows, Down and Return tunes the second match.
        open_menu(app, 1)
        app.type("fra")
        app.wait_for_log("updateMenu", 3)
        wait_until(lambda: app.log_lines().count(f"filtered channel: {found[1]['name']}") >= 1, 5, "the rows")
        desktop.screenshot("rows")
        app.key("Down")
        app.wait_for_log("Arrow down key")
        app.key("Return")
        box.wait_for_keys(digits(found[1]))
        app.wait_for_log("menuDidClose (active? 1)")
        # 5: reopened, the field is empty and has the keyboard.
        open_menu(app, 2)
        app.type("fra")
        app.wait_for_log("updateMenu", 6)
        # 6: hover a row and click it.
        app.click_at(app.row_point(0))
        box.wait_for_keys(digits(found[1]) + digits(found[0]))
        app.wait_for_log("menuDidClose (active? 1)", 2)
        # 7: with no rows the options row is first; Up takes the selection there, Return opens it.
        open_menu(app, 3)
        for _ in range(3):
            app.key("Up")
        app.key("Return")
        wait_until(lambda: app.desktop.xdotool("search", "--onlyvisible", "--name", "Lumitack Remote Options",
                                               check=False).strip(), 5, "the options window")
        desktop.screenshot("options")
        # 8: a code typed there lands in the options file.
        app.type("4321")
        wait_until(lambda: app.read_options().get("freeboxcode") == CODE + "4321", 5, "the typed code on disk")
        # 9: the quit row ends the app with status 0.
        open_menu(app, 4)
        app.click_at(app.point_of("quitMenuItem"))
        wait_until(lambda: app.process.poll() is not None, 5, "the app to exit")
        if app.process.returncode != 0:
            raise E2EError(f"quit should exit 0, not {app.process.returncode}")
        if any(CODE in line for line in app.log_lines()):
            raise E2EError("the remote code leaked into the log")
    finally:
        app.stop()
        box.stop()


def scenario_resting_pointer_keeps_the_keyboards_choice(desktop, args):
    box, app = start(desktop, args)
    try:
        found = matches(app.catalogue, "fra")
        open_menu(app, 1)
        # The pointer rests where the rows will appear, then stays still while they come.
        app.move_to(app.row_point(2))
        app.type("fra")
        app.wait_for_log("updateMenu", 3)
        app.key("Return")
        box.wait_for_keys(digits(found[0]))
    finally:
        app.stop()
        box.stop()


def scenario_volume_clicks_inside_the_open_menu(desktop, args):
    box, app = start(desktop, args)
    try:
        open_menu(app, 1)
        # The network code is loaded by the first key, not before.
        if app.maps_library("libQt6Network") or app.maps_library("lumitack-network.so"):
            raise E2EError("QtNetwork is loaded before the first key")
        for _ in range(3):
            app.click_at(app.point_of("buttonVolPlus"))
        box.wait_for_keys(["vol_inc"] * 3)
        if not app.maps_library("lumitack-network.so"):
            raise E2EError("the keys went out without the network module")
        app.wait_for_log("buttonVolPlus", 3)
        if not app.menu_is_open():
            raise E2EError("the menu stays open while the panel's buttons are pressed")
        if app.log_lines().count("menuDidClose (active? 1)"):
            raise E2EError("the menu closed")
    finally:
        app.stop()
        box.stop()


def scenario_french_session(desktop, args):
    """LANG=fr_FR.UTF-8: the menu, its rows and the options window read French, the log stays English."""
    box, app = start(desktop, args, lang="fr_FR.UTF-8")
    try:
        open_menu(app, 1)
        # docs/menu-fr.png, beside the English docs/menu.png
        desktop.window_shot(app.menu_window(), "menu")
        rest = app.geometry(app.menu_window())["HEIGHT"]
        # Ten rows, the most the menu lists: it still fits a 1366x768 screen.
        found = matches(app.catalogue, "a")
        if len(found) < 10:
            raise E2EError("the shipped catalogue should have ten channels matching 'a'")
        app.type("a")
        wait_until(lambda: app.log_lines().count(f"filtered channel: {found[9]['name']}") >= 1, 5, "ten rows")
        wait_until(lambda: app.geometry(app.menu_window())["HEIGHT"] >= rest + 10 * 20, 5, "the menu to grow")
        geo = app.geometry(app.menu_window())
        desktop.window_shot(app.menu_window(), "menu-ten-rows")
        if geo["HEIGHT"] > 768 or geo["WIDTH"] > 1366:
            raise E2EError(f"the menu with ten rows does not fit a 1366x768 screen: {geo}")
        app.key("Escape")
        app.wait_for_log("menuDidClose (active? 1)")
        # The options row, by the keyboard: its window has the French title.
        open_menu(app, 2)
        for _ in range(3):
            app.key("Up")
        app.key("Return")
        # xdotool's name search takes ASCII only: the window is found by its product name.
        options = wait_until(lambda: app.desktop.xdotool("search", "--onlyvisible", "--name", "Lumitack Remote$",
                                                         check=False).split(), 5, "the options window")
        title = app.desktop.xdotool("getwindowname", options[0]).strip()
        if title != "Préférences de Lumitack Remote":
            raise E2EError(f"the options window is titled {title!r}")
        desktop.window_shot(options[0], "options")
        # The log is English whatever the language: the lines every scenario waits for are there.
        for line in ("showMenu", "Enter key", "Interface language: fr"):
            if not any(l == line or l.startswith(line) for l in app.log_lines()):
                raise E2EError(f"the log lacks {line!r}")
    finally:
        app.stop()
        box.stop()


def open_options_over_rows(app, count):
    """Opens the menu, lists channel rows, and opens the options window from its row by keyboard."""
    open_menu(app, count)
    app.type("fra")
    app.wait_for_log("updateMenu", 3 * count)
    rows = min(len(matches(app.catalogue, "fra")), 10)
    downs = app.log_lines().count("Arrow down key")
    for _ in range(rows):
        app.key("Down")
    app.wait_for_log("Arrow down key", downs + rows)
    app.key("Return")
    app.options_window()
    wait_until(lambda: not app.menu_is_open(), 5, "the menu to close for the options window")


def scenario_code_field_keys_stay_in_the_options_window(desktop, args):
    """Return, Escape, and the arrows then Return in the code field close the options window; with
    channel rows behind it, nothing is tuned and the quit row is out of reach."""
    box, app = start(desktop, args)
    try:
        for count, keys in enumerate((["Return"], ["Escape"], ["Up", "Return"], ["Down", "Return"],
                                      ["Down", "Down", "Return"]), start=1):
            open_options_over_rows(app, count)
            closes = app.log_lines().count("windowWillClose")
            for key in keys:
                app.key(key)
            app.wait_for_log("windowWillClose", closes + 1)
            wait_until(lambda: not app.options_is_open(), 5, f"the options window to close on {keys}")
            if app.process.poll() is not None:
                raise E2EError(f"the app ended on {keys} in the code field")
        if box.keys():
            raise E2EError(f"keys in the code field sent {box.keys()} to the box")
        lines = app.log_lines()
        if "quitApp" in lines or any(line.startswith("selectChannel") for line in lines):
            raise E2EError("a key in the code field reached the menu")
    finally:
        app.stop()
        box.stop()


def scenario_player_choice_reaches_the_second_box(desktop, args):
    """Player 2 sends to the second box; an invalid host is not taken; a typed host is."""
    box1 = FakeBox(args.fakebox, desktop.artifacts, code=CODE, name="box1")
    box2 = FakeBox(args.fakebox, desktop.artifacts, code=CODE, name="box2")
    app = App(desktop, args.bin, args.bundle, host=box1.host, host2=box2.host, code=CODE)
    try:
        app.load_geometry(args.geometry)
        app.icon_window()

        def options():
            open_menu(app, app.log_lines().count("menuWillOpen (active? 1)") + 1)
            app.click_at(app.point_of("optionMenuItem"))
            app.options_window()

        def volume_up(count):
            open_menu(app, app.log_lines().count("menuWillOpen (active? 1)") + 1)
            app.click_at(app.point_of("buttonVolPlus"))
            app.wait_for_log("buttonVolPlus", count)
            app.key("Escape")

        options()
        app.click_at(app.option_point("player2Option"))
        app.wait_for_log("Player 2 chosen")
        volume_up(1)
        box2.wait_for_keys(["vol_inc"])
        # Text that fails the check is not taken, also when the window closes with it.
        options()
        app.click_at(app.option_point("playerHostField"))
        app.type("http://" + box1.host)
        app.key("Return")
        app.wait_for_log("Typed host not taken: The host only, without http://.")
        wait_until(lambda: not app.options_is_open(), 5, "the options window to close")
        if app.read_options().get("freeboxplayer") != 2:
            raise E2EError(f"the invalid host replaced the choice: {app.read_options()}")
        volume_up(2)
        box2.wait_for_keys(["vol_inc", "vol_inc"])
        # A valid host is taken as it is typed and applies to the next key.
        options()
        app.click_at(app.option_point("playerHostField"))
        app.type(box1.host)
        app.key("Return")
        app.wait_for_log(f"Host chosen: {box1.host}")
        volume_up(3)
        box1.wait_for_keys(["vol_inc"])
        box2.wait_for_keys(["vol_inc", "vol_inc"])
        if app.read_options().get("freeboxplayer") != box1.host:
            raise E2EError(f"the typed host is not in the options file: {app.read_options()}")
    finally:
        app.stop()
        box1.stop()
        box2.stop()


def scenario_start_at_login_switch(desktop, args):
    """The box shows an entry switched off (Hidden=true) as off; checking it writes a working entry,
    unchecking it removes the entry."""
    relative = os.path.join(".config", "autostart", "com.lumitack.Remote.desktop")
    hidden = "[Desktop Entry]\nType=Application\nName=Lumitack Remote\nExec=lumitack-remote\nHidden=true\n"
    app = App(desktop, args.bin, args.bundle, home_files={relative: hidden})
    try:
        app.load_geometry(args.geometry)
        app.icon_window()
        open_menu(app, 1)
        app.click_at(app.point_of("optionMenuItem"))
        app.options_window()
        # Off as shown: the click turns it on (a box shown on would have removed the entry).
        app.click_at(app.option_point("startAtLoginBox"))
        app.wait_for_log("Start at login turned on")

        def entry():
            try:
                with open(app.autostart_entry) as f:
                    return f.read()
            except FileNotFoundError:
                return None
        text = entry()
        if not text or "Hidden=true" in text or "TryExec=" not in text or "Exec=" not in text:
            raise E2EError(f"the entry written does not start the app: {text!r}")
        app.click_at(app.option_point("startAtLoginBox"))
        app.wait_for_log("Start at login turned off")
        if entry() is not None:
            raise E2EError("unchecking the box left the entry")
    finally:
        app.stop()


def scenario_click_acts_on_its_row(desktop, args):
    """The pointer rests on the first row while the keyboard moves the highlight away: a click there
    with no movement tunes the first row."""
    box, app = start(desktop, args)
    try:
        found = matches(app.catalogue, "fra")
        open_menu(app, 1)
        app.type("fra")
        app.wait_for_log("updateMenu", 3)
        wait_until(lambda: app.log_lines().count(f"filtered channel: {found[1]['name']}") >= 1, 5, "the rows")
        x, y = app.row_point(0)
        app.move_to((x, y))
        app.move_to((x + 1, y))
        app.key("Down")
        app.key("Down")
        app.wait_for_log("Arrow down key", 2)
        desktop.xdotool("click", "1")
        box.wait_for_keys(digits(found[0]))
        app.wait_for_log("menuDidClose (active? 1)")
    finally:
        app.stop()
        box.stop()


SCENARIOS = [
    scenario_menu_opens,
    scenario_search_tune_options_quit,
    scenario_resting_pointer_keeps_the_keyboards_choice,
    scenario_volume_clicks_inside_the_open_menu,
    scenario_french_session,
    scenario_code_field_keys_stay_in_the_options_window,
    scenario_player_choice_reaches_the_second_box,
    scenario_start_at_login_switch,
    scenario_click_acts_on_its_row,
]
