// Where the app's menu window goes: under the panel button, its left edge at the button's, kept
// inside the work area of the button's monitor (below the top bar). A panel at the bottom of the
// screen (some extensions move it there) opens the menu above the button.
//
// No shell in here: the same file runs in GNOME Shell and in the tests. Rectangles are
// {x, y, width, height} in stage pixels; the button's may be fractional.

// The window's top-left corner, in whole pixels.
export function menuPosition(button, size, workArea) {
    const areaRight = workArea.x + workArea.width;
    const areaBottom = workArea.y + workArea.height;
    const above = button.y + button.height / 2 > workArea.y + workArea.height / 2;
    // The edge next to the button touches it, or the work area's edge when the panel reaches past
    // the button; a window taller than the room it has runs off the far edge rather than covering
    // the button.
    const y = above
        ? Math.min(Math.round(button.y), areaBottom) - size.height
        : Math.max(Math.round(button.y + button.height), workArea.y);
    // The right edge stays inside; a window wider than the area starts at its left edge.
    const x = Math.max(workArea.x, Math.min(Math.round(button.x), areaRight - size.width));
    return {x, y};
}
