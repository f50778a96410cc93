// run.js's own logic, without a program or a runtime: the runtime check and the bootstrapper
// (runtime.js) against reg's answers as reg gives them, and the run against a DevTools door that
// never answers (test/silent-door.js): each command fails in bounded time naming itself, and
// report.json is there from the first check on.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {spawn} = require('child_process');
const {RUNTIME_KEYS, BOOTSTRAPPER_URL, ensureRuntime} = require('../runtime');
const {withinLimit} = require('../run');

const [MACHINE, USER] = RUNTIME_KEYS;
// reg query KEY /v pv: what reg.exe prints, and Wine 8's reg (which prints the full hive name);
// a key that is not there: status 1, with reg.exe's message on stderr, Wine's on stdout.
const found = (key, pv) => ({status: 0, stdout: `\r\n${key.replace(/^HKCU/, 'HKEY_CURRENT_USER')}\r\n    pv    REG_SZ    ${pv}\r\n\r\n`, stderr: ''});
const NOT_FOUND = {
  windows: {status: 1, stdout: '', stderr: 'ERROR: The system was unable to find the specified registry key or value.\r\n'},
  wine: {status: 1, stdout: 'reg: Unable to find the specified registry key\r\n', stderr: ''},
};

function registry(answers, notFound = NOT_FOUND.windows) {
  return {query: (key) => answers[key] || notFound};
}

test('the runtime check: the pv value of either hive, a missing, empty or 0.0.0.0 one passed over', async (t) => {
  for (const [name, answers, version, notFound] of [
    ['per user only (the usual case)', {[USER]: found(USER, '131.0.2903.146')}, '131.0.2903.146'],
    ['per machine only', {[MACHINE]: found(MACHINE, '120.0.2210.91')}, '120.0.2210.91'],
    ['both: the machine\'s', {[MACHINE]: found(MACHINE, '120.0.2210.91'), [USER]: found(USER, '131.0.2903.146')}, '120.0.2210.91'],
    ['the machine\'s 0.0.0.0, the user\'s installed', {[MACHINE]: found(MACHINE, '0.0.0.0'), [USER]: found(USER, '131.0.2903.146')}, '131.0.2903.146'],
    ['the machine\'s empty, the user\'s installed', {[MACHINE]: found(MACHINE, ''), [USER]: found(USER, '131.0.2903.146')}, '131.0.2903.146'],
    ['neither', {}, null],
    ['neither, as Wine\'s reg answers', {}, null, NOT_FOUND.wine],
    ['0.0.0.0 and empty', {[MACHINE]: found(MACHINE, '0.0.0.0'), [USER]: found(USER, '')}, null],
  ]) {
    await t.test(name, async () => {
      const reg = registry(answers, notFound);
      const lines = [];
      let fetched = 0;
      let ran = 0;
      const r = await ensureRuntime({query: reg.query, folder: 'C:\\Temp\\runner', dryRun: true, log: (l) => lines.push(l),
        fetchTo: () => { fetched++; }, run: () => { ran++; return ''; }});
      assert.strictEqual(fetched + ran, 0, 'a dry run downloads and runs nothing');
      if (version) {
        assert.deepStrictEqual([r.present, r.version], [true, version]);
        assert.match(lines.join('\n'), new RegExp(`^WebView2 Runtime present: ${version.replace(/\./g, '\\.')}`));
      } else {
        assert.strictEqual(r.present, false);
        assert.strictEqual(r.url, BOOTSTRAPPER_URL);
        assert.deepStrictEqual(r.command, [path.join('C:\\Temp\\runner', 'MicrosoftEdgeWebview2Setup.exe'), '/silent', '/install']);
        assert.match(lines.join('\n'), /WebView2 Runtime missing: downloading https:\/\/go\.microsoft\.com\/fwlink\/p\/\?LinkId=2124703 .*\/silent \/install\ndry run/);
      }
    });
  }
});

test('a reg that does not answer is no missing runtime: the check fails naming the command', async () => {
  const query = () => ({command: 'wine reg query "HKLM\\..." /v pv', status: 127, stdout: '', stderr: 'wine: not found'});
  await assert.rejects(ensureRuntime({query, folder: os.tmpdir(), dryRun: true, log: () => {}}),
    /wine reg query "HKLM\\\.\.\." \/v pv failed \(status 127\): wine: not found/);
});

test('the bootstrapper: downloaded, run, and the runtime read again', async (t) => {
  for (const [name, failure, installs, outcome] of [
    ['installs', '', true, {resolves: /^WebView2 Runtime installed: 131\.0\.2903\.146/m}],
    ['fails', 'MicrosoftEdgeWebview2Setup.exe ended with status 2147747891', false, {rejects: /the bootstrapper failed: .*status 2147747891/}],
    ['ends without installing', '', false, {rejects: /the bootstrapper ended, yet no pv/}],
  ]) {
    await t.test(name, async () => {
      const answers = {};
      const calls = [];
      const lines = [];
      const done = ensureRuntime({query: registry(answers).query, folder: '/tmp/x', log: (l) => lines.push(l),
        fetchTo: async (url, file) => { calls.push(['fetch', url, file]); },
        run: (command) => {
          calls.push(['run', ...command]);
          if (installs) answers[MACHINE] = found(MACHINE, '131.0.2903.146');
          return failure;
        }});
      if (outcome.resolves) {
        await done;
        assert.match(lines.join('\n'), outcome.resolves);
      } else {
        await assert.rejects(done, outcome.rejects);
      }
      assert.deepStrictEqual(calls, [['fetch', BOOTSTRAPPER_URL, '/tmp/x/MicrosoftEdgeWebview2Setup.exe'],
        ['run', '/tmp/x/MicrosoftEdgeWebview2Setup.exe', '/silent', '/install']]);
    });
  }
});

test('a limit: what settles in time passes through, what never does fails naming itself', async () => {
  assert.strictEqual(await withinLimit(Promise.resolve(7), 'Page.enable', 1000), 7);
  await assert.rejects(withinLimit(Promise.reject(new Error('closed')), 'Page.enable', 1000), /^Error: closed$/);
  await assert.rejects(withinLimit(new Promise(() => {}), 'Page.captureScreenshot', 50), /^Error: Page\.captureScreenshot: no answer within 50 ms$/);
});

// The suite against a page that answers every command but the screenshot (test/unpainted-door.js).
function runAgainstUnpaintedPage(out, onOutput = () => {}) {
  const pidFile = `${out}.door-pid`;
  const child = spawn(process.execPath, [path.join(__dirname, '..', 'run.js'), '--exe', path.join(__dirname, 'no-program.exe'), '--out', out,
    '--launcher', path.join(__dirname, 'unpainted-door.js'), '--window-probe', 'echo 1 1 1', '--command-ms', '500'], {
    env: {...process.env, QP_DOOR_HOME: 'https://app.quarndel.example/?src=windows', QP_DOOR_PID: pidFile},
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let output = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => { output += d; onOutput(output, child); });
  return new Promise((resolve) => child.on('exit', (code, signal) => {
    try { process.kill(-Number(fs.readFileSync(pidFile, 'utf8')), 'SIGKILL'); } catch (e) { /* ended already */ }
    resolve({code, signal, output, report: JSON.parse(fs.readFileSync(path.join(out, 'report.json'), 'utf8'))});
  }));
}

const SCREENSHOT = 'screenshot of the page (Page.captureScreenshot)';

test('a window that never paints: its screenshot fails in bounded time naming the command, and report.json says so', {timeout: 90000}, async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qp-e2e-test-'));
  t.after(() => fs.rmSync(dir, {recursive: true, force: true}));

  await t.test('the run goes on to its end', async () => {
    const {code, output, report} = await runAgainstUnpaintedPage(path.join(dir, 'whole'));
    assert.strictEqual(code, 1, output);
    assert.match(output, /^PASS the DevTools door lists the program's page at the home address/m);
    assert.match(output, /^FAIL screenshot of the page \(Page\.captureScreenshot\): Page\.captureScreenshot: no answer within 500 ms/m);
    assert.strictEqual(report.finished, true);
    const names = report.checks.map((c) => c.name);
    assert.ok(names.indexOf(SCREENSHOT) < names.length - 1, 'checks after the screenshot ran');
    assert.match(report.checks.find((c) => c.name === SCREENSHOT).error, /^Page\.captureScreenshot: no answer/);
  });

  await t.test('stopped once the screenshot failed: report.json has every check until then', async () => {
    const {signal, report} = await runAgainstUnpaintedPage(path.join(dir, 'stopped'), (output, child) => {
      if (output.includes(`FAIL ${SCREENSHOT}`)) child.kill('SIGKILL');
    });
    assert.strictEqual(signal, 'SIGKILL');
    assert.strictEqual(report.finished, false);
    assert.deepStrictEqual(report.checks.slice(-1).map((c) => [c.name, c.passed]), [[SCREENSHOT, false]]);
    assert.deepStrictEqual([report.passed + report.failed, report.checks[0].passed], [report.checks.length, true]);
  });
});
