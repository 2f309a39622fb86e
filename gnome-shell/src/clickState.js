// What the panel button does with a click, and with what happens around the app's menu while it is
// open: a state machine with no shell in it, so that the same file runs in GNOME Shell and in the
// tests. Each event answers the actions to take, in order:
//   'activate'    ask the app to open its menu at the button
//   'close'       ask the app to close it
//   'place'       (windowShown only) the window that showed is the menu: place it and focus it
//   'highlight', 'unhighlight'   the button's look follows the menu
// Times are milliseconds from any fixed origin.

// An app that has not answered a request by then gets the next click as a new one.
export const ANSWER_WAIT_MS = 3000;

// A double click counts as one: users who learnt to double-click tray icons get an open menu.
export const DOUBLE_CLICK_MS = 400;

export class MenuState {
    // doubleClickMs: the desktop's double-click time.
    constructor(doubleClickMs = DOUBLE_CLICK_MS) {
        this._doubleClickMs = doubleClickMs;
        this._pressedAt = -Infinity;
        // 'closed', 'opening' (asked to open), 'open', 'closing' (asked to close)
        this.state = 'closed';
        this._since = 0;
        // The menu window asked for has not shown yet: the app's next window is the menu.
        this._placeBefore = null;
        this._highlighted = false;
    }

    // A left click (or a touch) on the button.
    press(now) {
        const pressedAt = this._pressedAt;
        this._pressedAt = now;
        if (now - pressedAt < this._doubleClickMs && this.state !== 'closed')
            return [];
        if (this.state === 'open')
            return this._to('closing', now, ['close']);
        // A second press while the app has yet to answer the first is part of the same click.
        if ((this.state === 'opening' || this.state === 'closing') && now - this._since < ANSWER_WAIT_MS)
            return [];
        this._placeBefore = now + ANSWER_WAIT_MS;
        this._since = now;
        return this._to('opening', now, ['activate']);
    }

    // The app's own word: its menu opened or closed (however it was asked, or by itself).
    menuShown(shown, now) {
        if (!shown)
            return this._closed(now);
        // Left over from before a request to close: the answer to that request follows.
        if (this.state === 'closing')
            return [];
        return this._to('open', now, this._look(true));
    }

    // A window of the app showed: whether it is the menu that a click asked for.
    windowShown(now) {
        if (this._placeBefore === null || now > this._placeBefore ||
            (this.state !== 'opening' && this.state !== 'open'))
            return [];
        this._placeBefore = null;
        return ['place'];
    }

    // The placed menu window went away: the menu is closed even if the app does not say so.
    windowGone(now) {
        return this._closed(now);
    }

    // A press that landed neither on the button nor on the menu, the shell taking the keyboard for
    // a menu, a dialog or the overview.
    outside(now) {
        if (this.state !== 'open' && this.state !== 'opening')
            return [];
        return this._to('closing', now, ['close']);
    }

    // The request to open failed (the app left the bus, refused or did not answer).
    activateFailed(now) {
        return this.state === 'opening' ? this._closed(now) : [];
    }

    // The app left the bus.
    appGone(now) {
        return this._closed(now);
    }

    _closed(now) {
        this._placeBefore = null;
        return this._to('closed', now, this._look(false));
    }

    _look(on) {
        if (this._highlighted === on)
            return [];
        this._highlighted = on;
        return [on ? 'highlight' : 'unhighlight'];
    }

    _to(state, now, actions) {
        if (state !== this.state)
            this._since = now;
        this.state = state;
        return actions;
    }
}
