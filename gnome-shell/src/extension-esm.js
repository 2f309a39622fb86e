// GNOME 45 and later load extensions as ES modules, with one Extension object per extension.
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import GObject from 'gi://GObject';
import Meta from 'gi://Meta';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as PanelMenu from 'resource:///org/gnome/shell/ui/panelMenu.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import * as clickState from './clickState.js';
import * as placement from './placement.js';
import {makeExtension} from './remote.js';

export default class LumitackRemoteExtension extends Extension {
    enable() {
        this._remote = makeExtension({
            Clutter, Gio, GLib, GObject, Meta, St, Main, PanelMenu, global, placement, clickState, dir: this.dir,
        });
        this._remote.enable();
    }

    disable() {
        this._remote.disable();
        this._remote = null;
    }
}
