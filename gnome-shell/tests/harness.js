// What the extension's test programs share: loading a build's module as the shell loads it, and
// the checks with their summary.
import System from 'system';

// The legacy build through `imports`, as GNOME 43 and 44 load it, so that what its build step makes
// of the shared source is what gets tested; the other as an ES module.
export function load(variant, dir, name) {
    if (variant === 'esm')
        return import(`file://${dir}/${name}.js`);
    if (!imports.searchPath.includes(dir))
        imports.searchPath.unshift(dir);
    return Promise.resolve(imports[name]);
}

let failed = 0, passed = 0;

export function check(name, actual, expected) {
    const a = JSON.stringify(actual), e = JSON.stringify(expected);
    if (a === e) {
        passed++;
        return;
    }
    failed++;
    print(`FAIL ${name}\n  expected ${e}\n  actual   ${a}`);
}

// Prints the count and ends the program, failing when a check failed or none ran.
export function finish(variant) {
    print(`${variant}: ${passed} passed, ${failed} failed`);
    System.exit(failed || !passed ? 1 : 0);
}
