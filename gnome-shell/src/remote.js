// Lumitack Remote's panel button inside GNOME Shell: one click opens the app's menu at the button,
// with the keyboard in it. The app draws the menu in a window of its own; the button hands the
// click to the app over D-Bus, then places and focuses that window when it shows, keeps it placed
// while it grows, and asks the app to close it when a press lands outside it or the shell takes
// the keyboard (its own menus, the overview). The button shows only while the app is running.
//
// No imports here: the build for GNOME 43 and 44 (`imports`) and the one for 45 and later (ES
// modules) each pass in the shell's modules, `global` and the extension's folder.

export const APP_NAME = 'com.lumitack.Remote';
export const APP_PATH = '/com/lumitack/Remote';
export const APP_INTERFACE = 'com.lumitack.Remote.Shell';
// Owned while the extension is enabled: the app then leaves its tray icon off.
export const OWN_NAME = 'com.lumitack.Remote.GnomeShell';
// The button's role in the top bar's status area.
export const ROLE = 'lumitack-remote';
// The app's menu window has this title (MenuWindowTitle in the app); its other windows have others.
export const MENU_TITLE = 'Lumitack Remote menu';
const ICON_NAME = 'com.lumitack.Remote';
// The button's accessible name and tooltip: the product's name, the same in every language (the
// button shows no other text).
const TITLE = 'Lumitack Remote';
const TOOLTIP_DELAY_MS = 600;
const CALL_TIMEOUT_MS = 2000;

let ButtonClass = null;

// Registered once per shell session: GObject types outlive a disable.
function buttonClass({Clutter, GObject, PanelMenu}) {
    if (ButtonClass)
        return ButtonClass;
    ButtonClass = GObject.registerClass(
        class LumitackRemoteButton extends PanelMenu.Button {
            _init(onPress) {
                super._init(0.0, TITLE, true);
                this._onPress = onPress;
            }

            vfunc_event(event) {
                const type = event.type();
                const key = type === Clutter.EventType.KEY_PRESS &&
                    [Clutter.KEY_space, Clutter.KEY_Return, Clutter.KEY_KP_Enter].includes(event.get_key_symbol());
                // Every button: the app has one menu, with its options and quit rows in it.
                if (type === Clutter.EventType.BUTTON_PRESS || type === Clutter.EventType.TOUCH_BEGIN || key) {
                    this._onPress?.(event);
                    return Clutter.EVENT_STOP;
                }
                return Clutter.EVENT_PROPAGATE;
            }
        });
    return ButtonClass;
}

export function makeExtension(shell) {
    return new LumitackRemote(shell);
}

class LumitackRemote {
    constructor(shell) {
        this._s = shell;
    }

    enable() {
        const {Gio, St, Main, clickState} = this._s;
        const bus = Gio.DBus.session;
        this._cancellable = new Gio.Cancellable();
        this._state = new clickState.MenuState(this._s.Clutter.Settings.get_default().double_click_time);
        this._handlers = [];
        this._waiting = new Map(); // app windows not shown yet -> how to stop waiting
        this._menuWindow = null;
        this._menuWindowHandlers = [];
        this._appOwner = null;
        this._appPid = null;

        this._button = new (buttonClass(this._s))(event => this._pressed(event));
        this._button.add_child(new St.Icon({
            gicon: new Gio.ThemedIcon({name: ICON_NAME}),
            // The themed icon exists once the app's package is installed; the extension's own copy
            // serves an app run from elsewhere.
            fallback_gicon: new Gio.FileIcon({file: this._s.dir.get_child('icons').get_child(`${ICON_NAME}.svg`)}),
            style_class: 'system-status-icon',
        }));
        this._button.visible = false;
        this._connect(this._button, 'notify::hover', () => this._hoverChanged());
        Main.panel.addToStatusArea(ROLE, this._button);

        this._ownId = bus.own_name(OWN_NAME, Gio.BusNameOwnerFlags.NONE, null, null);
        this._watchId = bus.watch_name(APP_NAME, Gio.BusNameWatcherFlags.NONE,
            (_c, _name, owner) => this._appAppeared(owner), () => this._appVanished());
        this._signalId = bus.signal_subscribe(APP_NAME, APP_INTERFACE, 'MenuShownChanged', APP_PATH, null,
            Gio.DBusSignalFlags.NONE, (_c, sender, _p, _i, _s, params) => {
                if (sender === this._appOwner)
                    this._do(this._state.menuShown(params.deep_unpack()[0], this._now()));
            });

        const global = this._s.global;
        this._connect(global.display, 'window-created', (_d, win) => this._windowCreated(win));
        this._connect(global.stage, 'captured-event', (_stage, event) => this._stageEvent(event));
        this._connect(global.stage, 'notify::key-focus', () => this._keyFocusChanged());
        this._connect(Main.overview, 'showing', () => this._do(this._state.outside(this._now())));
    }

    disable() {
        const {Gio} = this._s;
        const bus = Gio.DBus.session;
        // The menu goes with the button; nothing waits for the answer.
        if (this._state.state === 'open' || this._state.state === 'opening') {
            bus.call(APP_NAME, APP_PATH, APP_INTERFACE, 'Close', null, null, Gio.DBusCallFlags.NO_AUTO_START,
                CALL_TIMEOUT_MS, null, null);
        }
        this._cancellable.cancel();
        this._hideTooltip();
        for (const [object, id] of this._handlers)
            object.disconnect(id);
        this._handlers = [];
        for (const stop of [...this._waiting.values()])
            stop();
        this._untrackMenuWindow();
        bus.signal_unsubscribe(this._signalId);
        bus.unwatch_name(this._watchId);
        bus.unown_name(this._ownId);
        this._button.destroy();
        this._button = null;
    }

    _connect(object, signal, handler) {
        this._handlers.push([object, object.connect(signal, handler)]);
    }

    _now() {
        return this._s.GLib.get_monotonic_time() / 1000;
    }

    // -- the app on the bus
    _appAppeared(owner) {
        const {Gio, GLib} = this._s;
        this._appOwner = owner;
        this._appPid = null;
        // Its windows are told apart by their process.
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [owner]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, this._cancellable, (connection, result) => {
                let pid = null;
                try {
                    [pid] = connection.call_finish(result).deep_unpack();
                } catch (e) {
                    if (!e.matches?.(Gio.IOErrorEnum, Gio.IOErrorEnum.CANCELLED))
                        console.warn(`Lumitack Remote: cannot tell the app's process: ${e.message}`);
                    return;
                }
                if (this._appOwner !== owner)
                    return;
                this._appPid = pid;
                this._button.visible = true;
            });
    }

    _appVanished() {
        this._appOwner = null;
        this._appPid = null;
        if (this._button) {
            this._button.visible = false;
            this._hideTooltip();
        }
        this._untrackMenuWindow();
        this._do(this._state.appGone(this._now()));
    }

    _call(method, parameters, onError) {
        const {Gio} = this._s;
        Gio.DBus.session.call(APP_NAME, APP_PATH, APP_INTERFACE, method, parameters, null,
            Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, this._cancellable, (connection, result) => {
                try {
                    connection.call_finish(result);
                } catch (e) {
                    if (e.matches?.(Gio.IOErrorEnum, Gio.IOErrorEnum.CANCELLED))
                        return;
                    console.warn(`Lumitack Remote: ${method} failed: ${e.message}`);
                    onError?.();
                }
            });
    }

    // An xdg-activation token for the app's menu window, as the shell gives an app it launches.
    _activationToken(time) {
        const {Gio} = this._s;
        try {
            const context = this._s.global.create_app_launch_context(time, -1);
            const info = Gio.AppInfo.create_from_commandline('lumitack-remote', TITLE,
                Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION);
            return context.get_startup_notify_id(info, []) ?? '';
        } catch (e) {
            console.warn(`Lumitack Remote: no activation token: ${e.message}`);
            return '';
        }
    }

    // -- the button
    _buttonRect() {
        const [x, y] = this._button.get_transformed_position();
        const [width, height] = this._button.get_transformed_size();
        return {x, y, width, height};
    }

    _pressed(event) {
        this._hideTooltip();
        this._do(this._state.press(this._now()), {event});
    }

    _do(actions, {event = null, window = null} = {}) {
        const {GLib, Main} = this._s;
        for (const action of actions) {
            switch (action) {
            case 'activate': {
                const [x, y] = event.get_coords();
                const r = this._buttonRect();
                const args = [x, y, r.x, r.y, r.width, r.height].map(Math.round);
                this._call('Activate',
                    new GLib.Variant('(iiiiiis)', [...args, this._activationToken(event.get_time())]),
                    () => this._do(this._state.activateFailed(this._now())));
                break;
            }
            case 'close':
                this._call('Close', null);
                break;
            case 'place':
                this._trackMenuWindow(window);
                // The shell can move and focus only windows it manages (a Qt::Popup under X11 is
                // none): the app's own grabs serve that one.
                if (window.is_override_redirect())
                    break;
                this._place(window);
                Main.activateWindow(window);
                break;
            case 'highlight':
                this._hideTooltip();
                this._button?.add_style_pseudo_class('active');
                break;
            case 'unhighlight':
                this._button?.remove_style_pseudo_class('active');
                break;
            }
        }
    }

    // -- the app's windows
    _windowCreated(win) {
        const {GLib, Meta} = this._s;
        if (this._appPid === null || win.get_pid() !== this._appPid)
            return;
        const shown = () => {
            stop();
            // A title not there yet does not rule the window out.
            const title = win.get_title();
            if (!title || title === MENU_TITLE)
                this._do(this._state.windowShown(this._now()), {window: win});
        };
        const ids = [win.connect('unmanaged', () => stop())];
        let idle = 0;
        const stop = () => {
            ids.forEach(id => win.disconnect(id));
            if (idle)
                GLib.source_remove(idle);
            idle = 0;
            this._waiting.delete(win);
        };
        // Moving a window from inside `window-created` can bring the shell down: a Wayland window is
        // placed as it shows, before its first frame. An X11 window is on screen as soon as it is
        // managed (no `shown` comes): at the next turn.
        if (win.get_client_type() === Meta.WindowClientType.X11) {
            idle = GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                idle = 0;
                shown();
                return GLib.SOURCE_REMOVE;
            });
        } else {
            ids.push(win.connect('shown', shown));
        }
        this._waiting.set(win, stop);
    }

    _trackMenuWindow(win) {
        this._untrackMenuWindow();
        this._menuWindow = win;
        this._menuWindowHandlers = [
            win.connect('size-changed', () => this._place(win)),
            win.connect('unmanaged', () => {
                this._untrackMenuWindow();
                this._do(this._state.windowGone(this._now()));
            }),
        ];
    }

    _untrackMenuWindow() {
        if (this._menuWindow)
            this._menuWindowHandlers.forEach(id => this._menuWindow.disconnect(id));
        this._menuWindow = null;
        this._menuWindowHandlers = [];
    }

    _place(win) {
        const {Main, Meta, placement} = this._s;
        // An X11 window is where the app asked before it mapped, which window managers honour.
        if (win.get_client_type() === Meta.WindowClientType.X11)
            return;
        const frame = win.get_frame_rect();
        const area = Main.layoutManager.getWorkAreaForMonitor(Main.layoutManager.findIndexForActor(this._button));
        const to = placement.menuPosition(this._buttonRect(), {width: frame.width, height: frame.height},
            {x: area.x, y: area.y, width: area.width, height: area.height});
        if (to.x !== frame.x || to.y !== frame.y)
            win.move_frame(true, to.x, to.y);
    }

    // -- what closes the menu besides the app itself
    _stageEvent(event) {
        const {Clutter} = this._s;
        const type = event.type();
        if ((type !== Clutter.EventType.BUTTON_PRESS && type !== Clutter.EventType.TOUCH_BEGIN) ||
            (this._state.state !== 'open' && this._state.state !== 'opening'))
            return Clutter.EVENT_PROPAGATE;
        const target = this._s.global.stage.get_event_actor(event);
        if (target && this._button.contains(target))
            return Clutter.EVENT_PROPAGATE; // the button's own press handles it
        const [x, y] = event.get_coords();
        const r = this._menuWindow?.get_frame_rect();
        if (r && x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
            return Clutter.EVENT_PROPAGATE;
        this._do(this._state.outside(this._now()));
        return Clutter.EVENT_PROPAGATE;
    }

    _keyFocusChanged() {
        const stage = this._s.global.stage;
        const focus = stage.get_key_focus();
        // None (a window has the keyboard) or the stage itself; our button's focus is no menu.
        if (!focus || focus === stage || this._button.contains(focus))
            return;
        this._do(this._state.outside(this._now()));
    }

    // -- the tooltip: the shell draws none for panel buttons
    _hoverChanged() {
        const {GLib} = this._s;
        this._hideTooltip();
        if (!this._button.hover || this._state.state !== 'closed')
            return;
        this._tooltipTimeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, TOOLTIP_DELAY_MS, () => {
            this._tooltipTimeout = 0;
            this._showTooltip();
            return GLib.SOURCE_REMOVE;
        });
    }

    _showTooltip() {
        const {St, Main} = this._s;
        this._tooltip = new St.Label({style_class: 'dash-label', text: TITLE});
        Main.uiGroup.add_child(this._tooltip);
        const r = this._buttonRect();
        const monitor = Main.layoutManager.findMonitorForActor(this._button);
        const [, width] = this._tooltip.get_preferred_width(-1);
        let x = Math.round(r.x + (r.width - width) / 2);
        if (monitor)
            x = Math.max(monitor.x, Math.min(x, monitor.x + monitor.width - width));
        this._tooltip.set_position(x, Math.round(r.y + r.height + 4));
    }

    _hideTooltip() {
        if (this._tooltipTimeout) {
            this._s.GLib.source_remove(this._tooltipTimeout);
            this._tooltipTimeout = 0;
        }
        this._tooltip?.destroy();
        this._tooltip = null;
    }
}
