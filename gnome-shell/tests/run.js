// Runs the extension's shell-free modules' tests against one build of the extension:
//   gjs -m run.js legacy|esm EXTENSION_DIR TEST_FILE...
// The legacy build is loaded through `imports`, as GNOME 43 and 44 load it, so that what its build
// step makes of the shared source is what gets tested.
import System from 'system';

const [variant, dir, ...files] = ARGV;

function load(name) {
    if (variant === 'esm')
        return import(`file://${dir}/${name}.js`);
    imports.searchPath.unshift(dir);
    return Promise.resolve(imports[name]);
}

const modules = {placement: await load('placement'), clickState: await load('clickState')};
let failed = 0, passed = 0;
const check = (name, actual, expected) => {
    const a = JSON.stringify(actual), e = JSON.stringify(expected);
    if (a === e) {
        passed++;
        return;
    }
    failed++;
    print(`FAIL ${name}\n  expected ${e}\n  actual   ${a}`);
};
for (const file of files)
    (await import(`file://${file}`)).run(modules, check);
print(`${variant}: ${passed} passed, ${failed} failed`);
if (failed || !passed)
    System.exit(1);
