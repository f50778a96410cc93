// Tests of the engine host with a real headless Chromium: a small stand-in client (client.js)
// speaks the wire protocol to a host started by `engine-host start`, as the stand-in runtime
// does from under Wine.
'use strict';
const {describe, it, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const {execFileSync, spawn} = require('child_process');
const {Client, closedPort, enc16, dec16} = require('./client');

const HOST_SCRIPT = path.join(__dirname, '..', 'engine-host');
const BRIDGE = 'window.external={invoke:s=>window.chrome.webview.postMessage(s)}';
const HOME = 'https://app.quarndel.example';
const OTHER = 'https://other.quarndel.example';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Live members of a process group (zombies left out: nothing may reap them here).
function groupMembers(pgid) {
  return fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).filter((n) => {
    try {
      const stat = fs.readFileSync(`/proc/${n}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return fields[0] !== 'Z' && Number(fields[2]) === pgid;
    } catch (e) { return false; }
  });
}

async function waitGone(pgid, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (groupMembers(pgid).length > 0) {
    if (Date.now() > end) return false;
    await sleep(50);
  }
  return true;
}

describe('engine host', () => {
  let state;
  let port;
  let xvfb = null;
  let display = '';
  const clients = [];

  before(() => {
    state = fs.mkdtempSync(path.join(os.tmpdir(), 'qp-engine-test-'));
    // A private X display for the screenshot command.
    let n = 150 + (process.pid % 100);
    while (fs.existsSync(`/tmp/.X${n}-lock`)) n++;
    display = `:${n}`;
    xvfb = spawn('Xvfb', [display, '-screen', '0', '640x480x24', '-br', '-nolisten', 'tcp'], {stdio: 'ignore'});
    xvfb.on('error', () => { xvfb = null; });
    execFileSync(HOST_SCRIPT, ['start', state], {stdio: 'inherit', env: {...process.env, DISPLAY: display}});
    port = JSON.parse(fs.readFileSync(path.join(state, 'engine.json'), 'utf8')).enginePort;
  });

  after(() => {
    for (const c of clients) c.socket.destroy();
    execFileSync(HOST_SCRIPT, ['stop', state], {stdio: 'inherit'});
    if (xvfb) xvfb.kill();
    fs.rmSync(state, {recursive: true, force: true});
  });

  const connect = async () => {
    const c = await Client.connect(port);
    clients.push(c);
    return c;
  };
  const control = async () => {
    const c = await connect();
    await c.ok('control');
    return c;
  };
  let profiles = 0;
  // A started browser, with the program's bridge script, showing the demo.
  const openDemo = async (options = {}) => {
    const c = await connect();
    const {browserPid} = await c.ok('start',
        {userDataFolder16: enc16(options.profile || `C:\\Users\\test\\profile${++profiles}`), width: 1024, height: 700});
    c.browserPid = browserPid;
    await c.ok('addScript', {source16: enc16(BRIDGE)});
    await c.ok('navigate', {url16: enc16(`${HOME}/?src=windows`)});
    await c.waitConsole('demo: ready');
    return c;
  };
  const execute = async (c, source) => dec16((await c.ok('executeScript', {source16: enc16(source)})).resultJson16);
  // What the page reads once a change the browser applies in its renderer later (a zoom) has
  // reached it: asked again until it reads `expected`, for at most 5 s.
  const settled = async (c, source, expected) => {
    const end = Date.now() + 5000;
    let got = await execute(c, source);
    while (got !== expected && Date.now() < end) {
      await sleep(50);
      got = await execute(c, source);
    }
    return got;
  };
  const permission = (c, kind, origin) => c.waitFor((m) => m.event === 'permissionRequested' && m.kind === kind &&
      dec16(m.uri16) === origin, 20000, `permission ${kind} for ${origin}`);

  it('starts a browser that sends frames and loads the demo with the bridge present', async () => {
    const c = await connect();
    // The bridge script and the navigation are sent before start's reply; they wait for it.
    const started = c.ok('start', {userDataFolder16: enc16('C:\\Users\\test\\first'), width: 800, height: 600});
    const added = c.ok('addScript', {source16: enc16(BRIDGE)});
    const reply = await started;
    assert.ok(Number.isInteger(reply.browserPid) && reply.browserPid > 1);
    assert.equal(dec16((await added).scriptId16).length > 0, true);
    const frame = await c.waitFor((m) => m.event === 'frame');
    const jpeg = Buffer.from(frame.jpeg, 'base64');
    assert.deepEqual([jpeg[0], jpeg[1]], [0xff, 0xd8]);
    assert.deepEqual([frame.width, frame.height], [800, 600]);
    await c.ok('navigate', {url16: enc16(`${HOME}/?src=windows`)});
    const nav = await c.waitFor((m) => m.event === 'navigationCompleted');
    assert.equal(dec16(nav.url16), `${HOME}/?src=windows`);
    assert.equal(nav.isSuccess, true);
    assert.equal(nav.webErrorStatus, 0);
    assert.equal((await c.waitConsole('demo: ready')).text, `demo: ready bridge=true url=${HOME}/?src=windows`);
    assert.equal(await execute(c, 'document.title'), '"Quarndel Pro"');
    await c.close();
  });

  it('raises web messages from the top document only, strings and other values alike', async () => {
    const c = await openDemo();
    const fromPage = await c.waitFor((m) => m.event === 'webMessage' && m.isString && dec16(m.text16) === 'hello from the page');
    assert.equal(dec16(fromPage.json16), '"hello from the page"');
    assert.equal(dec16(fromPage.source16), `${HOME}/?src=windows`);
    const cases = [
      {name: 'object', source: '({a: [1, "x"], b: null})', json: '{"a":[1,"x"],"b":null}', isString: false},
      {name: 'number', source: '42', json: '42', isString: false},
      {name: 'lone surrogate', source: '"x\\ud800y"', json: '"x\\ud800y"', isString: true, text: 'x\ud800y'},
    ];
    for (const t of cases) {
      await execute(c, `window.chrome.webview.postMessage(${t.source})`);
      const m = await c.waitFor((e) => e.event === 'webMessage' && dec16(e.json16) === t.json, 5000, t.name);
      assert.equal(m.isString, t.isString, t.name);
      if (t.isString) assert.equal(dec16(m.text16), t.text, t.name);
      else assert.equal(m.text16, undefined, t.name);
    }
    // The iframe (another origin, out of process) posts "from the frame" at load.
    await c.waitConsole('demo: frame ready');
    await execute(c, 'document.getElementById("partner").contentWindow.postMessage("again", "*")');
    await sleep(1000);
    assert.equal(c.events.filter((m) => m.event === 'webMessage' &&
        dec16(m.json16).includes('from the frame')).length, 0);
    await c.close();
  });

  // The program's WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, as the stand-in passes them on.
  it('takes the caller\'s switches: its debugging port opens, its host mapping replaces the host\'s own', async () => {
    const door = await closedPort();
    const c = await connect();
    // Chromium on Windows reads switch names without regard to case, after any of its prefixes:
    // the caller's apply so written, and the host's own are refused however written.
    const refused = ['--user-data-dir=/tmp/elsewhere', '--User-Data-Dir=/tmp/elsewhere2', '--HEADLESS=old',
      '-Headless', '/remote-debugging-PIPE', '--Remote-Debugging-IO-Pipes'];
    const switches = [`--Remote-Debugging-Port=${door}`, '-Host-Resolver-Rules=MAP * ~NOTFOUND', ...refused];
    const {browserPid} = await c.ok('start', {userDataFolder16: enc16(`C:\\Users\\test\\profile${++profiles}`),
      width: 800, height: 600, switches16: switches.map(enc16)});
    const args = fs.readFileSync(`/proc/${browserPid}/cmdline`, 'utf8').split('\0');
    for (const s of refused) assert.ok(!args.includes(s), `${s} reached the browser`);
    const owned = args.filter((a) => /^--(headless|user-data-dir|remote-debugging-(io-)?pipes?)\b/i.test(a));
    assert.deepEqual(owned.map((a) => a.replace(/=.*/, '')), ['--headless', '--user-data-dir'], 'the host\'s own, once each');
    const version = await fetch(`http://127.0.0.1:${door}/json/version`).then((r) => r.json());
    assert.match(version.webSocketDebuggerUrl, new RegExp(`^ws://127\\.0\\.0\\.1:${door}/devtools/browser/`));
    await c.ok('navigate', {url16: enc16(`${HOME}/?src=windows`)});
    const nav = await c.waitFor((m) => m.event === 'navigationCompleted');
    assert.deepEqual([nav.isSuccess, nav.webErrorStatus], [false, 13], 'the home host no longer resolves');
    const hostLog = fs.readFileSync(path.join(state, 'host.log'), 'utf8');
    for (const s of refused) assert.ok(hostLog.includes(`switch refused: ${JSON.stringify(s)}`), s);
    const bad = await c.request('start', {userDataFolder16: enc16('C:\\x'), width: 1, height: 1, switches16: 'no array'});
    assert.equal(bad.ok, false);
    await c.close();
  });

  it('opens DevTools for the page in a window of its own on an X display, with the caller\'s debugging port only', async () => {
    const windows = () => {
      try {
        return execFileSync('xwininfo', ['-root', '-tree', '-display', display]).toString();
      } catch (e) { return ''; }
    };
    const until = async (what, test) => {
      const end = Date.now() + 30000;
      while (!test() && Date.now() < end) await sleep(200);
      assert.ok(test(), what);
    };
    const plain = await openDemo();
    assert.equal((await plain.request('inspect', {display16: enc16(display)})).ok, false, 'no debugging port');
    await plain.close();
    const door = await closedPort();
    const c = await connect();
    await c.ok('start', {userDataFolder16: enc16(`C:\\Users\\test\\profile${++profiles}`), width: 800, height: 600,
      switches16: [enc16(`--remote-debugging-port=${door}`)]});
    await c.ok('navigate', {url16: enc16(`${HOME}/?src=windows`)});
    await c.waitConsole('demo: ready');
    assert.equal((await c.request('inspect', {display16: enc16('no display')})).ok, false);
    await c.ok('inspect', {display16: enc16(display)});
    await c.ok('inspect', {display16: enc16(display)}); // open already: no second one
    await until('the DevTools window is on the display', () => /"DevTools/.test(windows()));
    // Chromium in app mode on the inspector of the page's target, once.
    const apps = execFileSync('pgrep', ['-f', '--', `--app=http://127.0.0.1:${door}/devtools/inspector.html\\?ws=127.0.0.1:${door}/devtools/page/`],
        {encoding: 'utf8'}).split('\n').filter(Boolean);
    assert.equal(apps.length, 1);
    await c.close();
    await until('the DevTools window goes with the browser', () => !/"DevTools/.test(windows()));
  });

  it('completes executeScript with the result as JSON', async () => {
    const c = await openDemo();
    const cases = [
      ['1 + 1', '2'], ['"text"', '"text"'], ['({a: 1, b: [true, null]})', '{"a":1,"b":[true,null]}'],
      ['undefined', 'null'], ['null', 'null'], ['NaN', 'null'], ['throw new Error("x")', 'null'],
      ['(() => { const d = new Date(0); return d; })()', '"1970-01-01T00:00:00.000Z"'],
      ['typeof window.chrome.webview.postMessage', '"function"'],
    ];
    for (const [source, json] of cases) assert.equal(await execute(c, source), json, source);
    await c.close();
  });

  it('delivers web messages to the page, and the page sees its call answered by the reply script', async () => {
    const c = await openDemo();
    const hello = (await c.waitFor((m) => m.event === 'webMessage' && dec16(m.text16 || '').includes('app.hello'))).text16;
    const {id} = JSON.parse(dec16(hello));
    await c.ok('postWebMessage', {text16: hello});
    await c.ok('postWebMessage', {text16: enc16('hello from the page')});
    await c.ok('postWebMessage', {text16: enc16('pushed by the host')});
    await execute(c, `window._rpc[${id}].resolve(null); delete window._rpc[${id}];`);
    await c.waitConsole('demo: echo received "hello from the page"');
    await c.waitConsole('demo: message "pushed by the host"');
    assert.equal((await c.waitConsole('demo: call answered')).text, `demo: call answered id=${id} value=null cleared=true`);
    await c.close();
  });

  it('keeps a flood of messages, echoes and replies in order', async () => {
    const c = await openDemo();
    // As the program does: every text echoed, every call answered by a reply script.
    c.onEvent = (m) => {
      if (m.event !== 'webMessage' || !m.isString) return;
      c.request('postWebMessage', {text16: m.text16});
      const text = dec16(m.text16);
      const call = text.startsWith('{') ? JSON.parse(text) : {};
      if (call.method === 'app.flood') {
        c.request('executeScript', {source16: enc16(`window._rpc[${call.id}].resolve(null); delete window._rpc[${call.id}];`)});
      }
    };
    await execute(c, 'window.demo.flood(2000)');
    assert.equal((await c.waitConsole('demo: flood', 60000)).text,
        'demo: flood n=2000 echoes=2000 echoesInOrder=true replies=2000 repliesInOrder=true');
    await c.close();
  });

  it('asks for permissions with the asking frame\'s own origin and follows the answer', async () => {
    const cases = [
      {name: 'top page allowed', allow: true, origin: HOME, expect: 'demo: clipboard allowed'},
      {name: 'top page refused', allow: false, origin: HOME, expect: 'demo: clipboard refused NotAllowedError'},
      {name: 'iframe allowed', allow: true, origin: OTHER, frame: true, expect: 'demo: frame clipboard allowed'},
      {name: 'iframe refused', allow: false, origin: OTHER, frame: true,
        expect: 'demo: frame clipboard refused NotAllowedError'},
    ];
    for (const t of cases) {
      const c = await openDemo();
      const top = await permission(c, 6, HOME);
      if (t.frame) {
        await c.ok('permission', {requestId: top.requestId, allow: true});
        await c.waitConsole('demo: frame ready');
        await execute(c, 'window.demo.frameClipboard()');
      }
      const asked = t.frame ? await permission(c, 6, OTHER) : top;
      await c.ok('permission', {requestId: asked.requestId, allow: t.allow});
      await c.waitConsole(t.expect, 10000);
      assert.equal(c.consoleLines(t.frame ? 'demo: frame clipboard' : 'demo: clipboard').length, 1, t.name);
      await c.close();
    }
  });

  it('refuses without asking where the frame\'s permissions policy does not allow the clipboard', async () => {
    const c = await openDemo();
    await c.ok('permission', {requestId: (await permission(c, 6, HOME)).requestId, allow: true});
    await c.waitConsole('demo: frame ready');
    c.events.length = 0;
    await execute(c, `const f = document.createElement('iframe'); f.id = 'bare'; f.src = '${OTHER}/frame.html';
        document.body.appendChild(f);`);
    await c.waitFor((m) => m.event === 'console' && m.text === `demo: frame ready origin=${OTHER}`);
    await sleep(300);
    await execute(c, 'document.getElementById("bare").contentWindow.postMessage("clipboard", "*")');
    await c.waitConsole('demo: frame clipboard refused NotAllowedError');
    assert.equal(c.events.filter((m) => m.event === 'permissionRequested' && dec16(m.uri16) === OTHER).length, 0);
    await c.close();
  });

  it('asks for notifications, camera and location with their kinds', async () => {
    const c = await openDemo();
    const cases = [
      {kind: 4, allow: true, source: 'Notification.requestPermission().then((s) => console.log("perm " + s))',
        expect: 'perm granted'},
      {kind: 2, allow: false, source: `navigator.mediaDevices.getUserMedia({video: true})
          .then(() => console.log("perm camera"), (e) => console.log("perm " + e.name))`, expect: 'perm NotAllowedError'},
      {kind: 3, allow: false, source: `navigator.geolocation.getCurrentPosition(() => console.log("perm here"),
          (e) => console.log("perm code " + e.code))`, expect: 'perm code 1'},
    ];
    for (const t of cases) {
      await execute(c, t.source);
      const asked = await permission(c, t.kind, HOME);
      await c.ok('permission', {requestId: asked.requestId, allow: t.allow});
      await c.waitConsole(t.expect, 10000);
    }
    assert.equal((await c.request('permission', {requestId: 9999, allow: true})).ok, false);
    await c.close();
  });

  it('sets the viewport and passes mouse and keyboard input to the page', async () => {
    const c = await openDemo();
    await c.ok('setBounds', {width: 0, height: 0}); // minimised
    await c.ok('setBounds', {width: 900, height: 640});
    await c.waitConsole('demo: size 900x640');
    await c.waitFor((m) => m.event === 'frame' && m.width === 900 && m.height === 640);
    await c.ok('mouse', {event: 'mousePressed', x: 300, y: 200, button: 'left', buttons: 1, clickCount: 1});
    await c.ok('mouse', {event: 'mouseReleased', x: 300, y: 200, button: 'left', buttons: 0, clickCount: 1});
    await c.waitConsole('demo: click 300,200 button=0');
    await c.ok('key', {event: 'keyDown', key16: enc16('a'), code16: enc16('KeyA'), text16: enc16('a'),
      windowsVirtualKeyCode: 65});
    await c.ok('key', {event: 'keyUp', key16: enc16('a'), code16: enc16('KeyA'), windowsVirtualKeyCode: 65});
    await c.waitConsole('demo: key a');
    assert.equal((await c.request('mouse', {event: 'mouseFlown', x: 1, y: 1})).ok, false);
    await c.close();
  });

  // The program hides its browser while its window is minimised: the page rests as a minimised
  // window's page does in Chromium, and nothing of it is drawn.
  it('hides the page while the window is minimised and shows it again as it was', async () => {
    const c = await openDemo();
    await execute(c, 'window.seen = []; document.addEventListener("visibilitychange", () => ' +
        'seen.push(document.visibilityState)); window.ticks = 0; setInterval(() => ticks++, 10); 0');
    // Timer callbacks and the demo's trades over one second.
    const rates = async () => {
      const read = async () => JSON.parse(await execute(c, '[ticks, demo.live.trades]'));
      const [t0, d0] = await read();
      await sleep(1000);
      const [t1, d1] = await read();
      return {ticks: t1 - t0, trades: d1 - d0};
    };
    const shown = await rates();
    assert.ok(shown.ticks > 40 && shown.trades >= 2, JSON.stringify(shown));

    await c.ok('setVisible', {visible: false});
    assert.equal(await settled(c, 'document.visibilityState', '"hidden"'), '"hidden"');
    await c.waitConsole('demo: visibility hidden');
    await sleep(500); // past a frame already on its way
    const before = new Set(c.events);
    const hidden = await rates();
    assert.ok(hidden.ticks <= 3, `timers throttled: ${JSON.stringify(hidden)}`);
    assert.equal(hidden.trades, 0, 'the demo pauses its feed');
    await c.ok('setBounds', {width: 700, height: 500}); // resized while hidden: still nothing drawn
    await sleep(1000);
    assert.equal(await execute(c, 'document.visibilityState'), '"hidden"');
    assert.deepEqual(c.events.filter((m) => !before.has(m) && m.event === 'frame').map((m) => m.seq), [], 'frames while hidden');

    await c.ok('setVisible', {visible: true});
    await c.ok('setVisible', {visible: true}); // no change: no second event
    assert.equal(await settled(c, 'document.visibilityState', '"visible"'), '"visible"');
    await c.waitFor((m) => m.event === 'frame' && m.width === 700 && m.height === 500, 10000, 'a frame once shown');
    const again = await rates();
    assert.ok(again.ticks > 40 && again.trades >= 2, JSON.stringify(again));
    assert.equal(await execute(c, 'JSON.stringify(seen)'), JSON.stringify(JSON.stringify(['hidden', 'visible'])));
    assert.equal((await c.request('setVisible', {visible: 'no'})).ok, false);
    await c.close();
  });

  it('keeps sending frames of page changes when the size changes while the page moves to another process', async () => {
    // As the program does when it maximises its window: the new size comes while the navigation
    // to the home site (another renderer process than about:blank's) is on its way.
    for (let i = 0; i < 2; i++) {
      const c = await connect();
      await c.ok('start', {userDataFolder16: enc16(`C:\\Users\\test\\moving${i}`), width: 800, height: 600});
      const sized = [c.ok('addScript', {source16: enc16(BRIDGE)}), c.ok('setBounds', {width: 1000, height: 700})];
      await sleep(9);
      sized.push(c.ok('setBounds', {width: 1020, height: 720}));
      sized.push(c.ok('navigate', {url16: enc16(`${HOME}/?src=windows`)}));
      await Promise.all(sized);
      await c.waitConsole('demo: ready');
      await sleep(3500); // past the catch-up frame of the size change
      const before = new Set(c.events);
      await execute(c, 'document.body.style.background = "red"; document.querySelector("main").style.opacity = "0.3"');
      const frame = await c.waitFor((m) => !before.has(m) && m.event === 'frame', 5000, 'a frame of the change');
      assert.deepEqual([frame.width, frame.height], [1020, 720]);
      await c.close();
    }
  });

  it('keeps the bridge and the bootstrap in every page after navigation', async () => {
    const c = await openDemo();
    await execute(c, 'window.demo.goSecond()');
    const ready = await c.waitFor((m) => m.event === 'console' && m.text.includes('second.html'));
    assert.equal(ready.text, `demo: ready bridge=true url=${HOME}/second.html`);
    const nav = await c.waitFor((m) => m.event === 'navigationCompleted' && dec16(m.url16).endsWith('/second.html'));
    assert.equal(nav.isSuccess, true);
    await c.close();
  });

  it('reports failed navigations with their web error status', async () => {
    const c = await openDemo();
    const refused = `https://127.0.0.1:${await closedPort()}/`;
    const cases = [
      {url: 'https://unreachable.quarndel.example/', status: 13},
      {url: refused, status: 12},
      {url: `${HOME}/no-such-page.html`, status: 0},
    ];
    for (const t of cases) {
      await c.ok('navigate', {url16: enc16(t.url)});
      const nav = await c.waitFor((m) => m.event === 'navigationCompleted' && dec16(m.url16) === t.url, 20000, t.url);
      assert.equal(nav.isSuccess, false, t.url);
      assert.equal(nav.webErrorStatus, t.status, t.url);
    }
    assert.equal((await c.request('navigate', {url16: enc16('not a url')})).ok, false);
    await c.close();
  });

  it('tells what went wrong on the page: console levels with previews, errors, rejections, failed loads', async () => {
    const c = await openDemo();
    const refused = `http://127.0.0.1:${await closedPort()}/x`;
    // A server of another origin that sends no CORS header: the page's fetch of it is blocked.
    const noCors = http.createServer((_req, res) => res.end('not for you'));
    await new Promise((r) => noCors.listen(0, '127.0.0.1', r));
    const blocked = `http://127.0.0.1:${noCors.address().port}/data`;
    await execute(c, `(() => {
      console.warn('w', {a: 1, b: 'x', c: [1, 2], d: {e: null, f: {g: [3]}}}, 3);
      console.log('%cstyled %s has %d items, %o', 'color: red', 'cart', 3.7, {k: 'v'});
      console.group('group');
      console.log('in the group');
      console.groupEnd();
      console.log('after the group');
      setTimeout(() => { throw {code: 42}; });
      fetch('${blocked}').catch(() => {});
      console.error(new Map([[1, 'one']]));
      console.info([1, 'two']);
      console.debug('d');
      setTimeout(function boom() { throw new Error('thrown'); });
      Promise.reject('refused');
      const img = new Image(); img.src = '/missing.png';
      fetch('${refused}').catch(() => {});
      new WebSocket('wss://${HOME.slice(8)}/no-socket');
    })()`);
    const consoleOf = (level, text) => c.waitFor((m) => m.event === 'console' && m.level === level && m.text === text, 10000,
        `${level} ${text}`);
    const warned = await consoleOf('warn', 'w {a: 1, b: "x", c: [1, 2], d: {e: null, f: {g: Array(1)}}} 3'); // a few levels opened
    assert.match(dec16(warned.source16), /^VM\d+:2:15$/, 'where it was written: a script of no address');
    await consoleOf('log', 'styled cart has 3 items, {k: "v"}');
    for (const text of ['group', '  in the group', 'after the group']) await consoleOf('log', text);
    const thrown = await c.waitFor((m) => m.event === 'pageError' && dec16(m.text16).startsWith('{code: 42}'));
    assert.match(dec16(thrown.source16), /^VM\d+:\d+:\d+$/);
    await consoleOf('error', 'Map(1) {1 => "one"}');
    await consoleOf('info', '[1, "two"]');
    await consoleOf('debug', 'd');
    assert.equal((await c.waitConsole('demo: ready')).level, 'log');
    const error = await c.waitFor((m) => m.event === 'pageError' && dec16(m.text16).startsWith('Error: thrown'));
    assert.match(dec16(error.text16), /^Error: thrown\n {0}at boom \(/);
    const rejection = await c.waitFor((m) => m.event === 'pageError' && m.kind === 'rejection');
    assert.match(dec16(rejection.text16), /^"refused"\nat /); // a value with no stack of its own: where it was rejected
    const failed = (kind) => c.waitFor((m) => m.event === 'loadFailed' && m.kind === kind, 10000, `${kind} failed`);
    const image = await failed('image');
    assert.deepEqual([dec16(image.url16), image.status, dec16(image.error16)], [`${HOME}/missing.png`, 404, '']);
    const fetched = await c.waitFor((m) => m.event === 'loadFailed' && m.kind === 'fetch' && dec16(m.url16) === refused, 10000,
        'the refused fetch');
    assert.deepEqual([dec16(fetched.url16), fetched.status, dec16(fetched.error16)], [refused, 0, 'net::ERR_CONNECTION_REFUSED']);
    assert.equal(dec16((await failed('websocket')).url16), `wss://${HOME.slice(8)}/no-socket`);
    const cors = await c.waitFor((m) => m.event === 'loadFailed' && dec16(m.url16) === blocked, 10000, 'the blocked fetch');
    assert.equal(dec16(cors.error16), 'blocked by CORS: no \'Access-Control-Allow-Origin\' header on the response');
    noCors.close();
    for (const m of [image, fetched, error]) assert.equal(m.origin16, undefined, 'the top document\'s own');
    // The demo's frame of another origin: its lines say where they come from.
    const frame = await c.waitConsole('demo: frame ready');
    assert.equal(dec16(frame.origin16), OTHER);
    await c.close();
  });

  it('bounds what the page sends: a text of any length cut, a flood of lines dropped with its count', async () => {
    const c = await openDemo();
    const huge = 10 * 1024 * 1024;
    const long = 300 * 1024; // an error's message: Chromium itself passes over one of megabytes
    const flood = 3000;
    const before = c.events.length;
    await execute(c, `(() => {
      console.log('z'.repeat(${huge}));
      setTimeout(() => { throw new Error('y'.repeat(${long})); });
      setTimeout(() => { for (let i = 0; i < ${flood}; i++) console.log('flood ' + i); }, 100);
    })()`);
    const cut = await c.waitFor((m) => m.event === 'console' && m.text.startsWith('zzz'), 20000, 'the long line');
    assert.equal(cut.text, `${'z'.repeat(8192)}… (${huge} chars)`);
    const error = await c.waitFor((m) => m.event === 'pageError' && dec16(m.text16).startsWith('Error: yyy'));
    const [, whole] = /^Error: y{8185}… \((\d+) chars\)$/.exec(dec16(error.text16)) || [];
    assert.ok(Number(whole) > long, `cut, with its whole length: ${dec16(error.text16).slice(-40)}`);
    const page = () => c.events.slice(before).filter((m) => ['console', 'pageError', 'pageLinesDropped'].includes(m.event));
    const shown = () => page().filter((m) => m.event === 'console' && m.text.startsWith('flood ')).map((m) => m.text);
    const dropped = () => page().filter((m) => m.event === 'pageLinesDropped').reduce((n, m) => n + m.count, 0);
    await c.waitFor(() => shown().length + dropped() >= flood, 20000, 'every line of the flood shown or counted');
    assert.ok(dropped() > 0 && shown().length > 0, `${shown().length} shown, ${dropped()} dropped`);
    assert.equal(shown().length + dropped(), flood);
    assert.deepEqual(shown(), shown().slice().sort((a, b) => a.slice(6) - b.slice(6)), 'in order');
    // The page's lines go on afterwards.
    await execute(c, 'console.log("after the flood")');
    await c.waitConsole('after the flood', 10000);
    for (const m of page()) assert.ok(JSON.stringify(m).length < 64 * 1024, `${m.event} of ${JSON.stringify(m).length} bytes`);
    await c.close();
  });

  it('zooms as the browser does and steps through the history', async () => {
    const c = await openDemo();
    await c.ok('zoom', {percent: 125});
    assert.equal(await settled(c, '[devicePixelRatio, innerWidth]', '[1.25,819]'), '[1.25,819]');
    const frame = await c.waitFor((m) => m.event === 'frame' && m.seq > 0 && Math.abs(m.width - 1024) <= 2);
    assert.ok(Math.abs(frame.height - 700) <= 2);
    await c.ok('zoom', {percent: 100});
    assert.equal(await settled(c, '[devicePixelRatio, innerWidth]', '[1,1024]'), '[1,1024]');
    assert.equal((await c.request('zoom', {percent: 5})).ok, false);
    await execute(c, 'history.pushState(null, "", "#two")');
    await c.ok('history', {delta: -1});
    await c.waitFor(() => false, 300).catch(() => {});
    assert.equal(await execute(c, 'location.hash'), '""');
    await c.ok('history', {delta: 1});
    await c.waitFor(() => false, 300).catch(() => {});
    assert.equal(await execute(c, 'location.hash'), '"#two"');
    await c.ok('history', {delta: 1}); // nothing further: nothing happens
    await c.close();
  });

  // The colour at the middle of a frame's picture, read by ImageMagick (dashes for no frame).
  const frameColour = (frame) => {
    if (!frame) return '#------';
    const file = path.join(state, `frame-${process.pid}.jpg`);
    fs.writeFileSync(file, Buffer.from(frame.jpeg, 'base64'));
    return '#' + execFileSync('convert', [file, '-format', `%[hex:p{${frame.width >> 1},${frame.height >> 1}}]`, 'info:'])
        .toString().trim().toLowerCase().slice(0, 6);
  };
  const near = (colour, expected) => [1, 3, 5].every((i) =>
    Math.abs(parseInt(colour.slice(i, i + 2), 16) - parseInt(expected.slice(i, i + 2), 16)) <= 12);
  const lastFrame = (c) => c.events.filter((m) => m.event === 'frame').pop();

  it('ends on the page\'s last picture when it changes right after its load, load after load', async () => {
    // The screencast missed such a change about once in eight loads here: the last frame sent
    // showed the page before it until the page changed again.
    const c = await connect();
    await c.ok('start', {userDataFolder16: enc16(`C:\\Users\\test\\profile${++profiles}`), width: 800, height: 600});
    const stale = [];
    for (let i = 0; i < 40; i++) {
      const from = c.events.length;
      const changed = (m) => m.event === 'console' && m.text === 'repaint: changed' && c.events.indexOf(m) >= from;
      await c.ok('navigate', {url16: enc16(`${HOME}/repaint.html?after=${(i * 7) % 60}&load=${i}`)});
      await c.waitFor(changed);
      const end = Date.now() + 10000;
      while (!near(frameColour(lastFrame(c)), '#e0c040') && Date.now() < end) await sleep(100);
      if (!near(frameColour(lastFrame(c)), '#e0c040')) stale.push(`load ${i}: ${frameColour(lastFrame(c))}`);
    }
    assert.deepEqual(stale, []);
    await c.close();
  });

  it('paints a zoom with the screencast\'s next frame, at the page\'s zoomed scale', async () => {
    const c = await connect();
    await c.ok('start', {userDataFolder16: enc16(`C:\\Users\\test\\profile${++profiles}`), width: 1000, height: 600});
    await c.ok('navigate', {url16: enc16(`${HOME}/repaint.html`)});
    await c.waitConsole('repaint: changed');
    await sleep(1000); // the last picture of the page sent
    for (const [percent, width, height] of [[125, 800, 480], [100, 1000, 600], [50, 2000, 1200]]) {
      const from = c.events.length;
      await c.ok('zoom', {percent});
      // The frame of the old zoom's size came no more (the host dropped the new one as stale,
      // then sent a capture after 3 s).
      const frame = await c.waitFor((m) => m.event === 'frame' && c.events.indexOf(m) >= from);
      assert.deepEqual([frame.width, frame.height], [width, height], `${percent} %`);
      assert.ok(near(frameColour(frame), '#e0c040'));
      await sleep(1000);
    }
    await c.close();
  });

  it('reports a killed renderer as a process failure and loads the page again on reload', async () => {
    const c = await openDemo();
    const ctl = await control();
    await ctl.ok('kill', {browserPid: c.browserPid, what: 'renderer'});
    assert.equal((await c.waitFor((m) => m.event === 'processFailed')).kind, 1);
    c.events.length = 0;
    await c.ok('reload');
    assert.equal((await c.waitFor((m) => m.event === 'navigationCompleted')).isSuccess, true);
    assert.equal((await c.waitConsole('demo: ready')).text, `demo: ready bridge=true url=${HOME}/?src=windows`);
    await c.close();
    await ctl.close();
  });

  it('reports a killed browser, closes the connection and leaves no process of it', async () => {
    const c = await openDemo();
    const ctl = await control();
    await ctl.ok('kill', {browserPid: c.browserPid, what: 'browser'});
    await c.waitFor((m) => m.event === 'browserExited');
    await c.closed;
    assert.ok(await waitGone(c.browserPid), 'the browser\'s processes are gone');
    assert.equal((await ctl.request('evaluate', {browserPid: c.browserPid, source16: enc16('1')})).ok, false);
    await ctl.close();
  });

  it('ends every process of a browser when its connection closes, however it closes', async () => {
    for (const how of ['end', 'destroy']) {
      const c = await openDemo();
      assert.ok(groupMembers(c.browserPid).length >= 3, 'browser, renderers and helpers in one group');
      if (how === 'end') c.socket.end();
      else c.socket.destroy();
      assert.ok(await waitGone(c.browserPid), `gone after ${how}`);
    }
  });

  it('starts a new browser on the profile of one that just ended', async () => {
    const profile = 'C:\\Users\\test\\shared profile';
    const first = await openDemo({profile});
    first.socket.destroy();
    const second = await openDemo({profile});
    assert.notEqual(second.browserPid, first.browserPid);
    assert.equal(await execute(second, '1 + 2'), '3');
    await second.close();
  });

  // A browser slow to exit still holds its profile: a start on it is refused as in use (the
  // caller tries again) until the browser is gone, and then starts.
  it('refuses a start on a profile whose browser outlives its connection, until that browser is gone', async () => {
    const profile = 'C:\\Users\\test\\held profile';
    const first = await openDemo({profile});
    const ctl = await control();
    assert.equal((await first.request('outlive', {browserPid: first.browserPid, ms: 100})).ok, false);
    assert.equal((await ctl.request('outlive', {browserPid: first.browserPid, ms: 60001})).ok, false);
    await ctl.ok('outlive', {browserPid: first.browserPid, ms: 2500});
    const closedAt = Date.now();
    first.socket.destroy();
    await first.closed;
    const startOn = async () => (await connect()).request('start', {userDataFolder16: enc16(profile), width: 800, height: 600});
    const refused = await startOn();
    assert.deepEqual([refused.ok, refused.inUse], [false, true]);
    assert.match(dec16(refused.error16), new RegExp(`in use: its browser ${first.browserPid} is still running`));
    assert.equal(dec16((await ctl.ok('evaluate', {browserPid: first.browserPid, source16: enc16('1 + 1')})).resultJson16), '2');
    let started;
    while (!(started = await startOn()).ok) {
      assert.equal(started.inUse, true, dec16(started.error16 || ''));
      await sleep(200);
    }
    assert.ok(Date.now() - closedAt >= 2500, 'not before the browser ended');
    assert.ok(await waitGone(first.browserPid), 'the old browser\'s processes are gone');
    assert.notEqual(started.browserPid, first.browserPid);
    // Another profile was never held.
    assert.ok((await (await connect()).request('start', {userDataFolder16: enc16('C:\\other'), width: 800, height: 600})).ok);
    await ctl.close();
  });

  it('evaluates and takes screenshots on a control connection only', async () => {
    const c = await openDemo();
    const ctl = await control();
    const reply = await ctl.ok('evaluate', {browserPid: c.browserPid, source16: enc16('document.title')});
    assert.equal(dec16(reply.resultJson16), '"Quarndel Pro"');
    assert.equal((await c.request('kill', {browserPid: c.browserPid, what: 'browser'})).ok, false);
    assert.equal((await ctl.request('navigate', {url16: enc16(HOME)})).ok, false);
    assert.equal((await ctl.request('kill', {browserPid: c.browserPid, what: 'everything'})).ok, false);
    const file = path.join(state, 'shot.png');
    const shot = await ctl.ok('screenshot', {path16: enc16(file), points: [[0, 0], [639, 479]]});
    assert.deepEqual(shot.pixels, ['#000000', '#000000']); // Xvfb's empty root window
    assert.ok(fs.statSync(file).size > 0);
    assert.equal((await ctl.request('screenshot', {path16: enc16(file), points: [[1]]})).ok, false);
    await ctl.close();
    await c.close();
  });

  it('lets a control connection watch a browser\'s input and console lines, with the host\'s times', async () => {
    const c = await openDemo();
    const ctl = await control();
    await ctl.ok('watch', {browserPid: c.browserPid});
    await c.ok('mouse', {event: 'mousePressed', x: 30, y: 40, button: 'left', buttons: 1, clickCount: 1});
    await c.ok('mouse', {event: 'mouseReleased', x: 30, y: 40, button: 'left', buttons: 0, clickCount: 1});
    const line = await ctl.waitConsole('demo: click 30,40');
    const input = await ctl.waitFor((m) => m.event === 'input' && m.type === 'mousePressed');
    assert.equal(line.browserPid, c.browserPid);
    assert.equal(input.cmd, 'mouse');
    assert.ok(input.receivedAt <= line.at && input.receivedAt <= input.dispatchedAt, JSON.stringify({input, at: line.at}));
    assert.equal(ctl.events.some((m) => m.event === 'frame'), false, 'no frames to a watcher');
    assert.equal((await c.request('watch', {browserPid: c.browserPid})).ok, false, 'watch is for control connections');
    await ctl.close();
    await c.close();
  });

  it('answers malformed commands with an error, ignores malformed lines and keeps serving', async () => {
    const c = await connect();
    c.socket.write('this is not JSON\n{"cmd":"start"}\n[1,2]\n\n');
    const cases = [
      {name: 'before start', line: {cmd: 'navigate', url16: enc16(HOME)}},
      {name: 'unknown command', line: {cmd: 'fly'}},
      {name: 'no width', line: {cmd: 'start', userDataFolder16: enc16('C:\\x'), height: 10}},
      {name: 'width not a number', line: {cmd: 'start', userDataFolder16: enc16('C:\\x'), width: 'wide', height: 10}},
      {name: 'no profile', line: {cmd: 'start', width: 10, height: 10}},
      {name: 'control after another command', line: {cmd: 'control'}},
    ];
    for (const t of cases) {
      const id = c.nextId++;
      const reply = await c.raw({id, ...t.line}, id);
      assert.equal(reply.ok, false, t.name);
      assert.ok(dec16(reply.error16).length > 0, t.name);
    }
    await c.close();
    const next = await openDemo();
    assert.equal(await execute(next, '2 * 3'), '6');
    await next.close();
  });
});

// A developer's folder served with --watch and --no-cache: a save reloads the page, whatever way it
// is saved and however often, a stylesheet's save swaps the stylesheet in place.
describe('engine host serving a folder it watches', () => {
  let state;
  let site;
  let port;
  let c;

  before(async () => {
    state = fs.mkdtempSync(path.join(os.tmpdir(), 'qp-engine-watch-'));
    site = path.join(state, 'site');
    fs.mkdirSync(site);
    fs.writeFileSync(path.join(site, 'index.html'),
        '<link rel="stylesheet" href="style.css"><h1>first</h1><script>window.kept = Math.random()</script>');
    fs.writeFileSync(path.join(site, 'style.css'), 'h1 { color: rgb(1, 2, 3); }');
    execFileSync(HOST_SCRIPT, ['start', state, '--serve', site, '--watch', '--no-cache'], {stdio: 'inherit'});
    port = JSON.parse(fs.readFileSync(path.join(state, 'engine.json'), 'utf8')).enginePort;
    c = await Client.connect(port);
    await c.ok('start', {userDataFolder16: enc16('C:\\Users\\test\\watch'), width: 800, height: 600});
    await c.ok('navigate', {url16: enc16(`${HOME}/`)});
    await c.waitFor((m) => m.event === 'navigationCompleted');
  });

  after(() => {
    if (c) c.socket.destroy();
    execFileSync(HOST_SCRIPT, ['stop', state], {stdio: 'inherit'});
    fs.rmSync(state, {recursive: true, force: true});
  });

  const execute = async (source) => dec16((await c.ok('executeScript', {source16: enc16(source)})).resultJson16);
  // Waits for the page's JSON of `source` (a reload under way meanwhile fails the script).
  const until = async (source, expected) => {
    let value;
    for (let i = 0; i < 100; i++, await sleep(100)) {
      value = await execute(source).catch((e) => e.message);
      if (value === expected) return;
    }
    assert.equal(value, expected, source);
  };
  const hostLog = () => fs.readFileSync(path.join(state, 'host.log'), 'utf8');

  it('reloads the page after a save, once for a burst of saves, naming the file', async () => {
    const navigations = () => c.events.filter((m) => m.event === 'navigationCompleted').length;
    const before = navigations();
    // An editor's save: a temporary file renamed into place, then the file written again.
    const temporary = path.join(site, '.index.html.swp');
    fs.writeFileSync(temporary, '<h1>second</h1>');
    fs.renameSync(temporary, path.join(site, 'index.html'));
    fs.writeFileSync(path.join(site, 'index.html'), '<link rel="stylesheet" href="style.css"><h1>second</h1>' +
        '<script>window.kept = Math.random()</script>');
    await until('document.querySelector("h1").textContent', '"second"');
    await sleep(500);
    assert.equal(navigations(), before + 1);
    assert.match(hostLog(), / saved index\.html: page reloaded\n/);
  });

  it('swaps a saved stylesheet in place, the page keeping its state', async () => {
    const kept = await execute('window.kept');
    fs.writeFileSync(path.join(site, 'style.css'), 'h1 { color: rgb(200, 100, 0); }');
    await until('getComputedStyle(document.querySelector("h1")).color', '"rgb(200, 100, 0)"');
    assert.equal(await execute('window.kept'), kept);
    assert.equal(await execute('document.querySelectorAll("link").length'), '1');
    assert.match(hostLog(), / saved style\.css: stylesheets swapped\n/);
  });
  const page = (text) => '<link rel="stylesheet" href="style.css">' +
      `<h1>${text}</h1><script>window.kept = Math.random()</script>`;
  const navigations = () => c.events.filter((m) => m.event === 'navigationCompleted').length;
  const shell = (command) => execFileSync('sh', ['-c', command], {cwd: site});

  it('reloads the page at every save of it, whatever way it is saved, one after another', async () => {
    fs.writeFileSync(path.join(state, 'page.html'), page('copied'));
    const cases = [
      {name: 'sed -i', command: `sed -i 's/<h1>[a-z ]*</<h1>by sed</' index.html`, text: 'by sed'},
      {name: 'append after sed -i', command: `echo '<h1 id=a>appended</h1>' >> index.html`, text: 'by sed'},
      {name: 'mv onto it', command: `sed 's/by sed/moved/' index.html > ../tmp && mv ../tmp index.html`, text: 'moved'},
      {name: 'an editor\'s temporary file renamed onto it', text: 'renamed', command: () => {
        fs.writeFileSync(path.join(site, 'tmpfile'), page('renamed'));
        fs.renameSync(path.join(site, 'tmpfile'), path.join(site, 'index.html'));
      }},
      {name: 'cp over it', command: 'cp ../page.html index.html', text: 'copied'},
      {name: 'sed -i again', command: `sed -i 's/copied/by sed again/' index.html`, text: 'by sed again'},
    ];
    for (const t of cases) {
      const before = navigations();
      if (typeof t.command === 'function') t.command();
      else shell(t.command);
      await until('document.querySelector("h1").textContent', JSON.stringify(t.text));
      for (let i = 0; i < 50 && navigations() === before; i++) await sleep(100);
      await sleep(300);
      assert.equal(navigations(), before + 1, t.name);
    }
    const lines = hostLog().match(/ saved [^\n]*: page reloaded\n/g) || [];
    assert.ok(lines.slice(-cases.length).every((l) => l === ' saved index.html: page reloaded\n'), lines.join(''));
  });

  it('reloads the page when it is saved with its stylesheet in one burst', async () => {
    const kept = await execute('window.kept');
    const before = navigations();
    fs.writeFileSync(path.join(site, 'index.html'), page('with its style'));
    fs.writeFileSync(path.join(site, 'style.css'), 'h1 { color: rgb(0, 100, 200); }');
    await until('document.querySelector("h1").textContent', '"with its style"');
    assert.equal(await execute('getComputedStyle(document.querySelector("h1")).color'), '"rgb(0, 100, 200)"');
    assert.notEqual(await execute('window.kept'), kept);
    assert.equal(navigations(), before + 1);
    assert.match(hostLog(), / saved index\.html \(and 1 more\): page reloaded\n/);
  });

  it('reloads once when the whole folder is replaced, once it is there again', async () => {
    const build = path.join(state, 'build');
    fs.mkdirSync(build);
    fs.writeFileSync(path.join(build, 'index.html'), page('built'));
    fs.writeFileSync(path.join(build, 'style.css'), 'h1 { color: rgb(1, 2, 3); }');
    const before = navigations();
    // A clean build: the folder removed, a moment of building, then the new one copied in.
    execFileSync('sh', ['-c', 'rm -rf "$1" && sleep 0.5 && cp -r "$2" "$1"', '_', site, build]);
    await until('document.querySelector("h1").textContent', '"built"');
    await sleep(500);
    assert.equal(navigations(), before + 1, 'one reload, no page of "not found" before it');
    shell(`echo '<p>later</p>' >> index.html`);
    await until('document.querySelector("p")?.textContent', '"later"');
  });
});

// A development server forwarded to (--upstream) that is down when the page is opened: the page
// comes back by itself once the server is up.
describe('engine host forwarding to a development server that comes up late', () => {
  let state;
  let port;
  let c;
  let upstream = null;

  before(async () => {
    state = fs.mkdtempSync(path.join(os.tmpdir(), 'qp-engine-upstream-'));
    port = await closedPort();
    execFileSync(HOST_SCRIPT, ['start', state, '--upstream', `http://127.0.0.1:${port}`, '--no-cache'], {stdio: 'inherit'});
    c = await Client.connect(JSON.parse(fs.readFileSync(path.join(state, 'engine.json'), 'utf8')).enginePort);
    await c.ok('start', {userDataFolder16: enc16('C:\\Users\\test\\upstream'), width: 800, height: 600});
  });

  after(() => {
    if (c) c.socket.destroy();
    if (upstream) upstream.close();
    execFileSync(HOST_SCRIPT, ['stop', state], {stdio: 'inherit'});
    fs.rmSync(state, {recursive: true, force: true});
  });

  it('shows the page once the development server answers, with no reload by hand', async () => {
    await c.ok('navigate', {url16: enc16(`${HOME}/orders`)});
    await c.waitFor((m) => m.event === 'navigationCompleted');
    const text = async () => dec16((await c.ok('executeScript',
        {source16: enc16('document.body ? document.body.innerText : ""')})).resultJson16);
    assert.match(await text(), /failed for GET \/orders: ECONNREFUSED/);
    await sleep(1500); // a retry or two while it is down
    upstream = require('http').createServer((req, res) => {
      res.writeHead(200, {'content-type': 'text/html'});
      res.end(`<h1>served ${req.url}</h1>`);
    });
    await new Promise((r) => upstream.listen(port, '127.0.0.1', r));
    let seen = '';
    for (let i = 0; i < 50 && seen !== '"served /orders"'; i++, await sleep(100)) seen = await text().catch(() => '');
    assert.equal(seen, '"served /orders"');
    const log = fs.readFileSync(path.join(state, 'host.log'), 'utf8');
    assert.equal(log.split('\n').filter((l) => l.includes(' failed for ')).length, 1, log);
    assert.match(log, new RegExp(`upstream http://127\\.0\\.0\\.1:${port} up again`));
    // The page's asks while it was down were no failed loads: one, the page's own document.
    const failed = c.events.filter((m) => m.event === 'loadFailed').map((m) => `${m.kind} ${dec16(m.url16)} ${m.status}`);
    assert.deepEqual(failed, [`document ${HOME}/orders 502`]);
  });
});

// What the page and its server see of the browser: the runtime's Windows user agent and client
// hints, in the page, in a worker and in the request headers, read by a development server of the
// test's own behind --upstream.
describe('engine host presenting the runtime to the page', () => {
  const http = require('http');
  let state;
  let server;
  let c;
  const seen = new Map(); // path -> request headers

  before(async () => {
    state = fs.mkdtempSync(path.join(os.tmpdir(), 'qp-engine-agent-'));
    server = http.createServer((req, res) => {
      seen.set(req.url, req.headers);
      const pages = {
        '/': ['text/html', '<script>fetch("/fetched"); new Worker("/worker.js")</script>'],
        '/worker.js': ['text/javascript', 'fetch("/from-worker?" + encodeURIComponent(navigator.userAgent))'],
      };
      const [type, body] = pages[req.url] || ['text/plain', ''];
      res.writeHead(200, {'Content-Type': type, 'Cache-Control': 'no-store'});
      res.end(body);
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    execFileSync(HOST_SCRIPT, ['start', state, '--upstream', `http://127.0.0.1:${server.address().port}`],
        {stdio: 'inherit'});
    const port = JSON.parse(fs.readFileSync(path.join(state, 'engine.json'), 'utf8')).enginePort;
    c = await Client.connect(port);
    await c.ok('start', {userDataFolder16: enc16('C:\\Users\\test\\agent'), width: 800, height: 600});
    await c.ok('navigate', {url16: enc16(`${HOME}/`)});
    await c.waitFor((m) => m.event === 'navigationCompleted');
  });

  after(() => {
    if (c) c.socket.destroy();
    execFileSync(HOST_SCRIPT, ['stop', state], {stdio: 'inherit'});
    server.close();
    fs.rmSync(state, {recursive: true, force: true});
  });

  const AGENT = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) ' +
      'Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0';
  const BRANDS = '"Microsoft Edge";v="131", "Chromium";v="131", "Not_A Brand";v="24", "Microsoft Edge WebView2";v="131"';
  const execute = async (source) => JSON.parse(dec16((await c.ok('executeScript', {source16: enc16(source)})).resultJson16));

  it('gives the page the runtime\'s user agent, platform and client hints', async () => {
    for (const [what, source, expected] of [
      ['the user agent', 'navigator.userAgent', AGENT],
      ['the platform', 'navigator.platform', 'Win32'],
      ['the brands', 'navigator.userAgentData.brands.map((b) => `${b.brand} ${b.version}`)',
        ['Microsoft Edge 131', 'Chromium 131', 'Not_A Brand 24', 'Microsoft Edge WebView2 131']],
      ['the client hints\' platform', 'navigator.userAgentData.platform', 'Windows'],
      ['not a mobile', 'navigator.userAgentData.mobile', false],
    ]) {
      assert.deepEqual(await execute(source), expected, what);
    }
    await execute(`navigator.userAgentData.getHighEntropyValues(['fullVersionList', 'platformVersion', 'architecture',
        'bitness']).then((v) => { window.hints = v; })`);
    const hints = await execute('window.hints');
    assert.deepEqual(hints.fullVersionList.map((b) => b.brand),
        ['Microsoft Edge', 'Chromium', 'Not_A Brand', 'Microsoft Edge WebView2']);
    assert.equal(hints.fullVersionList[0].version, '131.0.2903.146');
    assert.deepEqual([hints.platform, hints.architecture, hints.bitness], ['Windows', 'x86', '64']);
    assert.match(hints.platformVersion, /^\d+\.\d+\.\d+$/);
  });

  it('sends the same in every request\'s headers, the page\'s, its loads\' and its worker\'s', async () => {
    const end = Date.now() + 10000;
    const fromWorker = () => [...seen.keys()].find((k) => k.startsWith('/from-worker?'));
    while (!(seen.has('/fetched') && fromWorker()) && Date.now() < end) await sleep(50);
    // A worker's requests carry the user agent; Chromium gives them no client hints under an
    // override (its worker has no emulation of its own).
    for (const [url, hints] of [['/', true], ['/fetched', true], ['/worker.js', false], [fromWorker(), false]]) {
      const h = seen.get(url);
      assert.ok(h, `no request for ${url}`);
      assert.equal(h['user-agent'], AGENT, url);
      if (!hints) continue;
      assert.equal(h['sec-ch-ua'], BRANDS, url);
      assert.equal(h['sec-ch-ua-platform'], '"Windows"', url);
      assert.equal(h['sec-ch-ua-mobile'], '?0', url);
    }
    assert.equal(decodeURIComponent(fromWorker().slice('/from-worker?'.length)), AGENT);
  });
});
