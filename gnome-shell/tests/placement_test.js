// Where the menu window goes for a button in the top bar, near the screen's edges, on a second
// monitor and in a bottom panel. The screen: 1280x800 with the 32 px top bar unless said.
const TOP_AREA = {x: 0, y: 32, width: 1280, height: 768};
const BOTTOM_AREA = {x: 0, y: 0, width: 1280, height: 760};

const cases = [
    ['under the button, left edges together',
        {x: 800, y: 0, width: 40, height: 32}, {width: 300, height: 400}, TOP_AREA, {x: 800, y: 32}],
    ['near the right edge: the right edge stays on screen',
        {x: 1240, y: 0, width: 40, height: 32}, {width: 300, height: 400}, TOP_AREA, {x: 980, y: 32}],
    ['wider than the screen: starts at its left edge',
        {x: 1240, y: 0, width: 40, height: 32}, {width: 1400, height: 400}, TOP_AREA, {x: 0, y: 32}],
    ['a fractional button rounds to whole pixels',
        {x: 800.4, y: 0, width: 40.2, height: 31.6}, {width: 300, height: 400}, TOP_AREA, {x: 800, y: 32}],
    ['a button inset in a taller bar: below the bar',
        {x: 800, y: 2, width: 40, height: 28}, {width: 300, height: 400}, TOP_AREA, {x: 800, y: 32}],
    ['taller than the room below: runs off the bottom, not over the button',
        {x: 800, y: 0, width: 40, height: 32}, {width: 300, height: 900}, TOP_AREA, {x: 800, y: 32}],
    ['a second monitor to the right: kept inside that monitor',
        {x: 2260, y: 0, width: 40, height: 32}, {width: 300, height: 400},
        {x: 1280, y: 32, width: 1024, height: 736}, {x: 2004, y: 32}],
    ['a monitor to the left of the primary one, at negative x',
        {x: -1200, y: 0, width: 40, height: 32}, {width: 300, height: 400},
        {x: -1280, y: 32, width: 1280, height: 768}, {x: -1200, y: 32}],
    ['a bottom panel: above the button',
        {x: 800, y: 760, width: 40, height: 40}, {width: 300, height: 400}, BOTTOM_AREA, {x: 800, y: 360}],
    ['a bottom panel, taller than the room above: runs off the top',
        {x: 800, y: 760, width: 40, height: 40}, {width: 300, height: 900}, BOTTOM_AREA, {x: 800, y: -140}],
];

export function run({placement}, check) {
    for (const [name, button, size, area, expected] of cases)
        check(`placement: ${name}`, placement.menuPosition(button, size, area), expected);
}
