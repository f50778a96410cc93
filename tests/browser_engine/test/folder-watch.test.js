// Tests of the served folder's watch (folder-watch.js): every way an editor, a shell or a bundler
// saves a file is one burst naming what was saved, the same file saved again and again, the
// served folder itself replaced included. The saves are shell commands, as a developer types them.
'use strict';
const {describe, it, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {promisify} = require('util');
const execFile = promisify(require('child_process').execFile);
const {watchFolder} = require('../folder-watch');

// Longer than the engine host's 80 ms: a command of several programs (rm, mkdir, echo) is one
// burst even on a loaded machine, where starting each may take longer than that.
const DEBOUNCE_MS = 250;
const QUIET_MS = 600; // after a burst: long enough for a second one that should not be there

describe('the served folder\'s watch', () => {
  let base;
  let site;
  let watch;
  const bursts = [];
  const notes = [];

  before(() => {
    base = fs.mkdtempSync(path.join(os.tmpdir(), 'qp-folder-watch-'));
    site = path.join(base, 'site');
    fs.mkdirSync(path.join(site, 'app'), {recursive: true});
    fs.writeFileSync(path.join(site, 'index.html'), '<h1>first</h1>');
    fs.writeFileSync(path.join(site, 'style.css'), 'h1 {}');
    fs.writeFileSync(path.join(site, 'app', 'main.js'), '1');
    // A clean build's output, to replace the folder with, and a file to copy over the page.
    fs.mkdirSync(path.join(base, 'build', 'assets'), {recursive: true});
    fs.writeFileSync(path.join(base, 'build', 'index.html'), '<h1>built</h1>');
    fs.writeFileSync(path.join(base, 'build', 'assets', 'app.js'), '2');
    fs.writeFileSync(path.join(base, 'page.html'), '<h1>copied</h1>');
    watch = watchFolder(site, {debounceMs: DEBOUNCE_MS, onSaved: (names) => bursts.push(names),
      onNote: (text) => notes.push(text)});
  });
  after(() => {
    watch.close();
    fs.rmSync(base, {recursive: true, force: true});
  });

  // Runs a shell command in the site's parent folder, the watch running meanwhile; resolves with
  // the bursts it made.
  const saving = async (command) => {
    const from = bursts.length;
    await execFile('sh', ['-c', command], {cwd: base});
    for (let i = 0; i < 50 && bursts.length === from; i++) await new Promise((r) => setTimeout(r, 50));
    await new Promise((r) => setTimeout(r, QUIET_MS));
    return bursts.slice(from);
  };

  it('sees every kind of save as one burst naming the file, save after save of the same file', async () => {
    const cases = [
      {name: 'append', command: 'echo x >> site/index.html', saved: ['index.html']},
      {name: 'sed -i (a new file renamed over it)', command: 'sed -i s/first/second/ site/index.html', saved: ['index.html']},
      {name: 'append after sed -i', command: 'echo y >> site/index.html', saved: ['index.html']},
      {name: 'touch', command: 'touch site/index.html', saved: ['index.html']},
      {name: 'cp over it', command: 'cp page.html site/index.html', saved: ['index.html']},
      {name: 'sed -i again', command: 'sed -i s/copied/again/ site/index.html', saved: ['index.html']},
      {name: 'delete and re-create', command: 'rm site/index.html && echo new > site/index.html', saved: ['index.html']},
      {name: 'mv tmp onto it', command: 'echo tmp > site/tmp && mv site/tmp site/index.html', saved: ['index.html']},
      {name: 'mv tmpfile onto it', command: 'echo t > site/tmpfile && mv site/tmpfile site/index.html', saved: ['index.html']},
      {name: 'an editor\'s backup rename', saved: ['index.html'],
        command: 'mv site/index.html site/index.html~ && echo e > site/index.html && rm site/index.html~'},
      {name: 'an editor\'s hidden temporary file renamed', saved: ['index.html'],
        command: 'echo h > site/.index.html.swx && mv site/.index.html.swx site/index.html'},
      {name: 'append after all of them', command: 'echo z >> site/index.html', saved: ['index.html']},
      {name: 'a page and its stylesheet together', command: 'echo >> site/index.html && echo >> site/style.css',
        saved: ['index.html', 'style.css']},
      {name: 'sed -i in a folder', command: 'sed -i s/1/3/ site/app/main.js', saved: ['app/main.js']},
      {name: 'and again there', command: 'echo 4 >> site/app/main.js', saved: ['app/main.js']},
      {name: 'a new folder with its files', command: 'mkdir site/lib && echo a > site/lib/a.js && echo b > site/lib/b.js',
        saved: ['lib/a.js', 'lib/b.js']},
      {name: 'that folder replaced', command: 'rm -rf site/lib && mkdir site/lib && echo c > site/lib/c.js',
        saved: ['lib/c.js']},
      {name: 'a save in the replacing folder', command: 'echo d >> site/lib/c.js', saved: ['lib/c.js']},
      {name: 'a folder moved in', command: 'mkdir -p out/x && echo m > out/x/m.js && mv out/x site/x', saved: ['x/m.js']},
      {name: 'a save in the moved folder', command: 'echo n >> site/x/m.js', saved: ['x/m.js']},
      {name: 'a name with a space, a quote and non-ASCII letters', command: `echo q > "site/a b'ü €.js"`,
        saved: ["a b'ü €.js"]},
      {name: 'a name with a newline in it', command: `echo n > "site/two
lines.js"`, saved: ['two\nlines.js']},
      {name: 'a deletion names what went', command: 'rm site/lib/c.js', saved: ['lib/c.js']},
      {name: 'the served folder replaced by a clean build', command: 'rm -rf site && cp -r build site',
        saved: ['assets/app.js', 'index.html']},
      {name: 'a save in the replacing folder', command: 'echo b >> site/index.html', saved: ['index.html']},
      {name: 'a save deep in it', command: 'sed -i s/2/5/ site/assets/app.js', saved: ['assets/app.js']},
      {name: 'the served folder gone a while, then back', command: 'rm -rf site && sleep 1 && cp -r build site',
        saved: ['assets/app.js', 'index.html']},
      {name: 'a save after it came back', command: 'echo c >> site/index.html', saved: ['index.html']},
    ];
    for (const t of cases) assert.deepEqual(await saving(t.command), [t.saved], t.name);
    // Said while the folder was gone for a second (and maybe for the clean build's moment).
    assert.ok(notes.length > 0, 'the folder gone is said');
    for (const note of notes) assert.equal(note, `served folder ${site} is gone: its saves wait until it is back`);
  });

  it('leaves out editors\' swap, backup and temporary files, and hidden names', async () => {
    const command = 'echo 1 > site/.index.html.swp && echo 2 > site/index.html~ && echo 3 > site/4913 && ' +
        'echo 4 > site/save.tmp && mkdir -p site/.git && echo 5 > site/.git/HEAD && rm site/4913 site/save.tmp';
    assert.deepEqual(await saving(command), []);
  });
});
