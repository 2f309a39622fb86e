// The click and close state machine: each case is a sequence of events, each with the actions it
// must answer, then the state it ends in. Times in ms; the app's answers come within 100 ms unless
// a case says otherwise.
const WAIT = 3000; // the machine's ANSWER_WAIT_MS, checked below
const DOUBLE = 400; // its DOUBLE_CLICK_MS

const OPEN = [['press', 0, ['activate']], ['windowShown', 40, ['place']], ['menuShown', true, 50, ['highlight']]];

const cases = [
    ['one click opens: the first window after it is placed, the app\'s word highlights', OPEN, 'open'],
    ['the app\'s word may come before its window shows',
        [['press', 0, ['activate']], ['menuShown', true, 30, ['highlight']], ['windowShown', 40, ['place']]], 'open'],
    ['a click on the button while open closes; the next click opens again',
        [...OPEN, ['press', 1000, ['close']], ['menuShown', false, 1050, ['unhighlight']],
            ['press', 2000, ['activate']]], 'opening'],
    ['the menu closed by the app itself (Escape): the next click opens',
        [...OPEN, ['menuShown', false, 900, ['unhighlight']], ['press', 1000, ['activate']]], 'opening'],
    ['a double click opens, and leaves the menu open',
        [['press', 0, ['activate']], ['menuShown', true, 50, ['highlight']], ['press', 120, []],
            ['windowShown', 130, ['place']]], 'open'],
    ['two clicks further apart than a double click: open, then close',
        [['press', 0, ['activate']], ['menuShown', true, 50, ['highlight']], ['press', 500, ['close']]], 'closing'],
    ['the double-click time is the desktop\'s',
        [['new', 100], ['press', 0, ['activate']], ['menuShown', true, 50, ['highlight']], ['press', 120, ['close']]],
        'closing'],
    ['a second press before the app answered is the same click',
        [['press', 0, ['activate']], ['press', 80, []], ['windowShown', 120, ['place']]], 'opening'],
    ['an app that did not answer the first click gets the next one anew',
        [['press', 0, ['activate']], ['press', WAIT + 500, ['activate']]], 'opening'],
    ['a window showing long after the click is not taken for the menu',
        [['press', 0, ['activate']], ['windowShown', WAIT + 100, []]], 'opening'],
    ['only the first window after a click is the menu (the options window opened from it is not)',
        [...OPEN, ['windowShown', 900, []]], 'open'],
    ['a window of the app without a click is left where it is',
        [['windowShown', 0, []], ['menuShown', true, 10, ['highlight']], ['windowShown', 20, []]], 'open'],
    ['a press outside closes an open menu, and an opening one; nothing when closed',
        [['outside', 0, []], ...OPEN, ['outside', 500, ['close']], ['outside', 600, []],
            ['menuShown', false, 650, ['unhighlight']], ['press', 700, ['activate']],
            ['outside', 720, ['close']]], 'closing'],
    ['while closing, a press before the app answered is dropped; after the wait it opens',
        [...OPEN, ['press', 1000, ['close']], ['press', 1100, []], ['press', 1000 + WAIT + 1, ['activate']]],
        'opening'],
    ['a "shown" sent before the app read the request to close is not taken as open',
        [...OPEN, ['press', 1000, ['close']], ['menuShown', true, 1010, []],
            ['menuShown', false, 1050, ['unhighlight']]], 'closed'],
    ['the menu window going away closes, even without the app\'s word',
        [...OPEN, ['windowGone', 900, ['unhighlight']], ['menuShown', false, 950, []],
            ['press', 1000, ['activate']]], 'opening'],
    ['a failed request to open: the next click tries at once',
        [['press', 0, ['activate']], ['activateFailed', 20, []], ['press', 40, ['activate']]], 'opening'],
    ['a failed request to close leaves the menu as it is',
        [...OPEN, ['activateFailed', 900, []]], 'open'],
    ['the app leaving the bus closes',
        [...OPEN, ['appGone', 900, ['unhighlight']], ['windowShown', 950, []]], 'closed'],
    ['a menu the app opened by itself: highlighted, and a click closes it',
        [['menuShown', true, 0, ['highlight']], ['press', 100, ['close']]], 'closing'],
];

export function run({clickState}, check) {
    check('clickState: the times these cases assume', [clickState.ANSWER_WAIT_MS, clickState.DOUBLE_CLICK_MS],
        [WAIT, DOUBLE]);
    for (const [name, steps, end] of cases) {
        let m = new clickState.MenuState();
        steps.forEach(([event, ...args], i) => {
            if (event === 'new') {
                m = new clickState.MenuState(...args);
                return;
            }
            const expected = args.pop();
            check(`clickState: ${name}: step ${i + 1} (${event})`, m[event](...args), expected);
        });
        check(`clickState: ${name}: ends`, m.state, end);
    }
}
