// The extension's shell part (remote.js) against a stand-in shell and a stand-in app on a real
// D-Bus bus: what a click sends, which window it places and where, what closes the menu, and that
// disabling leaves nothing behind. Run inside a bus of its own, against one build, with the app's
// headers that hold the names both sides use:
//   dbus-run-session -- gjs -m remote_test.js legacy|esm EXTENSION_DIR HEADER...
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import {check, finish, load as loadModule} from './harness.js';

const [variant, dir, ...headers] = ARGV;

const load = name => loadModule(variant, dir, name);

// -- waiting on the main loop, as the shell runs one
function waitFor(condition, ms = 3000) {
    const end = GLib.get_monotonic_time() + ms * 1000;
    const context = GLib.MainContext.default();
    while (!condition()) {
        if (GLib.get_monotonic_time() > end)
            return false;
        if (!context.iteration(false))
            GLib.usleep(2000);
    }
    return true;
}

// Lets the bus deliver what is on its way, for checks that something did not happen.
function settle() {
    waitFor(() => false, 150);
}

// -- the stand-in shell
class Emitter {
    constructor() {
        this._handlers = new Map();
        this._next = 1;
    }

    connect(signal, handler) {
        this._handlers.set(this._next, [signal, handler]);
        return this._next++;
    }

    disconnect(id) {
        if (!this._handlers.delete(id))
            throw new Error(`disconnect of an unknown handler ${id}`);
    }

    emit(signal, ...args) {
        let result;
        for (const [s, handler] of [...this._handlers.values()]) {
            if (s === signal)
                result = handler(this, ...args);
        }
        return result;
    }

    get handlerCount() {
        return this._handlers.size;
    }
}

const BUTTON = {x: 1070, y: 0, width: 58, height: 32};

class PanelButton extends Emitter {
    constructor(...args) {
        super();
        this._init(...args);
    }

    _init(_alignment, name, dontCreateMenu) {
        this.accessibleName = name;
        this.hasOwnMenu = !dontCreateMenu;
        this.children = [];
        this.pseudoClasses = new Set();
        this.visible = true;
        this.hover = false;
        this.destroyed = false;
    }

    add_child(child) {
        this.children.push(child);
    }

    add_style_pseudo_class(name) {
        this.pseudoClasses.add(name);
    }

    remove_style_pseudo_class(name) {
        this.pseudoClasses.delete(name);
    }

    get_transformed_position() {
        return [BUTTON.x, BUTTON.y];
    }

    get_transformed_size() {
        return [BUTTON.width, BUTTON.height];
    }

    contains(actor) {
        return actor === this || this.children.includes(actor);
    }

    destroy() {
        this.destroyed = true;
    }
}

const EventType = {BUTTON_PRESS: 1, TOUCH_BEGIN: 2, KEY_PRESS: 3, MOTION: 4};
const Clutter = {
    EventType, EVENT_STOP: true, EVENT_PROPAGATE: false, KEY_space: 0x20, KEY_Return: 0xff0d, KEY_KP_Enter: 0xff8d,
    Settings: {get_default: () => ({double_click_time: 400})},
};
const press = (x, y, actor = null) => ({
    type: () => EventType.BUTTON_PRESS, get_coords: () => [x, y], get_time: () => 4242, actor,
});

const Meta = {WindowClientType: {WAYLAND: 0, X11: 1}};

class Window extends Emitter {
    constructor(pid, client, rect, title = 'Lumitack Remote menu') {
        super();
        this.title = title;
        this.pid = pid;
        this.client = client;
        this.rect = {...rect};
        this.moves = [];
    }

    get_pid() {
        return this.pid;
    }

    get_client_type() {
        return this.client;
    }

    get_title() {
        return this.title;
    }

    is_override_redirect() {
        return false;
    }

    get_frame_rect() {
        return {...this.rect};
    }

    move_frame(userOp, x, y) {
        this.moves.push([userOp, x, y]);
        this.rect.x = x;
        this.rect.y = y;
    }

    resize(width, height) {
        this.rect.width = width;
        this.rect.height = height;
        this.emit('size-changed');
    }
}

const activated = [];
const Main = {
    panel: {
        statusArea: {},
        addToStatusArea(role, button) {
            this.statusArea[role] = button;
        },
    },
    overview: new Emitter(),
    layoutManager: {
        findIndexForActor: () => 0,
        findMonitorForActor: () => ({x: 0, y: 0, width: 1280, height: 800}),
        getWorkAreaForMonitor: () => ({x: 0, y: 32, width: 1280, height: 768}),
    },
    uiGroup: {add_child() {}},
    activateWindow: win => activated.push(win),
};

const stage = Object.assign(new Emitter(), {
    focus: null,
    get_key_focus() {
        return this.focus;
    },
    get_event_actor: event => event.actor,
});
const shellGlobal = {
    display: new Emitter(),
    stage,
    create_app_launch_context: () => ({get_startup_notify_id: () => 'gnome-shell/Lumitack Remote/7-1-test_TIME4242'}),
};

// The shell's clock, moved by the test: double clicks and waits are its business.
let clock = 1000;
const ShellGLib = new Proxy(GLib, {
    get: (target, key) => key === 'get_monotonic_time' ? () => clock * 1000 : target[key],
});

class Label {
    constructor(props) {
        Object.assign(this, props);
    }

    get_preferred_width() {
        return [80, 80];
    }

    set_position() {}

    destroy() {}
}
const St = {Icon: class {
    constructor(props) {
        Object.assign(this, props);
    }
}, Label};

// -- the stand-in app: the app's interface on a connection of its own
const APP_XML = `<node><interface name="com.lumitack.Remote.Shell">
  <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="i" direction="in"/>
    <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="i" direction="in"/>
    <arg type="s" direction="in"/></method>
  <method name="Close"/>
  <signal name="MenuShownChanged"><arg type="b"/></signal>
</interface></node>`;

function connectToBus() {
    return Gio.DBusConnection.new_for_address_sync(GLib.getenv('DBUS_SESSION_BUS_ADDRESS'),
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, null, null);
}

function requestName(connection, name) {
    connection.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'RequestName',
        new GLib.Variant('(su)', [name, 4]), null, Gio.DBusCallFlags.NONE, -1, null);
}

function nameHasOwner(name) {
    return Gio.DBus.session.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
        'NameHasOwner', new GLib.Variant('(s)', [name]), null, Gio.DBusCallFlags.NONE, -1, null).deep_unpack()[0];
}

class App {
    constructor() {
        this.calls = [];
        this.failNextActivate = false;
        this.connection = connectToBus();
        this.object = Gio.DBusExportedObject.wrapJSObject(APP_XML, this);
        this.object.export(this.connection, '/com/lumitack/Remote');
        requestName(this.connection, 'com.lumitack.Remote');
    }

    ActivateAsync(args, invocation) {
        this.calls.push(['Activate', ...args]);
        if (this.failNextActivate) {
            this.failNextActivate = false;
            invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied', 'refused');
            return;
        }
        invocation.return_value(null);
    }

    Close() {
        this.calls.push(['Close']);
    }

    menuShown(shown) {
        this.object.emit_signal('MenuShownChanged', new GLib.Variant('(b)', [shown]));
    }
}

// -- the run
// The bus names and the menu's title are the app's too.
{
    const {APP_NAME, APP_PATH, APP_INTERFACE, OWN_NAME, MENU_TITLE} = await load('remote');
    const text = headers.map(h => new TextDecoder().decode(GLib.file_get_contents(h)[1])).join('\n');
    for (const name of [APP_NAME, APP_PATH, APP_INTERFACE, OWN_NAME, MENU_TITLE])
        check(`the app's headers name "${name}" too`, text.includes(`"${name}"`), true);
}
// The entry file as the shell loads it: GNOME 43 and 44 run it with `imports` and call init(); 45
// and later import it (here only as far as its imports of the shell, which plain gjs has not).
const gi = {Clutter, Gio, GLib: ShellGLib, GObject: {registerClass: cls => cls}, Meta, St};
const modules = {remote: await load('remote'), placement: await load('placement'), clickState: await load('clickState')};
let extension;
if (variant === 'legacy') {
    const [, bytes] = GLib.file_get_contents(`${dir}/extension.js`);
    const entry = new Function('imports', 'global', `${new TextDecoder().decode(bytes)}\nreturn init;`);
    const init = entry({
        gi, ui: {main: Main, panelMenu: {Button: PanelButton}},
        misc: {extensionUtils: {getCurrentExtension: () => ({imports: modules, dir: Gio.File.new_for_path(dir)})}},
    }, shellGlobal);
    extension = init();
} else {
    let error = null;
    try {
        await import(`file://${dir}/extension.js`);
    } catch (e) {
        error = e;
    }
    check('the entry file parses and links up to the shell\'s own modules', [error?.name,
        error?.message.startsWith('Unable to load file from: resource:///org/gnome/shell/')], ['ImportError', true]);
    extension = modules.remote.makeExtension({
        ...gi, Main, PanelMenu: {Button: PanelButton}, global: shellGlobal, placement: modules.placement,
        clickState: modules.clickState, dir: Gio.File.new_for_path(dir),
    });
}
const pid = new Gio.Credentials().get_unix_pid();
const baseline = [shellGlobal.display.handlerCount, stage.handlerCount, Main.overview.handlerCount];

extension.enable();
const button = Main.panel.statusArea['lumitack-remote'];
check('the button is in the top bar under its role', !!button, true);
check('it has no shell menu of its own, and a name', [button.hasOwnMenu, button.accessibleName],
    [false, 'Lumitack Remote']);
check('it shows the app\'s themed icon, with the file as fallback',
    [button.children[0].gicon.get_names()[0], button.children[0].fallback_gicon.get_file().get_basename()],
    ['com.lumitack.Remote', 'com.lumitack.Remote.svg']);
check('it owns its bus name while enabled', waitFor(() => nameHasOwner('com.lumitack.Remote.GnomeShell')), true);
settle();
check('no app on the bus: no button', button.visible, false);

const app = new App();
check('the app on the bus: the button shows', waitFor(() => button.visible), true);

// A click: the app hears of it with the click, the button's rectangle and a token.
check('a click is stopped at the button', button.vfunc_event(press(1099, 16, button)), true);
check('the app hears of the click', waitFor(() => app.calls.length === 1), true);
check('with the click, the button and a token', app.calls[0],
    ['Activate', 1099, 16, 1070, 0, 58, 32, 'gnome-shell/Lumitack Remote/7-1-test_TIME4242']);

// The app's window shows: placed under the button, right edge on screen, and focused. Another
// program's window, and another window of the app, showing first, are left alone.
const other = new Window(pid + 1, Meta.WindowClientType.WAYLAND, {x: 5, y: 5, width: 300, height: 200});
shellGlobal.display.emit('window-created', other);
other.emit('shown');
const firstRun = new Window(pid, Meta.WindowClientType.WAYLAND, {x: 400, y: 300, width: 300, height: 100},
    'Lumitack Remote Options');
shellGlobal.display.emit('window-created', firstRun);
firstRun.emit('shown');
check('another window of the app is not taken for the menu', firstRun.moves, []);
// On Wayland the title may come after the window: none is no reason to leave it.
const menu = new Window(pid, Meta.WindowClientType.WAYLAND, {x: 52, y: 118, width: 234, height: 507}, '');
shellGlobal.display.emit('window-created', menu);
check('nothing is moved while the window is being created', menu.moves, []);
menu.emit('shown');
check('another program\'s window is left alone', other.moves, []);
check('the menu goes under the button, inside the screen', menu.moves, [[true, 1046, 32]]);
check('and gets the keyboard', activated.includes(menu), true);
app.menuShown(true);
check('the app\'s word highlights the button', waitFor(() => button.pseudoClasses.has('active')), true);
menu.resize(239, 707);
check('grown wider: moved to keep its right edge on screen', menu.moves.at(-1), [true, 1041, 32]);

// The options window, opened from the menu, is not taken for it.
const options = new Window(pid, Meta.WindowClientType.WAYLAND, {x: 400, y: 300, width: 300, height: 100}, '');
shellGlobal.display.emit('window-created', options);
options.emit('shown');
check('a later window of the app, even untitled, is left where it is', options.moves, []);

// Presses: inside the menu and on the button's own path nothing; elsewhere a request to close.
clock += 1000;
stage.emit('captured-event', press(1100, 300));
stage.emit('captured-event', press(1099, 16, button));
settle();
check('a press inside the menu or on the button does not close it', app.calls.length, 1);
stage.emit('captured-event', press(896, 640));
check('a press elsewhere asks the app to close', waitFor(() => app.calls.length === 2) && app.calls[1], ['Close']);
app.menuShown(false);
check('the app\'s word unhighlights', waitFor(() => !button.pseudoClasses.has('active')), true);

// Another program cannot pose as the app.
const stranger = connectToBus();
stranger.emit_signal(null, '/com/lumitack/Remote', 'com.lumitack.Remote.Shell', 'MenuShownChanged',
    new GLib.Variant('(b)', [true]));
settle();
check('a signal from another program is ignored', button.pseudoClasses.has('active'), false);

// The other ways to close: the button itself, the shell taking the keyboard, the overview.
const closings = [
    ['a click on the button while open', () => button.vfunc_event(press(1099, 16, button))],
    ['the shell taking the keyboard', () => {
        stage.focus = {};
        stage.emit('notify::key-focus');
        stage.focus = null;
    }],
    ['the overview', () => Main.overview.emit('showing')],
];
for (const [name, close] of closings) {
    clock += 1000;
    const calls = app.calls.length;
    button.vfunc_event(press(1099, 16, button));
    waitFor(() => app.calls.length === calls + 1);
    app.menuShown(true);
    waitFor(() => button.pseudoClasses.has('active'));
    clock += 1000;
    close();
    check(`${name} asks the app to close`, waitFor(() => app.calls.length === calls + 2) && app.calls.at(-1),
        ['Close']);
    app.menuShown(false);
    waitFor(() => !button.pseudoClasses.has('active'));
}

// A refused request: the next click tries again at once.
clock += 1000;
app.failNextActivate = true;
let calls = app.calls.length;
button.vfunc_event(press(1099, 16, button));
waitFor(() => app.calls.length === calls + 1);
settle();
clock += 500;
button.vfunc_event(press(1099, 16, button));
check('after a refused click the next one is sent', waitFor(() => app.calls.length === calls + 2) &&
    app.calls.at(-1)[0], 'Activate');

// An X11 window (the app under Xwayland): followed, focused, left where the app put it.
const x11 = new Window(pid, Meta.WindowClientType.X11, {x: 866, y: 32, width: 234, height: 507});
shellGlobal.display.emit('window-created', x11);
check('an X11 menu window is focused at the next turn', waitFor(() => activated.includes(x11)), true);
check('and not moved', x11.moves, []);
app.menuShown(true);
waitFor(() => button.pseudoClasses.has('active'));
calls = app.calls.length;
clock += 1000;
stage.emit('captured-event', press(900, 100));
settle();
check('a press inside the X11 menu does not close it', app.calls.length, calls);
x11.emit('unmanaged');
check('its window going away unhighlights', button.pseudoClasses.has('active'), false);

// The app leaves: the button goes; it comes back with the app.
app.connection.close_sync(null);
check('the app gone: the button hides', waitFor(() => !button.visible), true);

// Disabled: nothing left behind.
const waiting = new Window(pid, Meta.WindowClientType.WAYLAND, {x: 0, y: 0, width: 10, height: 10});
shellGlobal.display.emit('window-created', waiting);
extension.disable();
check('disabled: the button is destroyed', button.destroyed, true);
check('no handler is left on the shell', [shellGlobal.display.handlerCount, stage.handlerCount,
    Main.overview.handlerCount], baseline);
check('none on the app\'s windows', [menu.handlerCount, x11.handlerCount, waiting.handlerCount], [0, 0, 0]);
check('the bus name is released', waitFor(() => !nameHasOwner('com.lumitack.Remote.GnomeShell')), true);

finish(variant);
