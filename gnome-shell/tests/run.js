// Runs the tests of the extension's shell-free modules against one build of the extension:
//   gjs -m run.js legacy|esm EXTENSION_DIR TEST_FILE...
import {check, finish, load} from './harness.js';

const [variant, dir, ...files] = ARGV;
const modules = {placement: await load(variant, dir, 'placement'), clickState: await load(variant, dir, 'clickState')};
for (const file of files)
    (await import(`file://${file}`)).run(modules, check);
finish(variant);
