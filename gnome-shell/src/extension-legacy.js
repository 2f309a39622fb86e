// GNOME 43 and 44 load extensions through `imports`: init() answers the object that the shell
// enables and disables.
/* exported init */
const {Clutter, Gio, GLib, GObject, Meta, St} = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const Me = imports.misc.extensionUtils.getCurrentExtension();

function init() {
    return Me.imports.remote.makeExtension({
        Clutter, Gio, GLib, GObject, Meta, St, Main, PanelMenu, global,
        placement: Me.imports.placement,
        clickState: Me.imports.clickState,
        dir: Me.dir,
    });
}
