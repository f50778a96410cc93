#!/usr/bin/env node
// The end-to-end suite: starts the unchanged QuarndelPro.exe with a LOCALAPPDATA of its own and
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS that map the program's home host to the suite's own HTTPS
// server on the loopback, make the browser trust the suite's certificate and open Chromium's
// DevTools protocol on a port of the suite's choosing; then reaches the program's page through that
// door alone. So it runs unchanged against Microsoft's WebView2 Runtime on Windows and against any
// runtime that honours the variable as Microsoft's does. It prints one line a check and
// "N passed, M failed", writes report.json and screenshot.png to the output folder, and exits 1 on
// a failure (2 when the suite itself could not run). report.json is written again as each check
// ends, so a run that is stopped half-way still says what it reached. Every DevTools command has a
// time limit (--command-ms, default 30 s; evaluations their own), so a page that never answers
// fails its check instead of hanging the run.
//
//   node run.js --exe QuarndelPro.exe --out DIR [--home-host HOST] [--launcher CMD]
//               [--window-probe CMD] [--command-ms MS]
//   node run.js --ensure-runtime [--reg CMD] [--dry-run] [--exe ... --out ...]
// --launcher: a program that starts the exe given as its argument (here: Wine); without it the exe
// is started directly. --window-probe: a shell command that prints the main window's client area
// "W H zoomed" (0 or 1); on Windows the default asks user32 through PowerShell.
// --ensure-runtime: names the installed WebView2 Runtime, or installs it with Microsoft's
// bootstrapper (runtime.js), before the suite (alone without --exe); --reg is the command that
// reads the registry (default "reg"; here "wine reg"), --dry-run says what it would download and
// run, and runs nothing.
'use strict';

const fs = require('fs');
const path = require('path');
const net = require('net');
const http = require('http');
const https = require('https');
const crypto = require('crypto');
const os = require('os');
const {spawn, execSync} = require('child_process');
const CDP = require('chrome-remote-interface');
const selfsigned = require('selfsigned');
const {handler} = require('./pages');
const {ensureRuntime, regQuery} = require('./runtime');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function options(argv) {
  const o = {exe: '', out: '', homeHost: 'app.quarndel.example', launcher: '', windowProbe: '', commandMs: 30000,
    ensureRuntime: false, reg: 'reg', dryRun: false};
  for (let i = 0; i < argv.length; i++) {
    const next = () => {
      if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
      return argv[++i];
    };
    if (argv[i] === '--exe') o.exe = next();
    else if (argv[i] === '--out') o.out = next();
    else if (argv[i] === '--home-host') o.homeHost = next();
    else if (argv[i] === '--launcher') o.launcher = next();
    else if (argv[i] === '--window-probe') o.windowProbe = next();
    else if (argv[i] === '--command-ms') o.commandMs = Number(next());
    else if (argv[i] === '--ensure-runtime') o.ensureRuntime = true;
    else if (argv[i] === '--reg') o.reg = next();
    else if (argv[i] === '--dry-run') o.dryRun = true;
    else throw new Error(`unexpected argument ${argv[i]}`);
  }
  if (!(o.commandMs > 0)) throw new Error('--command-ms takes a number of milliseconds');
  if ((!o.exe || !o.out) && !(o.ensureRuntime && !o.exe && !o.out)) {
    throw new Error('usage: run.js --exe QuarndelPro.exe --out DIR [--home-host HOST] [--launcher CMD] [--window-probe CMD] [--command-ms MS], or run.js --ensure-runtime [--reg CMD] [--dry-run]');
  }
  return o;
}

// ---- what the suite serves --------------------------------------------------------------------

async function certificate(names) {
  const pems = await selfsigned.generate([{name: 'commonName', value: names[0]}], {
    keyType: 'ec', algorithm: 'sha256', notAfterDate: new Date(Date.now() + 7 * 86400e3),
    extensions: [{name: 'basicConstraints', cA: false},
      {name: 'subjectAltName', altNames: names.map((value) => ({type: 2, value}))}],
  });
  const spki = new crypto.X509Certificate(pems.cert).publicKey.export({type: 'spki', format: 'der'});
  return {key: pems.private, cert: pems.cert, spki: crypto.createHash('sha256').update(spki).digest('base64')};
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const {port} = s.address();
      s.close(() => resolve(port));
    });
  });
}

// ---- the door ---------------------------------------------------------------------------------

// `promise`, or a failure naming `what` once `ms` have passed without it settling.
function withinLimit(promise, what, ms) {
  let timer;
  const limit = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// A connection: the client reads the browser's protocol description first, a second or more on a
// busy machine.
const CONNECT_MS = 30000;

// One DevTools command on a connection: every command of the suite goes through here.
const command = (session, method, params, ms, what = method) => withinLimit(session.send(method, params || {}), what, ms);

function getJson(port, what) {
  return new Promise((resolve) => {
    const req = http.get({host: '127.0.0.1', port, path: `/json/${what}`, timeout: 2000}, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => { try { resolve(JSON.parse(body)); } catch (e) { resolve(null); } });
    });
    req.on('timeout', () => req.destroy());
    req.on('error', () => resolve(null));
  });
}

async function until(what, test, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(100);
  }
}

class Door {
  constructor(port, homeURL, commandMs = 30000) {
    this.port = port;
    this.homeURL = homeURL;
    this.commandMs = commandMs;
    this.page = null;
    this.browserId = '';
  }

  send(method, params, ms = this.commandMs) {
    return command(this.page, method, params, ms);
  }

  async close() {
    if (this.page) await withinLimit(this.page.close(), 'closing the page\'s connection', this.commandMs).catch(() => {});
    this.page = null;
  }

  // The program's page (the first page target), connected; waits for the browser and the page.
  async connect(ms = 60000, test = (t) => t.url.startsWith(new URL(this.homeURL).origin)) {
    const target = await until('the program\'s page on the DevTools port', async () => {
      const list = await getJson(this.port, 'list');
      return list && list.find((t) => t.type === 'page' && test(t));
    }, ms);
    const version = await getJson(this.port, 'version');
    this.browserId = version ? version.webSocketDebuggerUrl : '';
    await this.close();
    this.page = await withinLimit(CDP({host: '127.0.0.1', port: this.port, target: target.id}), `connecting to the page ${target.id}`, CONNECT_MS);
    await this.send('Runtime.enable');
    await this.send('Page.enable');
    await this.send('Emulation.setFocusEmulationEnabled', {enabled: true});
    return target;
  }

  async evaluate(expression, ms = 15000) {
    const r = await command(this.page, 'Runtime.evaluate', {expression, awaitPromise: true, returnByValue: true, userGesture: true}, ms,
      `Runtime.evaluate of ${expression.trim().slice(0, 80)}`);
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description || r.exceptionDetails.text);
    return r.result.value;
  }

  // Waits for a loaded top-level document at `url` with the bridge's script run.
  async loaded(url, ms = 30000) {
    return until(`a loaded ${url}`, async () => {
      try {
        return await this.evaluate(`document.readyState === 'complete' && location.href === ${JSON.stringify(url)} && !!window.e2e`, 3000);
      } catch (e) {
        return false;
      }
    }, ms);
  }

  // The browser's own connection: {send, close}, its commands within the same limit.
  async browser() {
    const version = await getJson(this.port, 'version');
    if (!version) throw new Error('no /json/version');
    const client = await withinLimit(CDP({target: version.webSocketDebuggerUrl}), 'connecting to the browser', CONNECT_MS);
    return {
      send: (method, params, ms = this.commandMs) => command(client, method, params, ms),
      close: () => withinLimit(client.close(), 'closing the browser\'s connection', this.commandMs),
    };
  }
}

// ---- the checks -------------------------------------------------------------------------------

// Round trip of one text through window.external.invoke: the echo that came back.
const echoOf = (text, ms = 5000) => `(async () => {
  const text = ${JSON.stringify(text)};
  const start = window.e2e.messages.length;
  window.external.invoke(text);
  const end = Date.now() + ${ms};
  while (Date.now() < end) {
    const got = window.e2e.messages.slice(start);
    if (got.length) return {echo: got[0], type: typeof got[0]};
    await new Promise((r) => setTimeout(r, 20));
  }
  return {echo: null};
})()`;

const bridgeHere = (door) => door.evaluate(`typeof window.external?.invoke === 'function'`);

async function bridgeWorks(door) {
  if (!(await bridgeHere(door))) throw new Error('window.external.invoke is missing');
  const r = await door.evaluate(echoOf('bridge check'));
  if (r.echo !== 'bridge check') throw new Error(`echo ${JSON.stringify(r.echo)}`);
}

const longText = Array.from({length: 20000}, (_, i) => String.fromCharCode(0x20 + (i * 7) % 95)).join('');
const ECHO_TEXTS = [
  ['plain ASCII', 'hello from the page'],
  ['empty', ''],
  ['non-ASCII', 'Grüße, Ørsted, 价格, Ελληνικά, ﷺ'],
  ['a surrogate pair', 'chart 📈 up'],
  ['quotes and backslashes', 'say "hi" \\ \\\\ \\" \' `x` \\u0041'],
  ['control characters', 'tab\tnewline\nreturn\r nul-free'],
  ['JSON that is no call', '{"id": "7", "method": 5}'],
  ['a long text', longText],
];

async function checks(door, run, probe) {
  const home = door.homeURL;
  const origin = new URL(home).origin;

  for (const [name, go] of [
    ['the first page', async () => {}],
    ['a second page after a navigation', async () => {
      await door.evaluate(`location.href = '/second.html', null`);
      await door.loaded(`${origin}/second.html`);
    }],
    ['the page after a reload', async () => {
      await door.evaluate(`window.e2eMarker = 1; location.reload(), null`);
      await door.loaded(`${origin}/second.html`);
      if (await door.evaluate('window.e2eMarker === 1')) throw new Error('not reloaded');
    }],
    ['the home page again', async () => {
      await door.evaluate(`location.href = ${JSON.stringify(home)}, null`);
      await door.loaded(home);
    }],
  ]) {
    await run(`bridge in the top-level document: ${name}`, async () => {
      await go();
      await bridgeWorks(door);
    });
  }

  const otherOrigin = await door.evaluate(`document.getElementById('other').src.replace(/\\/frame\\.html$/, '')`);
  for (const [name, frameOrigin, id] of [['same origin', origin, 'same'], ['other origin', otherOrigin, 'other']]) {
    await run(`bridge in an iframe of the ${name}: invoke exists, its message reaches no one`, async () => {
      const invoke = await until(`the ${name} frame's report`, () => door.evaluate(`window.e2e.frames[${JSON.stringify(frameOrigin)}] || ''`), 15000);
      if (invoke !== 'function') throw new Error(`window.external.invoke is ${invoke}`);
      const text = `from the ${name} frame ${Date.now()}`;
      const answer = await door.evaluate(`(async () => {
        const key = ${JSON.stringify(frameOrigin + ' invoke')};
        delete window.e2e.answers[key];
        document.getElementById(${JSON.stringify(id)}).contentWindow.postMessage({do: 'invoke', text: ${JSON.stringify(text)}, waitMs: 1500}, '*');
        const end = Date.now() + 8000;
        while (!window.e2e.answers[key] && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
        return {answer: window.e2e.answers[key] || null, top: window.e2e.messages.filter((m) => m === ${JSON.stringify(text)}).length};
      })()`);
      if (!answer.answer) throw new Error('the frame did not answer');
      // The webview's WebMessageReceived is the top-level document's: no echo comes back.
      if (answer.top !== 0 || answer.answer.seen.length !== 0) {
        throw new Error(`echoed: ${answer.top} to the top document, ${JSON.stringify(answer.answer.seen)} to the frame`);
      }
    });
  }

  await run('a call is answered: window._rpc[n] resolved with null, then cleared', async () => {
    const r = await door.evaluate(`(async () => {
      window._rpc = window._rpc || {};
      const id = 4242;
      const answered = new Promise((resolve, reject) => { window._rpc[id] = {resolve, reject}; });
      window.external.invoke(JSON.stringify({id, method: 'e2e.call', params: [1, 'two']}));
      const value = await Promise.race([answered, new Promise((r) => setTimeout(() => r('no answer'), 5000))]);
      await new Promise((r) => setTimeout(r, 100));
      return {value: value === undefined ? 'undefined' : value, cleared: window._rpc[id] === undefined,
              others: Object.keys(window._rpc).filter((k) => window._rpc[k] !== undefined)};
    })()`);
    if (r.value !== null || !r.cleared || r.others.length) throw new Error(JSON.stringify(r));
  });

  for (const [name, text] of ECHO_TEXTS) {
    await run(`echo, compared exactly: ${name}`, async () => {
      const r = await door.evaluate(echoOf(text));
      if (r.echo !== text) {
        const got = r.echo === null ? 'none' : JSON.stringify(String(r.echo).slice(0, 60));
        throw new Error(`sent ${text.length} code units, got ${got} (${r.echo === null ? 0 : String(r.echo).length})`);
      }
    });
  }

  await run('clipboard read from the home origin: granted without a prompt', async () => {
    const result = await door.evaluate(`Promise.race([
      navigator.clipboard.readText().then(() => 'granted', (e) => 'refused ' + e.name),
      new Promise((r) => setTimeout(() => r('unanswered'), 5000))])`);
    if (result !== 'granted') throw new Error(result);
  });
  await run('clipboard read from another origin: not granted by the program', async () => {
    const r = await door.evaluate(`(async () => {
      const key = ${JSON.stringify(otherOrigin + ' clipboard')};
      delete window.e2e.answers[key];
      document.getElementById('other').contentWindow.postMessage({do: 'clipboard', waitMs: 3000}, '*');
      const end = Date.now() + 10000;
      while (!window.e2e.answers[key] && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
      return window.e2e.answers[key] ? window.e2e.answers[key].result : 'the frame did not answer';
    })()`);
    // Left to the runtime: its prompt waits for the user, or the read is refused.
    if (r !== 'unanswered' && !r.startsWith('refused')) throw new Error(r);
  });

  await run('devtools off: F12 and Ctrl+Shift+I open no DevTools target', async () => {
    for (const [key, code, vk, modifiers] of [['F12', 'F12', 123, 0], ['I', 'KeyI', 73, 2 | 8]]) {
      for (const type of ['rawKeyDown', 'keyUp']) {
        await door.send('Input.dispatchKeyEvent', {type, key, code, windowsVirtualKeyCode: vk, modifiers});
      }
    }
    await sleep(1500);
    const list = (await getJson(door.port, 'list')) || [];
    const tools = list.filter((t) => /^devtools:/.test(t.url));
    if (tools.length) throw new Error(`DevTools opened: ${tools.map((t) => t.url).join(', ')}`);
  });

  await run('viewport: the maximised window\'s client area', async () => {
    const area = probe();
    const page = await door.evaluate('[Math.round(innerWidth * devicePixelRatio), Math.round(innerHeight * devicePixelRatio)]');
    if (!area.zoomed) throw new Error(`the window is not maximised (${area.width}x${area.height})`);
    if (Math.abs(page[0] - area.width) > 1 || Math.abs(page[1] - area.height) > 1) {
      throw new Error(`page ${page[0]}x${page[1]}, client area ${area.width}x${area.height}`);
    }
  });

  await run('a flood of calls: every echo and every answer, in order', async () => {
    const r = await door.evaluate(`(async () => {
      const n = 2000;
      window._rpc = window._rpc || {};
      const start = window.e2e.messages.length;
      const order = [];
      const answers = [];
      for (let i = 0; i < n; i++) {
        const id = 100000 + i;
        answers.push(new Promise((resolve) => { window._rpc[id] = {resolve: (v) => { order.push(id); resolve(v); }, reject: resolve}; }));
        window.external.invoke(JSON.stringify({id, method: 'e2e.flood', params: [i]}));
        window.external.invoke('text ' + i);
      }
      const all = await Promise.race([Promise.all(answers), new Promise((r) => setTimeout(() => r(null), 60000))]);
      const end = Date.now() + 10000;
      while (window.e2e.messages.length - start < 2 * n && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
      const echoes = window.e2e.messages.slice(start);
      let inOrder = echoes.length === 2 * n;
      for (let i = 0; inOrder && i < n; i++) {
        inOrder = JSON.parse(echoes[2 * i]).id === 100000 + i && echoes[2 * i + 1] === 'text ' + i;
      }
      return {answered: all ? all.filter((v) => v === null).length : order.length, echoes: echoes.length, inOrder,
              answersInOrder: order.every((id, i) => id === 100000 + i)};
    })()`, 90000);
    if (r.answered !== 2000 || r.echoes !== 4000 || !r.inOrder || !r.answersInOrder) throw new Error(JSON.stringify(r));
  });

  await run('screenshot of the page (Page.captureScreenshot)', async () => {
    const {data} = await door.send('Page.captureScreenshot', {format: 'png'});
    fs.writeFileSync(path.join(run.out, 'screenshot.png'), Buffer.from(data, 'base64'));
  });

  await run('renderer killed (Page.crash): the page is back with its bridge', async () => {
    await door.evaluate('window.e2eMarker = 2, null');
    door.send('Page.crash').catch(() => {}); // no answer comes from a dead renderer
    await sleep(500);
    await door.connect(30000);
    await door.loaded(home);
    if (await door.evaluate('window.e2eMarker === 2')) throw new Error('the same document: no crash');
    await bridgeWorks(door);
  });

  await run('browser killed (Browser.crash): started again, the door opens again, the home page with its bridge', async () => {
    const before = door.browserId;
    const browser = await door.browser();
    browser.send('Browser.crash').catch(() => {});
    await sleep(500);
    await browser.close().catch(() => {});
    await until('a new browser on the same port', async () => {
      const v = await getJson(door.port, 'version');
      return v && v.webSocketDebuggerUrl !== before;
    }, 60000);
    await door.connect(60000);
    await door.loaded(home);
    await bridgeWorks(door);
  });
}

// ---- the program ------------------------------------------------------------------------------

function windowsProbe() {
  const script = `Add-Type 'using System;using System.Runtime.InteropServices;public static class W{
[DllImport("user32.dll",CharSet=CharSet.Unicode)]public static extern IntPtr FindWindowW(string c,string t);
[DllImport("user32.dll")]public static extern bool GetClientRect(IntPtr h,out R r);
[DllImport("user32.dll")]public static extern bool IsZoomed(IntPtr h);
public struct R{public int l,t,r,b;}}';
$h=[W]::FindWindowW($null,'Quarndel Pro'); $r=New-Object W+R; [void][W]::GetClientRect($h,[ref]$r);
"$($r.r) $($r.b) $([int][W]::IsZoomed($h))"`;
  // Encoded, so that no shell between here and PowerShell reads its quotes.
  return `powershell -NoProfile -NonInteractive -EncodedCommand ${Buffer.from(script, 'utf16le').toString('base64')}`;
}

function probeWith(command) {
  return () => {
    const [width, height, zoomed] = execSync(command, {encoding: 'utf8', timeout: 30000}).trim().split(/\s+/).map(Number);
    return {width, height, zoomed: zoomed === 1};
  };
}

// report.json, written again (whole, through a rename) as each check ends: `finished` is false
// until the run is over, so a run stopped half-way still shows the checks it reached.
class Report {
  constructor(file, head) {
    this.file = file;
    this.head = head;
    this.checks = [];
    this.write(false);
  }

  add(result) {
    this.checks.push(result);
    this.write(false);
  }

  write(finished) {
    const failed = this.checks.filter((r) => !r.passed).length;
    const text = JSON.stringify({...this.head, finished, passed: this.checks.length - failed, failed, checks: this.checks}, null, 2) + '\n';
    fs.writeFileSync(`${this.file}.new`, text);
    fs.renameSync(`${this.file}.new`, this.file);
  }
}

// Quoted as a Windows command line reads it, where the text holds a blank.
const quoted = (s) => (/\s/.test(s) ? `"${s}"` : s);

async function main() {
  const o = options(process.argv.slice(2));
  if (o.ensureRuntime) {
    await ensureRuntime({query: regQuery(o.reg), folder: os.tmpdir(), dryRun: o.dryRun});
    if (!o.exe) return 0;
  }
  const out = path.resolve(o.out);
  fs.rmSync(out, {recursive: true, force: true});
  fs.mkdirSync(path.join(out, 'Local'), {recursive: true});
  const homeName = o.homeHost.replace(/:\d+$/, '');
  const homeURL = `https://${o.homeHost}/?src=windows`;
  const otherName = `other.${homeName}`;

  const cert = await certificate([homeName, otherName]);
  const server = https.createServer({key: cert.key, cert: cert.cert}, handler(`https://${otherName}${o.homeHost.match(/:\d+$/)?.[0] || ''}`));
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const serverPort = server.address().port;
  const doorPort = await freePort();
  const hostPort = o.homeHost.match(/:(\d+)$/)?.[1];
  // A home host with a port of its own: the rule maps that name and port.
  const rules = [homeName, otherName].map((n) => `MAP ${n}${hostPort ? `:${hostPort}` : ''} 127.0.0.1:${serverPort}`).join(', ');
  const browserArguments = [`--remote-debugging-port=${doorPort}`, `--host-resolver-rules=${rules}`,
    `--ignore-certificate-errors-spki-list=${cert.spki}`].map(quoted).join(' ');

  const env = {...process.env, LOCALAPPDATA: path.join(out, 'Local'), WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: browserArguments};
  const [command, ...args] = o.launcher ? [o.launcher, path.resolve(o.exe)] : [path.resolve(o.exe)];
  const program = spawn(command, args, {env, stdio: ['ignore', 'inherit', 'inherit'], detached: process.platform !== 'win32'});
  let ended = null;
  program.on('exit', (code, signal) => { ended = code ?? signal; });
  const stop = () => {
    if (ended !== null) return;
    try {
      if (process.platform === 'win32') execSync(`taskkill /T /F /PID ${program.pid}`, {stdio: 'ignore'});
      else process.kill(-program.pid, 'SIGTERM');
    } catch (e) { /* gone already */ }
  };

  const report = new Report(path.join(out, 'report.json'), {program: path.resolve(o.exe), homeURL, browserArguments, platform: process.platform});
  const results = report.checks;
  const run = async (name, check) => {
    const started = Date.now();
    let error = '';
    try {
      await check();
    } catch (e) {
      error = e && e.message ? e.message : String(e);
    }
    const ms = Date.now() - started;
    report.add({name, passed: !error, ms, ...(error ? {error} : {})});
    console.log(`${error ? 'FAIL' : 'PASS'} ${name}${error ? `: ${error}` : ''} (${ms} ms)`);
  };
  run.out = out;

  const door = new Door(doorPort, homeURL, o.commandMs);
  let status = 0;
  try {
    await run('the DevTools door lists the program\'s page at the home address', async () => {
      const target = await door.connect(90000, (t) => t.url.startsWith(`https://${o.homeHost}/`));
      if (target.url !== homeURL) throw new Error(`the page is at ${target.url}`);
      await door.loaded(homeURL);
    });
    if (results[0].passed) {
      await checks(door, run, probeWith(o.windowProbe || windowsProbe()));
    }
  } catch (e) {
    console.log(`the suite failed: ${e.stack}`);
    status = 2;
  } finally {
    await door.close();
    stop();
    server.close();
  }
  report.write(true);
  const failed = results.filter((r) => !r.passed).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  console.log(`report: ${report.file}, screenshot: ${path.join(out, 'screenshot.png')}`);
  return status || (failed ? 1 : 0);
}

if (require.main === module) {
  main().then((status) => process.exit(status), (e) => {
    console.error(`run.js: ${e.message}`);
    process.exit(2);
  });
}

module.exports = {withinLimit, Door, Report};
