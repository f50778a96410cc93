// The browser engine's two same-run ratios (run by bench/browser/run, which sets the stage):
// - start: QuarndelPro.exe started under Wine until its window shows the demo painted (the
//   stand-in's log has Engine.FirstPaint and the demo's ready line), against the engine alone
//   (a client of the engine host) starting a browser and opening the same page until a frame
//   after the demo's ready line;
// - click and key: a mouse click (a keystroke) sent to the X server over the program's window
//   (XTEST, bench/browser/x-input.c) until the engine host receives the page's line for it, against the same input sent to the engine
//   directly: both sides learn of the line the same way, from a control connection that watches
//   the browser (PROTOCOL.md, `watch`), which also gives the steps of the path as the host saw them.
// Rounds alternate between the two so that a change in the machine's load falls on both alike.
// Last, the program's memory while the page floods it with 10,000 calls.
'use strict';
const fs = require('fs');
const path = require('path');
const {spawn} = require('child_process');
const {Client, enc16} = require('../../tests/browser_engine/test/client');
const {xInput} = require('./x-input');

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const root = path.resolve(__dirname, '..', '..');
const port = Number(env('QP_ENGINE_PORT'));
const log = env('QP_BENCH_LOG'); // the Linux path of QP_STAND_IN_LOG
const exe = env('QP_BENCH_EXE');
const runs = Number(process.env.QP_BENCH_RUNS || 5);
const clicks = Number(process.env.QP_BENCH_CLICKS || 5);
const homeUrl = env('QP_BENCH_HOME_URL');
const screenHeight = Number((process.env.QP_SCREEN || '1920x1080').split('x')[1]);
const BRIDGE = 'window.external={invoke:s=>window.chrome.webview.postMessage(s)}';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => Number(process.hrtime.bigint()) / 1e6;
const clock = () => performance.timeOrigin + performance.now(); // the engine host's clock too
const readLog = () => { try { return fs.readFileSync(log, 'utf8'); } catch (e) { return ''; } };

async function until(test, timeoutMs, what) {
  const end = now() + timeoutMs;
  for (;;) {
    const value = test();
    if (value) return value;
    if (now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(2);
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// A control connection watching a browser's console lines and input.
async function watcher(browserPid) {
  const w = await Client.connect(port);
  await w.ok('control');
  await w.ok('watch', {browserPid});
  w.onEvent = (m) => { m.arrivedAt = clock(); };
  return w;
}

// Times one input: fire() sends it; resolves once the watch connection has the page's line that
// starts with `prefix`, with the path's steps as the engine host saw them: until the host read
// the input's first command (of one of `types`), until the page had taken it, until the page's
// line reached the host. Nothing here blocks the event loop while the input travels, so the
// line's arrival is timed when it comes; an input on the X screen counts from the time x-input
// sent it to the X server.
async function timeInput(w, prefix, types, fire) {
  const before = new Set(w.events);
  const sent = clock();
  const fired = fire(); // resolves with the time it went to the X server, or nothing
  const line = await w.waitFor((m) => !before.has(m) && m.event === 'console' && m.text.startsWith(prefix),
      10000, prefix);
  const t0 = (await fired) || sent;
  const total = line.arrivedAt - t0;
  const input = await w.waitFor((m) => !before.has(m) && m.event === 'input' && types.includes(m.type), 2000, 'input')
      .catch(() => null);
  if (!input) return {total};
  return {total, toHost: input.receivedAt - t0, dispatch: input.dispatchedAt - input.receivedAt,
    toLine: line.at - input.receivedAt};
}

let x11 = null;
// A page change: a box of the page takes a new colour.
const box = (colour) => `(() => { let b = document.getElementById('qp-bench-box'); if (!b) {
  b = document.createElement('div'); b.id = 'qp-bench-box';
  b.style.cssText = 'position:fixed;left:40px;top:40px;width:200px;height:200px;z-index:99999';
  document.body.appendChild(b); } b.style.background = '${colour}'; return 1; })()`;
const COLOURS = ['#1040c0', '#e0a020'];
const pixelChange = path.join(root, 'bench', 'build', 'pixel-change');

// The page change painted into the window: from the change until the X screen shows it at
// (x, y), read by pixel-change (bench/browser/pixel-change.c).
async function timePaint(w, browserPid, colour, x, y) {
  const reader = spawn(pixelChange, [String(x), String(y), '5000'], {stdio: ['ignore', 'pipe', 'inherit']});
  let out = '';
  reader.stdout.on('data', (d) => { out += d; });
  const ended = new Promise((r) => reader.on('exit', r));
  await until(() => out.includes('\n'), 5000, 'the pixel reader');
  const t0 = clock();
  await w.ok('evaluate', {browserPid, source16: enc16(box(colour))});
  await ended;
  const changed = out.match(/^changed ([\d.]+)/m);
  return changed ? Number(changed[1]) - t0 : null; // null: not painted within 5 s
}

// The same change for the engine alone: until its first frame after the change has come.
async function timeFrame(c, w, colour) {
  const before = new Set(c.events);
  const t0 = clock();
  await w.ok('evaluate', {browserPid: c.browserPid, source16: enc16(box(colour))});
  const frame = await c.waitFor((m) => !before.has(m) && m.event === 'frame', 5000, 'a frame').catch(() => null);
  return frame ? frame.arrivedAt - t0 : null;
}

const CLICK = ['mousePressed'];
const KEYDOWN = ['keyDown', 'rawKeyDown'];
const KEY = {key16: enc16('x'), code16: enc16('KeyX'), windowsVirtualKeyCode: 88};

// One start of the program; returns the start time, the click delays and the page's size.
async function programRound() {
  fs.rmSync(log, {force: true});
  const t0 = now();
  const app = spawn(path.join(root, 'tools', 'wine-run'), [exe], {stdio: 'ignore', env: process.env});
  let exited = false;
  app.on('exit', () => { exited = true; });
  try {
    await until(() => {
      if (exited) throw new Error(`the program ended early; its log: ${readLog()}`);
      const text = readLog();
      return /^Engine\.FirstPaint/m.test(text) && /^Page\.Console "demo: ready/m.test(text);
    }, 120000, 'the program\'s first paint of the demo');
    const start = now() - t0;
    const size = await until(() => readLog().match(/^Page\.Console "demo: size (\d+)x(\d+)"/m), 10000, 'the page\'s size');
    const browserPid = Number(readLog().match(/^Engine\.BrowserStarted (\d+)/m)[1]);
    const w = await watcher(browserPid);
    await sleep(500);
    const delays = [];
    const keys = [];
    const paints = [];
    try {
      for (let i = 0; i < clicks; i++) {
        const x = 600 + i * 20;
        await x11.send(`move ${x} 500`);
        await sleep(100);
        delays.push(await timeInput(w, 'demo: click', CLICK, () => x11.send('click 1')));
        await sleep(200);
        keys.push(await timeInput(w, 'demo: key x', KEYDOWN, () => x11.send('key x')));
        await sleep(200);
      }
      // The box at the page's (40, 40)-(240, 240); the page's top left on the screen is the
      // client area's, below the title bar of the maximised window.
      const top = screenHeight - Number(size[2]);
      await w.ok('evaluate', {browserPid, source16: enc16(box('#000000'))});
      await sleep(1000);
      for (let i = 0; i < clicks; i++) {
        paints.push(await timePaint(w, browserPid, COLOURS[i % 2], 140, top + 140));
        await sleep(500);
      }
    } finally {
      await w.close();
    }
    return {start, delays, keys, paints, width: Number(size[1]), height: Number(size[2])};
  } finally {
    app.kill('SIGTERM');
    await until(() => exited, 20000, 'the program to end').catch(() => {});
  }
}

// The engine alone: the same page at the same size, and the same clicks, sent directly.
async function engineRound(width, height, profile) {
  const t0 = now();
  const c = await Client.connect(port);
  try {
    c.browserPid = (await c.ok('start', {userDataFolder16: enc16(`C:\\bench\\${profile}`), width, height})).browserPid;
    await c.ok('addScript', {source16: enc16(BRIDGE)});
    await c.ok('navigate', {url16: enc16(homeUrl)});
    const ready = await c.waitConsole('demo: ready', 120000);
    const readyAt = c.events.indexOf(ready);
    await c.waitFor((m) => m.event === 'frame' && c.events.indexOf(m) > readyAt, 120000, 'a frame after ready');
    const start = now() - t0;
    const w = await watcher(c.browserPid);
    await sleep(500);
    const delays = [];
    const keys = [];
    const paints = [];
    try {
      for (let i = 0; i < clicks; i++) {
        const fields = {x: 600 + i * 20, y: 400, button: 'left', clickCount: 1};
        await c.ok('mouse', {event: 'mouseMoved', buttons: 0, ...fields, button: 'none'});
        await sleep(100);
        delays.push(await timeInput(w, 'demo: click', CLICK, () => {
          c.request('mouse', {event: 'mousePressed', buttons: 1, ...fields});
          c.request('mouse', {event: 'mouseReleased', buttons: 0, ...fields});
        }));
        await sleep(200);
        keys.push(await timeInput(w, 'demo: key x', KEYDOWN, () => {
          c.request('key', {event: 'keyDown', text16: enc16('x'), ...KEY});
          c.request('key', {event: 'keyUp', ...KEY});
        }));
        await sleep(200);
      }
      c.onEvent = (m) => { m.arrivedAt = clock(); };
      await w.ok('evaluate', {browserPid: c.browserPid, source16: enc16(box('#000000'))});
      await sleep(1000);
      for (let i = 0; i < clicks; i++) {
        paints.push(await timeFrame(c, w, COLOURS[i % 2]));
        await sleep(500);
      }
    } finally {
      await w.close();
    }
    return {start, delays, keys, paints};
  } finally {
    await c.close();
  }
}

// The program's Wine process (the one whose command line names the exe) and its resident memory.
function programPid() {
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmd = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8');
      const environ = fs.readFileSync(`/proc/${name}/environ`, 'utf8');
      if (cmd.includes('QuarndelPro.exe') && environ.includes(`WINEPREFIX=${process.env.QP_WINEPREFIX}`)) return Number(name);
    } catch (e) { /* gone meanwhile */ }
  }
  return 0;
}
const rssKiB = (pid) => {
  try { return Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1]); } catch (e) { return 0; }
};

// The page floods the program with 10,000 calls; the program's memory before and at its peak.
async function floodRound() {
  fs.rmSync(log, {force: true});
  const app = spawn(path.join(root, 'tools', 'wine-run'), [exe], {stdio: 'ignore', env: process.env});
  let exited = false;
  app.on('exit', () => { exited = true; });
  const ctl = await Client.connect(port);
  try {
    await ctl.ok('control');
    await until(() => /^Page\.Console "demo: call answered/m.test(readLog()), 120000, 'the demo ready');
    const browserPid = Number(readLog().match(/^Engine\.BrowserStarted (\d+)/m)[1]);
    const pid = await until(programPid, 10000, 'the program\'s process');
    await sleep(1000);
    const before = rssKiB(pid);
    let peak = before;
    const t0 = now();
    await ctl.ok('evaluate', {browserPid, source16: enc16('window.demo.flood(10000)')});
    const result = await until(() => {
      peak = Math.max(peak, rssKiB(pid));
      if (exited) throw new Error('the program ended during the flood');
      return (readLog().match(/^Page\.Console "demo: flood ([^"]*)"/m) || [])[1];
    }, 120000, 'the flood\'s result');
    return {result, seconds: (now() - t0) / 1000, before, peak};
  } finally {
    await ctl.close();
    app.kill('SIGTERM');
    await until(() => exited, 20000, 'the program to end').catch(() => {});
  }
}

// The same flood from the scripted engine (no browser): 10,000 scripted calls, each handed to
// the program after the previous one was handled; the program's memory before and at its peak.
async function scriptedFloodRound() {
  const script = path.join(path.dirname(log), 'flood.script');
  const lines = [];
  for (let i = 1; i <= 10000; i++) {
    lines.push(`message-string ${JSON.stringify(JSON.stringify({id: i, method: 'app.flood', params: [i]}))}`);
  }
  fs.writeFileSync(script, lines.join('\n') + '\n');
  fs.rmSync(log, {force: true});
  const scriptedEnv = {...process.env, QP_STAND_IN_SCRIPT: `Z:${script.replace(/\//g, '\\')}`};
  delete scriptedEnv.QP_ENGINE;
  const app = spawn(path.join(root, 'tools', 'wine-run'), [exe], {stdio: 'ignore', env: scriptedEnv});
  let exited = false;
  app.on('exit', () => { exited = true; });
  try {
    const pid = await until(programPid, 30000, 'the program\'s process');
    await until(() => /^WebView\.Navigate/m.test(readLog()), 60000, 'the first Navigate');
    const before = rssKiB(pid);
    let peak = before;
    const t0 = now();
    await until(() => {
      peak = Math.max(peak, rssKiB(pid));
      if (exited) throw new Error('the program ended during the flood');
      return /^StandIn\.Idle/m.test(readLog());
    }, 300000, 'the scripted flood to be handled');
    const replies = (readLog().match(/^WebView\.ExecuteScript /mg) || []).length;
    return {seconds: (now() - t0) / 1000, before, peak, replies};
  } finally {
    app.kill('SIGTERM');
    await until(() => exited, 20000, 'the program to end').catch(() => {});
  }
}

// The CPU time (user and system, ms) of every live process in the browser's process group: the
// engine host starts each browser in a group of its own.
function browserCpuMs(browserPid) {
  const tick = 1000 / 100; // USER_HZ
  let total = 0;
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) === browserPid) total += (Number(fields[11]) + Number(fields[12])) * tick;
    } catch (e) { /* gone meanwhile */ }
  }
  return total;
}

// The demo's page at rest: the browser's CPU time over 10 s with the window shown, then minimised
// (the window probe minimises and restores it as the taskbar does), in alternating spans.
async function restRound(spans) {
  fs.rmSync(log, {force: true});
  const app = spawn(path.join(root, 'tools', 'wine-run'), [exe], {stdio: 'ignore', env: process.env});
  let exited = false;
  app.on('exit', () => { exited = true; });
  const probe = path.join(path.dirname(exe), 'qp_e2e_window_probe.exe');
  const show = (how) => new Promise((resolve, reject) => {
    const p = spawn(path.join(root, 'tools', 'wine-run'), [probe, how], {stdio: 'ignore', env: process.env});
    p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`the window probe's ${how} failed`))));
  });
  const visibility = (state) => (readLog().match(new RegExp(`^Page\\.Console "demo: visibility ${state}`, 'mg')) || []).length;
  try {
    await until(() => /^Page\.Console "demo: call answered/m.test(readLog()), 120000, 'the demo ready');
    const browserPid = Number(readLog().match(/^Engine\.BrowserStarted (\d+)/m)[1]);
    await sleep(2000);
    const shown = [];
    const minimised = [];
    for (let i = 0; i < spans; i++) {
      for (const [list, how, state] of [[shown, 'restore', 'visible'], [minimised, 'minimise', 'hidden']]) {
        if (i > 0 || how === 'minimise') {
          const seen = visibility(state);
          await show(how);
          await until(() => visibility(state) > seen, 20000, `the page ${state}`);
          await sleep(1000);
        }
        const cpu0 = browserCpuMs(browserPid);
        await sleep(10000);
        list.push(browserCpuMs(browserPid) - cpu0);
        if (exited) throw new Error('the program ended');
      }
    }
    return {shown, minimised};
  } finally {
    app.kill('SIGTERM');
    await until(() => exited, 20000, 'the program to end').catch(() => {});
  }
}

async function main() {
  x11 = xInput();
  const program = {start: [], delays: [], keys: [], paints: []};
  const engine = {start: [], delays: [], keys: [], paints: []};
  // A warm-up round of each (prefix, page cache, Chromium's files), not counted.
  const warm = await programRound();
  await engineRound(warm.width, warm.height, 'warm-up');
  for (let i = 0; i < runs; i++) {
    const p = await programRound();
    program.start.push(p.start);
    program.delays.push(...p.delays);
    program.keys.push(...p.keys);
    program.paints.push(...p.paints);
    const e = await engineRound(p.width, p.height, `run${i}`);
    engine.start.push(e.start);
    engine.delays.push(...e.delays);
    engine.keys.push(...e.keys);
    engine.paints.push(...e.paints);
    console.error(`round ${i + 1}/${runs}: program ${p.start.toFixed(0)} ms, engine ${e.start.toFixed(0)} ms`);
  }
  const row = (name, a, b) => {
    const ma = median(a);
    const mb = median(b);
    const range = (xs) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}`;
    return `| ${name} | ${ma.toFixed(0)} (${range(a)}) | ${mb.toFixed(0)} (${range(b)}) | ${(ma / mb).toFixed(2)} |`;
  };
  console.log(`Page viewport ${warm.width}x${warm.height}; ${runs} starts and ${runs * clicks} clicks each, alternating.`);
  console.log('');
  console.log('| measure | program, ms: median (range) | engine alone, ms: median (range) | ratio |');
  console.log('|---|---|---|---|');
  console.log(row('start to the demo painted', program.start, engine.start));
  const total = (xs) => xs.map((x) => x.total);
  console.log(row('click to the page\'s line at the engine host', total(program.delays), total(engine.delays)));
  console.log(row('keystroke to the page\'s line at the engine host', total(program.keys), total(engine.keys)));
  const painted = (xs) => xs.filter((x) => x !== null);
  if (painted(program.paints).length && painted(engine.paints).length) {
    console.log(row('a page change until painted (program: on the X screen; engine: its frame at the client)',
        painted(program.paints), painted(engine.paints)));
  }
  const unpainted = (xs) => xs.length - painted(xs).length;
  console.log('');
  console.log(`Page changes not painted within 5 s: the program ${unpainted(program.paints)} of ${program.paints.length}, ` +
      `the engine alone ${unpainted(engine.paints)} of ${engine.paints.length}.`);
  const step = (xs, name) => median(xs.filter((x) => name in x).map((x) => x[name])).toFixed(1);
  console.log('');
  console.log('Where the input\'s path spends its time, medians in ms as the engine host saw it: until it read the');
  console.log('input\'s first command (the program: the X server, Wine, the stand-in\'s window, the socket),');
  console.log('until the page had taken it (Input.dispatch*), until the page\'s line reached the host.');
  console.log('');
  console.log('| input | side | to the host | dispatch | to the page\'s line | total |');
  console.log('|---|---|---|---|---|---|');
  for (const [input, name] of [['click', 'delays'], ['keystroke', 'keys']]) {
    for (const [side, r] of [['program', program], ['engine alone', engine]]) {
      const xs = r[name];
      console.log(`| ${input} | ${side} | ${step(xs, 'toHost')} | ${step(xs, 'dispatch')} | ${step(xs, 'toLine')} | ` +
          `${median(total(xs)).toFixed(1)} |`);
    }
  }
  x11.close();
  const rest = await restRound(2);
  const spans = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
  console.log('');
  console.log(`The browser's CPU time over 10 s (all of its processes, user and system), the demo's page with its live`);
  console.log(`chart: shown ${spans(rest.shown)} ms, minimised ${spans(rest.minimised)} ms (alternating spans, one run);`);
  console.log(`minimised / shown: ${(median(rest.minimised) / median(rest.shown)).toFixed(2)}.`);
  if (process.env.QP_BENCH_FLOOD === '0') return;
  const flood = await floodRound();
  console.log('');
  console.log(`Flood of 10,000 calls from the page (browser engine): ${flood.result}, in ${flood.seconds.toFixed(1)} s;`);
  console.log(`the program's resident memory ${(flood.before / 1024).toFixed(1)} MiB before, ` +
      `${(flood.peak / 1024).toFixed(1)} MiB at its peak (the Wine process, stand-in included; Chromium runs apart).`);
  const scripted = await scriptedFloodRound();
  console.log('');
  console.log(`The same 10,000 calls from the scripted engine: ${scripted.replies} reply scripts, in ` +
      `${scripted.seconds.toFixed(1)} s; the program's resident memory ${(scripted.before / 1024).toFixed(1)} MiB ` +
      `before, ${(scripted.peak / 1024).toFixed(1)} MiB at its peak.`);
}

main().then(() => process.exit(0), (e) => {
  console.error(e.message);
  process.exit(1);
});
