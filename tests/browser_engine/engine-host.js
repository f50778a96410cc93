#!/usr/bin/env node
// The engine host: a native program that gives the stand-in WebView2 runtime (running under Wine)
// a real browser. It listens on 127.0.0.1 for the stand-in's connections (PROTOCOL.md beside this
// file), starts one headless Chromium per connection in a process group of its own, drives it
// over the DevTools protocol and ends the group with the connection. It also serves the demo web
// app over HTTPS for the home host and the other host, with a test certificate that only the
// Chromium it starts trusts. For a web developer's own page, the home host can serve a folder
// (--serve DIR) or forward to a development server (--upstream URL) instead (home-origin.js).
//
//   node engine-host.js STATE_DIR [--home-host HOST] [--other-host HOST] [--serve DIR [--watch] | --upstream URL]
//                      [--no-cache] [--prestart]
// writes STATE_DIR/engine.json once both servers listen. --watch reloads the pages on a save under
// DIR; --no-cache empties each browser's HTTP cache at its start and keeps it off for its pages;
// --prestart starts a browser at once on the last start's profile, for the next start on it.
'use strict';

const fs = require('fs');
const path = require('path');
const net = require('net');
const http = require('http');
const https = require('https');
const crypto = require('crypto');
const {spawn, execFileSync, execFile} = require('child_process');
const CDP = require('chrome-remote-interface');
const {serveFolder, forwardTo} = require('./home-origin');
const {watchFolder} = require('./folder-watch');
const pageText = require('./page-text');

const BOOTSTRAP = fs.readFileSync(path.join(__dirname, 'bootstrap.js'), 'utf8');
// Each stylesheet of the page's own origin loaded again beside the old one, which goes once the new
// one has loaded (no flash of an unstyled page); the count of those swapped.
const SWAP_STYLESHEETS = `(() => {
  let swapped = 0;
  for (const link of document.querySelectorAll('link[rel~="stylesheet"][href]')) {
    const url = new URL(link.href);
    if (url.origin !== location.origin) continue;
    url.searchParams.set('qp-saved', String(Date.now()));
    const copy = link.cloneNode();
    copy.href = url.href;
    copy.addEventListener('load', () => link.remove(), {once: true});
    link.after(copy);
    swapped++;
  }
  return swapped;
})()`;
const LAST_PROFILE = 'last-profile.txt'; // the user data folder of the last start (--prestart)
// Where a spare browser's events go until a connection takes it.
const NO_CONNECTION = {event() {}, congested: () => false, end() {}};
const DEBOUNCE_MS = 80; // saves closer than this make one reload (an editor writes a file in steps)
const DEMO_DIR = path.join(__dirname, 'demo');
const BINDING = '__qpHost';
const PERMISSION_NAMES = {1: 'microphone', 2: 'camera', 3: 'geolocation', 4: 'notifications', 6: 'clipboard-read'};
const MAX_LINE = 64 * 1024 * 1024;
const CONGESTED = 4 * 1024 * 1024; // bytes queued on a socket beyond which frames are dropped
const QUIET_MS = 250; // a page without a new frame for this long has its last picture captured
const CAPTURE_MS = 1500; // how long a capture may hold back a size change
// What the page sees of its browser, as Microsoft's runtime of the version the stand-in reports
// (tools/install-stand-in) presents it on 64-bit Windows: the user agent with Edge's token and
// Chromium's reduced version, its client hints (navigator.userAgentData, the Sec-CH-UA headers)
// with the runtime's own brand and a GREASE brand, and navigator.platform.
const RUNTIME_VERSION = '131.0.2903.146';
const RUNTIME_MAJOR = RUNTIME_VERSION.split('.')[0];
const CHROMIUM_VERSION = '131.0.6778.205'; // the Chromium that runtime is built on
const USER_AGENT = {
  userAgent: `Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/${RUNTIME_MAJOR}.0.0.0 ` +
      `Safari/537.36 Edg/${RUNTIME_MAJOR}.0.0.0`,
  platform: 'Win32',
  userAgentMetadata: {
    brands: [{brand: 'Microsoft Edge', version: RUNTIME_MAJOR}, {brand: 'Chromium', version: RUNTIME_MAJOR},
      {brand: 'Not_A Brand', version: '24'}, {brand: 'Microsoft Edge WebView2', version: RUNTIME_MAJOR}],
    fullVersionList: [{brand: 'Microsoft Edge', version: RUNTIME_VERSION}, {brand: 'Chromium', version: CHROMIUM_VERSION},
      {brand: 'Not_A Brand', version: '24.0.0.0'}, {brand: 'Microsoft Edge WebView2', version: RUNTIME_VERSION}],
    fullVersion: RUNTIME_VERSION,
    platform: 'Windows',
    platformVersion: '10.0.0',
    architecture: 'x86',
    model: '',
    mobile: false,
    bitness: '64',
    wow64: false,
  },
};
// The page's lines (console lines, errors, failed loads) passed on to the program: a burst of
// PAGE_LINES_BURST, then PAGE_LINES_PER_SECOND; those over it are dropped and their count sent
// within DROPPED_REPORT_MS. Each text is bounded (page-text.js).
const PAGE_LINES_BURST = 500;
const PAGE_LINES_PER_SECOND = 200;
const DROPPED_REPORT_MS = 1000;
const PREVIEW_WAIT_MS = 3000; // for the page's objects to be opened, before a line goes without

const enc16 = (s) => Buffer.from(String(s), 'utf16le').toString('base64');
const dec16 = (b) => Buffer.from(b, 'base64').toString('utf16le');
const log = (...args) => console.error(new Date().toISOString(), ...args);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const clock = () => performance.timeOrigin + performance.now(); // ms since the epoch, fractional

// ---- processes -------------------------------------------------------------------------------

// Live (not zombie) members of a process group, from /proc.
function groupMembers(pgid) {
  const members = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8'); } catch (e) { continue; }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (fields[0] !== 'Z' && Number(fields[2]) === pgid) members.push(Number(name));
  }
  return members;
}

function killGroup(pgid) {
  try { process.kill(-pgid, 'SIGKILL'); } catch (e) { /* already gone */ }
}

async function waitGroupGone(pgid, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (groupMembers(pgid).length > 0) {
    if (Date.now() > end) return false;
    killGroup(pgid);
    await sleep(50);
  }
  return true;
}

function readCmdline(pid) {
  try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0'); } catch (e) { return []; }
}

// ---- navigation results ----------------------------------------------------------------------

// Chromium's net error text to COREWEBVIEW2_WEB_ERROR_STATUS.
function webErrorStatus(errorText) {
  const e = String(errorText || '').replace(/^net::/, '');
  const table = {
    ERR_NAME_NOT_RESOLVED: 13, ERR_NAME_RESOLUTION_FAILED: 13,
    ERR_CONNECTION_REFUSED: 12, ERR_CONNECTION_FAILED: 12,
    ERR_ADDRESS_UNREACHABLE: 6, ERR_INTERNET_DISCONNECTED: 11, ERR_NETWORK_CHANGED: 11,
    ERR_CONNECTION_TIMED_OUT: 7, ERR_TIMED_OUT: 7,
    ERR_CONNECTION_ABORTED: 9, ERR_CONNECTION_RESET: 10, ERR_CONNECTION_CLOSED: 11,
    ERR_EMPTY_RESPONSE: 8, ERR_INVALID_RESPONSE: 8, ERR_INVALID_HTTP_RESPONSE: 8,
    ERR_CERT_COMMON_NAME_INVALID: 1, ERR_CERT_DATE_INVALID: 2, ERR_CERT_REVOKED: 4,
    ERR_BAD_SSL_CLIENT_AUTH_CERT: 3, ERR_SSL_CLIENT_AUTH_CERT_NEEDED: 3,
    ERR_ABORTED: 14, ERR_TOO_MANY_REDIRECTS: 15, ERR_UNSAFE_REDIRECT: 15, ERR_INVALID_REDIRECT: 15,
  };
  if (e in table) return table[e];
  if (e.startsWith('ERR_CERT_')) return 5;
  return 16;
}

function httpErrorStatus(status) {
  if (status === 401) return 17;
  if (status === 407) return 18;
  return 0;
}

// Width and height from a JPEG's start-of-frame segment.
function jpegSize(buf) {
  let i = 2;
  while (i + 9 < buf.length) {
    if (buf[i] !== 0xff) return null;
    const marker = buf[i + 1];
    const length = buf.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return {height: buf.readUInt16BE(i + 5), width: buf.readUInt16BE(i + 7)};
    }
    i += 2 + length;
  }
  return null;
}

// The caller's additional browser arguments (the program's WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS,
// as the stand-in passes them on) added to the host's own switches. Where both give a switch of
// the same name, the caller's wins and the host's goes: on a real PC the runtime has no home-host
// mapping or test certificate of its own. A debugging port asked for replaces the host's own
// (port 0, any free one); the host reads the port Chromium opened from DevToolsActivePort, so it
// keeps a connection of its own on the caller's port. The switches the host must own are refused.
// Chromium on Windows reads a switch's name without regard to case, after "--", "-" or "/"; this
// one, on Linux, reads "--" and "-" names as they are written, so each of the caller's switches
// reaches it as "--" and its name in lower case.
const OWNED_SWITCHES = ['headless', 'user-data-dir', 'remote-debugging-pipe', 'remote-debugging-io-pipes'];
const SWITCH = /^(?:--|-|\/)([^=]+)/;
const switchName = (s) => {
  const m = SWITCH.exec(s);
  return m ? m[1].toLowerCase() : '';
};

function mergeSwitches(own, switches) {
  const taken = [];
  for (const s of switches) {
    const name = switchName(s);
    if (!name || OWNED_SWITCHES.includes(name)) log(`switch refused: ${JSON.stringify(s)}`);
    else taken.push(`--${name}${s.slice(SWITCH.exec(s)[0].length)}`);
  }
  const names = new Set(taken.map(switchName));
  return [...own.filter((s) => !names.has(switchName(s))), ...taken];
}

// The browser's webSocketDebuggerUrl from /json/version on 127.0.0.1:port, or '' while nothing
// answers there.
function browserEndpoint(port) {
  return new Promise((resolve) => {
    const req = http.get({host: '127.0.0.1', port, path: '/json/version', timeout: 1000}, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => {
        try { resolve(String(JSON.parse(body).webSocketDebuggerUrl || '')); } catch (e) { resolve(''); }
      });
    });
    req.on('timeout', () => req.destroy());
    req.on('error', () => resolve(''));
  });
}

// A console call's level as the stand-in logs it.
function consoleLevel(type) {
  if (type === 'warning') return 'warn';
  if (type === 'error' || type === 'assert') return 'error';
  if (type === 'info' || type === 'debug') return type;
  return 'log';
}

// A resource type of the DevTools protocol as the stand-in logs a failed load of it.
function loadKind(type) {
  const kinds = {Document: 'document', Script: 'script', Stylesheet: 'stylesheet', Image: 'image', Fetch: 'fetch',
    XHR: 'xhr', WebSocket: 'websocket', Font: 'font', Media: 'media', Manifest: 'manifest', EventSource: 'eventsource'};
  return kinds[type] || 'other';
}

function originOf(url) {
  try { return new URL(url).origin; } catch (e) { return 'null'; }
}

// ---- one browser -----------------------------------------------------------------------------

class Browser {
  constructor(host, conn) {
    this.host = host;
    this.conn = conn;
    this.proc = null;
    this.pid = 0;
    this.client = null;
    this.page = null; // the top page's session
    this.sessions = new Map(); // sessionId -> {id, top, contexts: Map(contextId -> ctx)}
    this.scripts = []; // sources of addScript, in order
    this.permissions = new Map(); // requestId -> pending permission
    this.nextPermission = 1;
    this.nextNavigation = 1;
    this.nav = null; // the top frame's navigation in progress
    this.docRequests = new Set();
    this.requests = new Map(); // "sessionId requestId" -> {kind, url, origin, said}: loads in flight
    this.topFrameId = '';
    this.topUrl = 'about:blank';
    this.width = 0;
    this.height = 0;
    this.zoom = 1; // the browser's zoom (Ctrl+Plus), 1 at 100 %
    this.visible = true; // false: the window is minimised (setVisible), the page hidden
    this.frameSeq = 0;
    this.sizedAt = 0; // when the viewport was last given a size
    this.sentAt = 0; // when the last frame was sent
    this.catchUp = null;
    this.quiet = null; // the capture due once the page has been quiet (scheduleQuietCapture)
    this.casts = 0; // screencast frames taken, to tell whether one came during a capture
    this.lastCast = ''; // the last screencast frame's JPEG, base64
    this.closed = false;
    this.outliveMs = 0; // how long the browser outlives its connection (a control's `outlive`)
    this.outliving = false; // its connection closed, it still runs and holds its profile
    this.groupDepth = 0; // of the console's groups open
    this.pageBudget = new pageText.LineBudget(PAGE_LINES_PER_SECOND, PAGE_LINES_BURST);
    this.pageLines = Promise.resolve(); // the page's lines on their way, in order
    this.reportDropped = null;
  }

  async start(profileDir, width, height, switches = []) {
    this.width = width;
    this.height = height;
    fs.mkdirSync(profileDir, {recursive: true});
    const portFile = path.join(profileDir, 'DevToolsActivePort');
    fs.rmSync(portFile, {force: true});
    const h = this.host;
    const rules = [`MAP ${h.homeName} 127.0.0.1:${h.httpsPort}`, `MAP ${h.otherName} 127.0.0.1:${h.httpsPort}`,
      'MAP * ~NOTFOUND', 'EXCLUDE localhost', 'EXCLUDE 127.0.0.1'].join(', ');
    const own = [
      '--headless', '--no-sandbox', `--user-data-dir=${profileDir}`, '--remote-debugging-port=0',
      '--remote-allow-origins=http://127.0.0.1', '--no-first-run', '--no-default-browser-check',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-extensions', '--disable-default-apps', '--disable-breakpad', '--mute-audio',
      '--password-store=basic', '--disable-gpu', '--disable-dev-shm-usage',
      `--host-resolver-rules=${rules}`, `--ignore-certificate-errors-spki-list=${h.spkiHash}`,
      `--isolate-origins=https://${h.homeName},https://${h.otherName}`,
      `--window-size=${width},${height}`,
    ];
    const args = [...mergeSwitches(own, switches), 'about:blank'];
    const out = fs.openSync(path.join(h.stateDir, 'chromium.log'), 'a');
    this.proc = spawn(h.chromium, args, {detached: true, stdio: ['ignore', out, out]});
    fs.closeSync(out);
    this.pid = this.proc.pid;
    h.trackGroup(this.pid, profileDir);
    let exited = false;
    this.proc.on('exit', (code, signal) => {
      exited = true;
      log(`browser ${this.pid} exited (${code ?? signal})`);
      this.onBrowserExit();
    });
    this.proc.on('error', (e) => log(`browser spawn failed: ${e.message}`));

    // Chromium writes DevToolsActivePort for a port of its own choosing only; on a port the
    // caller chose, its /json/version names the browser's endpoint.
    const asked = args.map((a) => /^--remote-debugging-port=(\d+)$/i.exec(a)).filter(Boolean).pop();
    const askedPort = asked ? Number(asked[1]) : 0;
    this.debuggingPort = askedPort;
    let port = 0;
    let wsPath = '';
    const end = Date.now() + 30000;
    while (!port) {
      if (exited || this.closed) throw new Error('the browser exited while starting');
      if (Date.now() > end) throw new Error('the browser did not open its DevTools port');
      if (askedPort) {
        const url = await browserEndpoint(askedPort);
        if (url) [port, wsPath] = [askedPort, new URL(url).pathname];
      } else {
        try {
          const lines = fs.readFileSync(portFile, 'utf8').split('\n');
          if (lines.length >= 2 && lines[1]) [port, wsPath] = [Number(lines[0]), lines[1].trim()];
        } catch (e) { /* not yet written */ }
      }
      if (!port) await sleep(50);
    }
    // The protocol as the package has it: asking the browser for its own costs most of a second.
    this.client = await CDP({target: `ws://127.0.0.1:${port}${wsPath}`, local: true});
    this.client.on('event', (m) => this.onEvent(m));
    this.client.on('disconnect', () => log(`browser ${this.pid}: DevTools connection closed`));

    const {targetInfos} = await this.client.send('Target.getTargets');
    const pageInfo = targetInfos.find((t) => t.type === 'page');
    if (!pageInfo) throw new Error('the browser has no page');
    const {sessionId} = await this.client.send('Target.attachToTarget', {targetId: pageInfo.targetId, flatten: true});
    this.topFrameId = pageInfo.targetId;
    this.page = await this.setupSession(sessionId, true);
    if (h.noCache) await this.send('Network.clearBrowserCache');
    await this.send('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor: 1, mobile: false});
    await this.startScreencast();
  }

  send(method, params = {}, sessionId = this.page && this.page.id) {
    if (!this.client) return Promise.reject(new Error('no browser'));
    return this.client.send(method, params, sessionId);
  }

  // Sets up a frame's session: the top page, or an out-of-process iframe attached later.
  async setupSession(sessionId, top) {
    const session = {id: sessionId, top, contexts: new Map()};
    this.sessions.set(sessionId, session);
    const s = (method, params) => this.client.send(method, params || {}, sessionId);
    const steps = [
      s('Emulation.setUserAgentOverride', USER_AGENT),
      s('Runtime.enable'), s('Page.enable'), s('Runtime.addBinding', {name: BINDING}),
      s('Page.addScriptToEvaluateOnNewDocument', {source: BOOTSTRAP, runImmediately: top}),
      ...this.scripts.map((source) => s('Page.addScriptToEvaluateOnNewDocument', {source})),
      s('Emulation.setFocusEmulationEnabled', {enabled: this.visible}),
      s('Target.setAutoAttach', {autoAttach: true, waitForDebuggerOnStart: true, flatten: true}),
    ];
    steps.push(s('Network.enable'));
    if (this.host.noCache) steps.push(s('Network.setCacheDisabled', {cacheDisabled: true}), s('Network.setBypassServiceWorker', {bypass: true}));
    if (top) steps.push(s('Inspector.enable'));
    await Promise.all(steps);
    return session;
  }

  // The page's viewport becomes width x height device pixels at a zoom (1: none), as the browser's
  // own zoom does it: CSS pixels grow, the viewport has fewer of them. One change at a time, so
  // that a later one is the one that stays. The screencast starts again for a new size only: a
  // zoom alone repaints the page, and its next frame shows it.
  resize(width, height, zoom) {
    const apply = async () => {
      const sized = width !== this.width || height !== this.height;
      this.width = width;
      this.height = height;
      this.zoom = zoom;
      this.sizedAt = Date.now();
      await this.untilAttached(() => this.send('Emulation.setDeviceMetricsOverride',
          {width: Math.round(width / zoom), height: Math.round(height / zoom), deviceScaleFactor: zoom, mobile: false}));
      if (!sized) {
        this.scheduleCatchUp();
        return;
      }
      await this.send('Page.stopScreencast').catch(() => {}); // not attached: not casting either
      if (this.visible) await this.startScreencast();
    };
    return this.inTurn(apply);
  }

  // A hidden page rests as Chromium rests the page of a minimised window, for that is what the
  // browser's window becomes: visibilityState "hidden" with a visibilitychange, timers throttled
  // to about once a second, no animation frames. The emulated focus goes meanwhile (it would keep
  // the page visible), and the screencast stops; shown again, the page has both back, with a
  // frame caught up if it has nothing new to draw.
  setVisible(visible) {
    return this.inTurn(async () => {
      if (this.visible === visible) return;
      this.visible = visible;
      // A frame's session that never answers (one going away) holds up no other command.
      const focus = () => Promise.race([sleep(2000), Promise.all([...this.sessions.keys()].map((id) =>
        this.client.send('Emulation.setFocusEmulationEnabled', {enabled: visible}, id).catch(() => {})))]); // a frame gone
      const {windowId} = await this.client.send('Browser.getWindowForTarget', {targetId: this.topFrameId});
      const windowState = () => this.client.send('Browser.setWindowBounds', {windowId,
        bounds: {windowState: visible ? 'normal' : 'minimized'}});
      if (visible) {
        await windowState();
        await focus();
        await this.startScreencast();
      } else {
        clearTimeout(this.quiet);
        clearTimeout(this.catchUp);
        await this.send('Page.stopScreencast').catch(() => {}); // not attached: not casting either
        await focus();
        await windowState();
      }
    });
  }

  // Size changes and captures one after another: a capture applies device metrics of its own for
  // a moment and then puts back those it found, so a size change sent meanwhile would be undone.
  inTurn(step) {
    this.resizing = (this.resizing || Promise.resolve()).catch(() => {}).then(step);
    return this.resizing;
  }

  // After a save under the served folder: stylesheets alone are swapped in place (the page keeps
  // its state); anything else reloads the page, past any cache.
  async reloadFor(names) {
    if (names.every((n) => /\.css$/i.test(n))) {
      const swapped = await this.evaluate(SWAP_STYLESHEETS).catch(() => 'null');
      if (Number(swapped) > 0) return 'stylesheets swapped';
    }
    await this.send('Page.reload', {ignoreCache: true});
    return 'page reloaded';
  }

  async startScreencast() {
    this.sizedAt = Date.now();
    this.scheduleCatchUp();
    await this.untilAttached(() => this.send('Page.startScreencast',
        {format: 'jpeg', quality: 80, everyNthFrame: 1}));
  }

  // A page command tried again while the top frame moves to another renderer process (a
  // navigation to another site): the page then answers "Not attached to an active page", and a
  // screencast that failed to start would send no frame until the next size change.
  async untilAttached(command) {
    for (let tries = 1; ; tries++) {
      try {
        return await command();
      } catch (e) {
        if (this.closed || tries >= 50 || !/not attached/i.test(e.message)) throw e;
        await sleep(100);
      }
    }
  }

  onEvent({method, params, sessionId}) {
    const session = this.sessions.get(sessionId);
    if (!session) return;
    try {
      this.handleEvent(session, method, params);
    } catch (e) {
      log(`browser ${this.pid}: ${method}: ${e.stack}`);
    }
  }

  handleEvent(session, method, p) {
    switch (method) {
      case 'Target.attachedToTarget': {
        const run = () => this.client.send('Runtime.runIfWaitingForDebugger', {}, p.sessionId).catch(() => {});
        if (p.targetInfo.type === 'iframe') {
          this.setupSession(p.sessionId, false).then(run, (e) => { log(`iframe setup: ${e.message}`); run(); });
        } else if (/worker$/.test(p.targetInfo.type)) { // its requests and navigator as the page's
          this.client.send('Network.setUserAgentOverride', USER_AGENT, p.sessionId).catch(() => {}).then(run);
        } else {
          run();
        }
        break;
      }
      case 'Target.detachedFromTarget':
        this.sessions.delete(p.sessionId);
        break;
      case 'Runtime.executionContextCreated': {
        const c = p.context;
        session.contexts.set(c.id, {origin: c.origin, frameId: c.auxData && c.auxData.frameId,
          isDefault: !!(c.auxData && c.auxData.isDefault)});
        break;
      }
      case 'Runtime.executionContextDestroyed':
        session.contexts.delete(p.executionContextId);
        break;
      case 'Runtime.executionContextsCleared':
        session.contexts.clear();
        if (session.top) this.groupDepth = 0; // a new document: its groups start anew, as in DevTools
        break;
      case 'Runtime.bindingCalled':
        if (p.name === BINDING) this.onBinding(session, p);
        break;
      case 'Runtime.consoleAPICalled': {
        if (p.type === 'endGroup') this.groupDepth = Math.max(0, this.groupDepth - 1);
        if (['endGroup', 'clear', 'profile', 'profileEnd'].includes(p.type)) break; // no text of their own
        const depth = this.groupDepth;
        if (p.type === 'startGroup' || p.type === 'startGroupCollapsed') this.groupDepth += 1;
        const origin = this.otherOrigin(session.contexts.get(p.executionContextId)?.origin);
        this.host.toWatchers(this.pid, {event: 'console', text16: enc16(pageText.bounded(pageText.consoleLine(p).text)), at: clock()});
        this.pageLine(session, p.args, () => {
          const {text, source} = pageText.consoleLine(p);
          return {event: 'console', text16: enc16(pageText.bounded('  '.repeat(depth) + text)), level: consoleLevel(p.type),
            source16: enc16(pageText.bounded(source)), ...origin};
        });
        break;
      }
      case 'Runtime.exceptionThrown': {
        const d = p.exceptionDetails;
        const origin = this.otherOrigin(session.contexts.get(d.executionContextId)?.origin);
        this.pageLine(session, [d.exception], () => {
          const {text, source} = pageText.exceptionLine(d);
          log(`browser ${this.pid}: page exception: ${pageText.bounded(text, 1000)}`);
          return {event: 'pageError', kind: /in promise/.test(d.text) ? 'rejection' : 'exception',
            text16: enc16(pageText.bounded(text)), source16: enc16(pageText.bounded(source)), ...origin};
        });
        break;
      }
      case 'Network.requestWillBeSent':
        this.requests.set(`${session.id} ${p.requestId}`, {kind: loadKind(p.type), url: p.request.url,
          origin: p.type === 'Document' && p.frameId === this.topFrameId ? '' : originOf(p.documentURL)});
        if (session.top) this.onPageEvent(method, p);
        break;
      case 'Network.webSocketCreated':
        this.requests.set(`${session.id} ${p.requestId}`, {kind: 'websocket', url: p.url,
          origin: session.top ? originOf(this.topUrl) : [...session.contexts.values()][0]?.origin});
        break;
      case 'Network.responseReceived':
        if (p.response.status >= 400) this.loadFailed(session, p.requestId, p.response.status, '');
        if (session.top) this.onPageEvent(method, p);
        break;
      case 'Network.webSocketHandshakeResponseReceived':
        if (p.response.status !== 101) this.loadFailed(session, p.requestId, p.response.status, '');
        break;
      case 'Network.webSocketFrameError':
        this.loadFailed(session, p.requestId, 0, p.errorMessage);
        break;
      case 'Network.loadingFailed':
        if (!p.canceled) {
          this.loadFailed(session, p.requestId, 0,
              pageText.corsReason(p.corsErrorStatus) || (p.blockedReason ? `blocked: ${p.blockedReason}` : p.errorText));
        }
        this.requests.delete(`${session.id} ${p.requestId}`);
        if (session.top) this.onPageEvent(method, p);
        break;
      case 'Network.loadingFinished':
      case 'Network.webSocketClosed':
        this.requests.delete(`${session.id} ${p.requestId}`);
        if (session.top) this.onPageEvent(method, p);
        break;
      case 'Page.screencastFrame':
        this.onFrame(p);
        break;
      case 'Inspector.targetCrashed':
        if (session.top) {
          log(`browser ${this.pid}: the page's renderer ended`);
          this.nav = null;
          this.conn.event({event: 'processFailed', kind: 1});
        }
        break;
      default:
        if (session.top) this.onPageEvent(method, p);
    }
  }

  // The top frame's loads, for navigationCompleted.
  onPageEvent(method, p) {
    switch (method) {
      case 'Network.requestWillBeSent':
        if (p.type === 'Document' && p.frameId === this.topFrameId && p.requestId === p.loaderId) {
          this.docRequests.add(p.requestId);
          if (!p.redirectResponse) this.nav = {url: p.request.url, status: 0, errorText: '', committed: false};
        }
        break;
      case 'Network.responseReceived':
        if (this.docRequests.has(p.requestId) && this.nav) this.nav.status = p.response.status;
        break;
      case 'Network.loadingFailed':
        if (this.docRequests.has(p.requestId)) {
          this.docRequests.delete(p.requestId);
          if (this.nav) {
            this.nav.errorText = p.errorText;
            if (p.canceled || p.errorText === 'net::ERR_ABORTED') this.completeNavigation();
          }
        }
        break;
      case 'Network.loadingFinished':
        this.docRequests.delete(p.requestId);
        break;
      case 'Page.frameNavigated':
        if (!p.frame.parentId) {
          this.topUrl = p.frame.unreachableUrl || p.frame.url;
          if (!this.nav) this.nav = {url: this.topUrl, status: 0, errorText: '', committed: true};
          this.nav.committed = true;
          this.nav.url = this.topUrl;
          if (p.frame.unreachableUrl && !this.nav.errorText) this.nav.errorText = 'net::ERR_FAILED';
        }
        break;
      case 'Page.loadEventFired':
        this.scheduleQuietCapture(); // a load's last paint may come without a frame
        if (this.nav && this.nav.committed) this.completeNavigation();
        break;
      default:
    }
  }

  completeNavigation() {
    const nav = this.nav;
    this.nav = null;
    if (!nav) return;
    let isSuccess = true;
    let status = 0;
    if (nav.errorText) {
      isSuccess = false;
      status = webErrorStatus(nav.errorText);
    } else if (nav.status >= 400) {
      isSuccess = false;
      status = httpErrorStatus(nav.status);
    }
    this.conn.event({event: 'navigationCompleted', navigationId: this.nextNavigation++, url16: enc16(nav.url),
      isSuccess, webErrorStatus: status});
  }

  // {origin16} when `origin` is not the top document's, else nothing.
  otherOrigin(origin) {
    return origin && origin !== originOf(this.topUrl) ? {origin16: enc16(origin)} : {};
  }

  // A load that failed: an HTTP error status, or a network error (status 0). Said once a request.
  loadFailed(session, requestId, status, error) {
    const key = `${session.id} ${requestId}`;
    const r = this.requests.get(key);
    if (!r || r.said) return;
    r.said = true;
    if (r.kind === 'other' && /^https?:\/\/[^/]+\/favicon\.ico$/.test(r.url)) return; // the browser's own ask, not the page's
    const origin = this.otherOrigin(r.origin);
    this.pageLine(session, [], () => ({event: 'loadFailed', kind: r.kind, url16: enc16(pageText.bounded(r.url)), status,
      error16: enc16(pageText.bounded(error || '')), ...origin}));
  }

  // One of the page's lines to the program, within the rate it allows, in the order they came: the
  // objects among `values` are opened a few levels first (a call to the page each), then `make`
  // gives the event. Lines over the rate cost nothing; their count follows.
  pageLine(session, values, make) {
    if (!this.pageBudget.take(Date.now())) {
      this.reportDropped ||= setTimeout(() => {
        this.reportDropped = null;
        const count = this.pageBudget.dropped();
        this.pageLines = this.pageLines.then(() => {
          if (count && !this.closed) this.conn.event({event: 'pageLinesDropped', count});
        });
      }, DROPPED_REPORT_MS);
      return;
    }
    // A page that hangs (a loop that never ends) answers nothing: its line then goes with the
    // preview it came with, and the lines after it are not held.
    const properties = (objectId) => Promise.race([
      this.client.send('Runtime.getProperties', {objectId, ownProperties: true, generatePreview: true}, session.id),
      sleep(PREVIEW_WAIT_MS).then(() => { throw new Error('no answer'); }),
    ]).then((r) => r.result);
    this.pageLines = this.pageLines
        .then(() => Promise.all(values.map((v) => pageText.deepPreview(v, properties))))
        .then(() => { if (!this.closed) this.conn.event(make()); })
        .catch((e) => log(`browser ${this.pid}: a page line: ${e.stack}`));
  }

  onBinding(session, p) {
    const ctx = session.contexts.get(p.executionContextId);
    if (!ctx || !ctx.isDefault) return;
    let m;
    try { m = JSON.parse(p.payload); } catch (e) { return; }
    if (m.t === 'post' && typeof m.json === 'string') {
      if (!session.top || ctx.frameId !== this.topFrameId) return; // a child frame's message
      const event = {event: 'webMessage', source16: enc16(this.topUrl), json16: enc16(m.json), isString: !!m.isString};
      if (m.isString) {
        let text;
        try { text = JSON.parse(m.json); } catch (e) { return; }
        if (typeof text !== 'string') return;
        event.text16 = enc16(text);
      }
      this.conn.event(event);
    } else if (m.t === 'perm' && Number.isInteger(m.id) && PERMISSION_NAMES[m.kind]) {
      const requestId = this.nextPermission++;
      this.permissions.set(requestId, {session, contextId: p.executionContextId, askId: m.id, kind: m.kind,
        origin: ctx.origin, frameId: ctx.frameId});
      this.conn.event({event: 'permissionRequested', requestId, kind: m.kind, uri16: enc16(ctx.origin),
        userInitiated: !!m.userInitiated});
    }
  }

  // A screencast frame is drawn at the page's own scale: its viewport in CSS pixels, which is
  // smaller than the window when zoomed in (the window stretches it).
  onFrame(p) {
    this.send('Page.screencastFrameAck', {sessionId: p.sessionId}).catch(() => {});
    const jpeg = Buffer.from(p.data, 'base64');
    const size = jpegSize(jpeg) || {width: p.metadata.deviceWidth, height: p.metadata.deviceHeight};
    // Frames captured before the viewport took its new size or zoom are stale (for 3 s at most).
    const off = (a, b) => Math.abs(a - Math.round(b / this.zoom)) > (this.zoom === 1 ? 0 : 2); // zoom rounds the size
    if ((off(size.width, this.width) || off(size.height, this.height)) && Date.now() - this.sizedAt < 3000) return;
    this.casts++;
    this.sendFrame(p.data, size);
    // A capture makes the screencast send the same picture again: no change of the page.
    if (p.data !== this.lastCast) this.scheduleQuietCapture();
    this.lastCast = p.data;
  }

  sendFrame(data, size) {
    if (this.conn.congested() || !this.visible) return; // hidden: one captured before it stopped
    this.sentAt = Date.now();
    this.conn.event({event: 'frame', seq: ++this.frameSeq, width: size.width, height: size.height, jpeg: data});
  }

  // The screencast sends frames only when the page changes: when none of the new size came within
  // 3 s of a size change (the page was done painting before), one is captured.
  scheduleCatchUp() {
    clearTimeout(this.catchUp);
    this.catchUp = setTimeout(() => {
      if (this.closed || this.sentAt >= this.sizedAt) return;
      this.capture(() => this.sentAt < this.sizedAt);
    }, 3000);
  }

  // The screencast can miss a page's last change: its frame never comes, and the window keeps the
  // picture before it until the page changes again (a script's change right after a load, seen
  // about once in 30 reloads). So once the page has been quiet for QUIET_MS after a frame or a
  // load, one capture of it is sent, unless the screencast sent a frame meanwhile. The screencast
  // then sends the captured picture again: a frame the same as the last asks for no capture.
  scheduleQuietCapture() {
    clearTimeout(this.quiet);
    const casts = this.casts;
    this.quiet = setTimeout(() => this.capture(() => this.casts === casts), QUIET_MS);
  }

  // A screenshot of the page sent as a frame, while `wanted()` holds before and after it. A size
  // change or zoom waits for it CAPTURE_MS at most: on a loaded machine a capture can take
  // seconds, and one that comes later than that is dropped.
  capture(wanted) {
    this.inTurn(() => {
      // Never while hidden: Chromium shows a page to capture it, which would wake a resting page.
      if (this.closed || !this.visible || !wanted()) return null;
      let late = false;
      const shot = this.send('Page.captureScreenshot', {format: 'jpeg', quality: 80}).then((r) => {
        const size = jpegSize(Buffer.from(r.data, 'base64'));
        if (late || this.closed || !wanted() || !size) return;
        this.sendFrame(r.data, size);
      });
      return Promise.race([shot, sleep(CAPTURE_MS).then(() => { late = true; })]);
    }).catch(() => {});
  }

  async answerPermission(requestId, allow) {
    const req = this.permissions.get(requestId);
    if (!req) throw new Error('no such permission request');
    this.permissions.delete(requestId);
    if (allow && req.origin && req.origin !== 'null') {
      await this.client.send('Browser.setPermission',
          {permission: {name: PERMISSION_NAMES[req.kind]}, setting: 'granted', origin: req.origin})
          .catch((e) => log(`setPermission: ${e.message}`));
    }
    // A clipboard read needs its own document focused; the page's focus is emulated, and a frame
    // gets it as a click into it would give it.
    const focus = allow && req.kind === 6 && !(req.session.top && req.frameId === this.topFrameId);
    await this.client.send('Runtime.evaluate', {contextId: req.contextId, userGesture: focus,
      expression: `${focus ? 'window.focus(); ' : ''}window.__qpAnswer(${req.askId}, ${allow ? 'true' : 'false'})`},
    req.session.id).catch(() => {}); // the frame may be gone meanwhile
  }

  // DevTools for the page in a window of its own on an X display: Chromium in app mode on the
  // inspector that the browser serves on the caller's debugging port, with a profile of its own
  // (removed with it). One window at a time; it ends with the browser.
  openInspector(display) {
    if (!this.debuggingPort) throw new Error('no debugging port was asked for');
    if (this.inspector && this.inspector.exitCode === null && !this.inspector.killed) return;
    const port = this.debuggingPort;
    const url = `http://127.0.0.1:${port}/devtools/inspector.html?ws=127.0.0.1:${port}/devtools/page/${this.topFrameId}`;
    const profile = fs.mkdtempSync(path.join(require('os').tmpdir(), 'qp-inspector-'));
    const out = fs.openSync(path.join(this.host.stateDir, 'chromium.log'), 'a');
    const proc = spawn(this.host.chromium, [`--app=${url}`, `--user-data-dir=${profile}`, '--no-first-run',
      '--no-default-browser-check', '--disable-sync', '--disable-component-update', '--password-store=basic',
      '--no-sandbox', '--disable-dev-shm-usage', '--window-size=1000,700'],
    {detached: true, stdio: ['ignore', out, out], env: {...process.env, DISPLAY: display}});
    fs.closeSync(out);
    this.inspector = proc;
    log(`browser ${this.pid}: DevTools opened on ${display} (${proc.pid}): ${url}`);
    proc.on('error', (e) => log(`DevTools window: ${e.message}`));
    proc.on('exit', () => {
      killGroup(proc.pid);
      fs.rmSync(profile, {recursive: true, force: true});
    });
  }

  // Evaluates in the top document's main world; the result as JSON ("null" for undefined or a throw).
  async evaluate(source) {
    const r = await this.send('Runtime.evaluate', {expression: source, returnByValue: false});
    if (r.exceptionDetails) return 'null';
    const v = r.result;
    if (v.objectId) {
      const j = await this.send('Runtime.callFunctionOn', {objectId: v.objectId, returnByValue: true,
        functionDeclaration: 'function() { return JSON.stringify(this); }'}).catch(() => null);
      this.send('Runtime.releaseObject', {objectId: v.objectId}).catch(() => {});
      return j && !j.exceptionDetails && typeof j.result.value === 'string' ? j.result.value : 'null';
    }
    if (v.unserializableValue) return v.unserializableValue === '-0' ? '0' : 'null';
    if (v.type === 'undefined') return 'null';
    const json = JSON.stringify(v.value);
    return json === undefined ? 'null' : json;
  }

  // The pid of the renderer process that runs the top frame, from a short trace of the page.
  async topRendererPid() {
    const sid = this.page.id;
    const events = [];
    const onData = ({value}) => events.push(...value);
    const done = new Promise((resolve) => this.client.once(`Tracing.tracingComplete.${sid}`, resolve));
    this.client.on(`Tracing.dataCollected.${sid}`, onData);
    try {
      await this.send('Tracing.start', {traceConfig: {includedCategories: ['disabled-by-default-devtools.timeline']},
        transferMode: 'ReportEvents'});
      await this.send('Tracing.end');
      await done;
    } finally {
      this.client.removeListener(`Tracing.dataCollected.${sid}`, onData);
    }
    for (const e of events) {
      const frames = e.name === 'TracingStartedInBrowser' && e.args && e.args.data && e.args.data.frames;
      const top = frames && frames.find((f) => f.frame === this.topFrameId);
      if (top && top.processId) return top.processId;
    }
    throw new Error('the top frame\'s renderer was not found');
  }

  onBrowserExit() {
    this.host.forgetBrowser(this);
    if (!this.closed) {
      this.conn.event({event: 'browserExited'});
      this.conn.end();
    }
    this.close();
  }

  // Its connection closed: the browser ends now, or later when it was told to outlive it (as a
  // browser writing a crash dump, or slow to exit, still holds its profile for a while).
  connectionClosed() {
    if (this.closed || this.outliving) return;
    if (!this.outliveMs || !this.page) {
      this.close();
      return;
    }
    this.outliving = true;
    this.conn = NO_CONNECTION;
    log(`browser ${this.pid} outlives its connection by ${this.outliveMs} ms`);
    setTimeout(() => this.close(), this.outliveMs);
  }

  close() {
    if (this.closed) return;
    this.closed = true;
    this.outliving = false;
    clearTimeout(this.catchUp);
    clearTimeout(this.quiet);
    if (this.inspector) killGroup(this.inspector.pid);
    clearTimeout(this.reportDropped);
    if (this.client) this.client.close().catch(() => {});
    if (this.pid) killGroup(this.pid);
    this.host.forgetBrowser(this);
  }
}

// ---- one connection --------------------------------------------------------------------------

class Connection {
  constructor(host, socket) {
    this.host = host;
    this.socket = socket;
    this.browser = null;
    this.control = false;
    this.first = true;
    this.starting = null; // start's promise, once start came
    this.ended = false;
    let buffered = [];
    let size = 0;
    socket.on('data', (chunk) => {
      let start = 0;
      for (let i = chunk.indexOf(10); i >= 0; i = chunk.indexOf(10, start)) {
        buffered.push(chunk.subarray(start, i));
        const line = Buffer.concat(buffered).toString('utf8');
        buffered = [];
        size = 0;
        start = i + 1;
        this.onLine(line);
      }
      if (start < chunk.length) {
        buffered.push(chunk.subarray(start));
        size += chunk.length - start;
        if (size > MAX_LINE) {
          log('a line beyond the limit: closing the connection');
          socket.destroy();
        }
      }
    });
    socket.on('close', () => this.onClose());
    socket.on('error', (e) => log(`connection: ${e.message}`));
  }

  write(object) {
    if (this.ended || this.socket.destroyed) return;
    this.socket.write(JSON.stringify(object) + '\n');
  }
  event(object) { this.write(object); }
  congested() { return this.socket.writableLength > CONGESTED; }
  end() {
    if (this.ended) return;
    this.ended = true;
    this.socket.end();
  }

  onLine(line) {
    if (!line.trim()) return;
    let m;
    try { m = JSON.parse(line); } catch (e) {
      log('a line that is not JSON: ignored');
      return;
    }
    if (!m || typeof m !== 'object' || !Number.isInteger(m.id)) {
      log('a message without an id: ignored');
      return;
    }
    const first = this.first;
    this.first = false;
    const receivedAt = clock();
    Promise.resolve().then(() => this.run(m, first)).then((reply) => {
      if ((m.cmd === 'mouse' || m.cmd === 'key') && this.browser) {
        this.host.toWatchers(this.browser.pid, {event: 'input', cmd: m.cmd, type: String(m.event), receivedAt,
          dispatchedAt: clock()});
      }
      return reply;
    }).then(
        (reply) => this.write({id: m.id, ok: true, ...(reply || {})}),
        (e) => this.write({id: m.id, ok: false, error16: enc16(e && e.message ? e.message : String(e)),
          ...(e && e.inUse ? {inUse: true} : {})}));
  }

  browserOf() {
    if (!this.browser || this.browser.closed) throw new Error('no browser: send start first');
    if (!this.browser.page) throw new Error('the browser is still starting');
    return this.browser;
  }

  run(m, first) {
    const str = (name) => {
      if (typeof m[name] !== 'string') throw new Error(`${name} missing`);
      return dec16(m[name]);
    };
    const int = (name, min, max) => {
      if (!Number.isInteger(m[name]) || m[name] < min || m[name] > max) throw new Error(`${name} out of range`);
      return m[name];
    };
    if (m.cmd === 'control') {
      if (!first) throw new Error('control must be the first command');
      this.control = true;
      this.socket.setNoDelay(true); // a benchmark's watch events go out at once
      return null;
    }
    if (this.control) return this.host.runControl({...m, connection: this}, str, int);
    if (m.cmd === 'start') {
      if (this.browser || this.starting) throw new Error('already started');
      const udf = str('userDataFolder16');
      // A window not shown yet may have no size: the page then gets one until setBounds.
      const width = int('width', 0, 16384) || 1024;
      const height = int('height', 0, 16384) || 768;
      const switches = m.switches16 === undefined ? [] : m.switches16;
      if (!Array.isArray(switches) || !switches.every((s) => typeof s === 'string')) {
        throw new Error('switches16 must be an array of strings');
      }
      const plain = Object.keys(m).every((k) => ['id', 'cmd', 'userDataFolder16', 'width', 'height'].includes(k));
      const spare = plain ? this.host.takeSpare(udf) : null; // a spare has no switches of the caller's
      if (spare) {
        this.starting = spare.then((b) => {
          if (!b || b.closed) return this.startNew(udf, width, height, []);
          b.conn = this;
          this.browser = b;
          if (this.ended) throw new Error('the connection closed');
          return b.resize(width, height, 1);
        });
        return this.starting.then(() => ({browserPid: this.browser.pid}));
      }
      return this.startNew(udf, width, height, switches.map(dec16)).then(() => ({browserPid: this.browser.pid}));
    }
    // Commands sent before start's reply wait for it, in the order they came.
    if (this.starting) return this.starting.then(() => this.runStarted(m, str, int), () => this.runStarted(m, str, int));
    return this.runStarted(m, str, int);
  }

  startNew(udf, width, height, switches) {
    this.browser = new Browser(this.host, this);
    this.starting = this.host.startBrowser(this.browser, udf, width, height, switches);
    return this.starting;
  }

  runStarted(m, str, int) {
    switch (m.cmd) {
      case 'addScript': {
        const b = this.browserOf();
        const source = str('source16');
        b.scripts.push(source);
        const id = String(b.scripts.length);
        return Promise.all([...b.sessions.values()].map((s) =>
          b.client.send('Page.addScriptToEvaluateOnNewDocument', {source}, s.id))).then(() => ({scriptId16: enc16(id)}));
      }
      case 'navigate': {
        const b = this.browserOf();
        return b.send('Page.navigate', {url: str('url16')}).then((r) => {
          if (r.errorText && b.nav && !b.nav.committed) b.nav.errorText = r.errorText;
          return null;
        });
      }
      case 'reload':
        return this.browserOf().send('Page.reload', {}).then(() => null);
      case 'executeScript':
        return this.browserOf().evaluate(str('source16')).then((json) => ({resultJson16: enc16(json)}));
      case 'postWebMessage': {
        const text = str('text16');
        return this.browserOf().send('Runtime.evaluate', {expression: `window.__qpDeliver(${JSON.stringify(text)})`})
            .then(() => null);
      }
      case 'setBounds': {
        const b = this.browserOf();
        const width = int('width', 0, 16384);
        const height = int('height', 0, 16384);
        if (width === 0 || height === 0) return null; // a minimised window: the page keeps its size
        return b.resize(width, height, b.zoom).then(() => null);
      }
      case 'setVisible': {
        if (typeof m.visible !== 'boolean') throw new Error('visible missing');
        return this.browserOf().setVisible(m.visible).then(() => null);
      }
      case 'zoom': {
        const b = this.browserOf();
        return b.resize(b.width, b.height, int('percent', 25, 500) / 100).then(() => null);
      }
      case 'history': {
        const b = this.browserOf();
        const delta = int('delta', -1, 1);
        return b.send('Page.getNavigationHistory').then(({currentIndex, entries}) => {
          const entry = entries[currentIndex + delta];
          return entry && delta ? b.send('Page.navigateToHistoryEntry', {entryId: entry.id}).then(() => null) : null;
        });
      }
      case 'mouse': {
        const b = this.browserOf();
        const type = m.event;
        if (!['mousePressed', 'mouseReleased', 'mouseMoved', 'mouseWheel'].includes(type)) throw new Error('bad mouse event');
        const button = m.button === undefined ? 'none' : m.button;
        if (!['none', 'left', 'middle', 'right'].includes(button)) throw new Error('bad button');
        const params = {type, x: Number(m.x) || 0, y: Number(m.y) || 0, button,
          buttons: Number.isInteger(m.buttons) ? m.buttons : 0, clickCount: Number.isInteger(m.clickCount) ? m.clickCount : 0,
          modifiers: Number.isInteger(m.modifiers) ? m.modifiers : 0};
        if (type === 'mouseWheel') Object.assign(params, {deltaX: Number(m.deltaX) || 0, deltaY: Number(m.deltaY) || 0});
        return b.send('Input.dispatchMouseEvent', params).then(() => null);
      }
      case 'key': {
        const b = this.browserOf();
        if (!['keyDown', 'keyUp', 'rawKeyDown', 'char'].includes(m.event)) throw new Error('bad key event');
        const params = {type: m.event, modifiers: Number.isInteger(m.modifiers) ? m.modifiers : 0};
        if (typeof m.key16 === 'string') params.key = dec16(m.key16);
        if (typeof m.code16 === 'string') params.code = dec16(m.code16);
        if (typeof m.text16 === 'string') params.text = params.unmodifiedText = dec16(m.text16);
        if (Number.isInteger(m.windowsVirtualKeyCode)) params.windowsVirtualKeyCode = m.windowsVirtualKeyCode;
        return b.send('Input.dispatchKeyEvent', params).then(() => null);
      }
      case 'inspect': {
        const display = str('display16');
        if (!/^[\w.-]*:\d+(\.\d+)?$/.test(display)) throw new Error('display16 is no X display');
        this.browserOf().openInspector(display);
        return null;
      }
      case 'permission': {
        const b = this.browserOf();
        if (typeof m.allow !== 'boolean') throw new Error('allow missing');
        return b.answerPermission(int('requestId', 1, Number.MAX_SAFE_INTEGER), m.allow).then(() => null);
      }
      case 'kill': case 'outlive': case 'screenshot': case 'evaluate': case 'watch':
        throw new Error(`${m.cmd} is for control connections only`);
      default:
        throw new Error(`unknown command ${JSON.stringify(String(m.cmd))}`);
    }
  }

  onClose() {
    this.ended = true;
    if (this.browser) this.browser.connectionClosed();
  }
}

// ---- the host --------------------------------------------------------------------------------

class Host {
  constructor(options) {
    Object.assign(this, options);
    this.homeName = this.homeHost.replace(/:\d+$/, '');
    this.otherName = this.otherHost.replace(/:\d+$/, '');
    this.browsers = new Map(); // pid -> Browser
    this.profiles = new Map(); // profile folder -> pgid of its last browser
    this.groupsDir = path.join(this.stateDir, 'groups');
    this.watchers = new Map(); // browser pid -> control connections watching it
    this.httpsPort = 0;
  }

  makeCertificate() {
    const dir = this.stateDir;
    const key = path.join(dir, 'test-key.pem');
    const cert = path.join(dir, 'test-cert.pem');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', key, '-out', cert, '-days', '7', '-subj', `/CN=${this.homeName}`,
      '-addext', `subjectAltName=DNS:${this.homeName},DNS:${this.otherName}`], {stdio: ['ignore', 'ignore', 'pipe']});
    this.key = fs.readFileSync(key);
    this.cert = fs.readFileSync(cert);
    const spki = new crypto.X509Certificate(this.cert).publicKey.export({type: 'spki', format: 'der'});
    this.spkiHash = crypto.createHash('sha256').update(spki).digest('base64');
  }

  serveDemo(req, res) {
    const url = new URL(req.url, 'https://host');
    let name = url.pathname === '/' ? '/index.html' : url.pathname;
    if (name === '/config.js') {
      res.writeHead(200, {'Content-Type': 'text/javascript', 'Cache-Control': 'no-store'});
      res.end(`window.demoConfig = ${JSON.stringify({homeHost: this.homeHost, otherHost: this.otherHost})};\n`);
      return;
    }
    const file = path.join(DEMO_DIR, path.normalize(decodeURIComponent(name)).replace(/^(\.\.[/\\])+/, ''));
    const types = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml'};
    if (!file.startsWith(DEMO_DIR + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404, {'Content-Type': 'text/plain'});
      res.end('not found\n');
      return;
    }
    res.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store'});
    res.end(fs.readFileSync(file));
  }

  homeHandler() {
    if (this.serve) return {request: serveFolder(this.serve)};
    if (this.upstream) return forwardTo(this.upstream, `https://${this.homeHost}`, (text) => log(text));
    return null;
  }

  // With --prestart: a browser started at once on the profile of the last start, for the next
  // connection that asks for that profile with nothing more (run-app: the page shows a second
  // sooner). Its events go nowhere until then.
  prestart() {
    let udf;
    try { udf = fs.readFileSync(path.join(this.stateDir, LAST_PROFILE), 'utf8'); } catch (e) { return; }
    const browser = new Browser(this, NO_CONNECTION);
    this.spare = {udf, ready: this.startBrowser(browser, udf, 800, 600, []).then(() => browser, (e) => {
      log(`the spare browser did not start: ${e.message}`);
      return null;
    })};
  }

  // The spare browser's promise (a browser, or null when it failed) when it is on that profile.
  takeSpare(udf) {
    const spare = this.spare;
    if (!spare || spare.udf !== udf) return null;
    this.spare = null;
    return spare.ready;
  }

  // With --watch: a save under the served folder reloads every page (debounced), or swaps its
  // stylesheets when only stylesheets changed (folder-watch.js).
  watchServed() {
    watchFolder(this.serve, {debounceMs: DEBOUNCE_MS, onNote: (text) => log(text), onSaved: (saved) => {
      for (const b of this.browsers.values()) {
        if (b.closed || !b.page) continue;
        b.reloadFor(saved).then(
            (what) => log(`saved ${saved[0]}${saved.length > 1 ? ` (and ${saved.length - 1} more)` : ''}: ${what}`),
            (e) => log(`saved ${saved[0]}: no reload (${e.message})`));
      }
    }});
  }

  // Kills the browsers a host before this one left behind (it was killed without a chance to).
  reapLeftovers() {
    fs.mkdirSync(this.groupsDir, {recursive: true});
    for (const name of fs.readdirSync(this.groupsDir)) {
      const pgid = Number(name);
      if (pgid > 1) killGroup(pgid);
      fs.rmSync(path.join(this.groupsDir, name), {force: true});
    }
  }

  trackGroup(pgid, profileDir) {
    this.profiles.set(profileDir, pgid);
    fs.writeFileSync(path.join(this.groupsDir, String(pgid)), profileDir + '\n');
  }

  async startBrowser(browser, userDataFolder, width, height, switches) {
    if (this.prestarting) fs.writeFileSync(path.join(this.stateDir, LAST_PROFILE), userDataFolder);
    if (this.spare && this.spare.udf === userDataFolder) { // on the way to being replaced: not the spare's
      const spare = this.takeSpare(userDataFolder);
      spare.then((b) => b && b.close());
    }
    const profileDir = path.join(this.stateDir, 'profiles',
        crypto.createHash('sha256').update(userDataFolder, 'utf16le').digest('hex').slice(0, 24));
    const old = this.profiles.get(profileDir);
    const held = old && this.browsers.get(old);
    if (held && held.outliving) { // the caller tries again, as a runtime's caller does
      throw Object.assign(new Error(`the profile is in use: its browser ${old} is still running`), {inUse: true});
    }
    if (old && !(await waitGroupGone(old, 20000))) throw new Error('the profile\'s old browser is still running');
    if (old) fs.rmSync(path.join(this.groupsDir, String(old)), {force: true});
    if (browser.closed) throw new Error('the connection closed');
    try {
      await browser.start(profileDir, width, height, switches);
    } catch (e) {
      browser.close();
      throw e;
    }
    this.browsers.set(browser.pid, browser);
    log(`browser ${browser.pid} started on ${profileDir} (${width}x${height})`);
    if (browser.closed) throw new Error('the connection closed');
  }

  forgetBrowser(browser) {
    if (this.browsers.get(browser.pid) === browser) this.browsers.delete(browser.pid);
    this.watchers.delete(browser.pid);
    const pgid = browser.pid;
    if (pgid) waitGroupGone(pgid, 10000).then(() => fs.rmSync(path.join(this.groupsDir, String(pgid)), {force: true}));
  }

  // Events of a browser for the control connections that watch it (a benchmark's timing).
  toWatchers(pid, event) {
    for (const c of this.watchers.get(pid) || []) c.event({...event, browserPid: pid});
  }

  runControl(m, str, int) {
    const browserOf = () => {
      const b = this.browsers.get(int('browserPid', 1, 0x7fffffff));
      if (!b || b.closed || !b.page) throw new Error('no such browser');
      return b;
    };
    switch (m.cmd) {
      case 'kill': {
        const b = browserOf();
        if (m.what === 'browser') {
          process.kill(b.pid, 'SIGKILL');
          return null;
        }
        if (m.what !== 'renderer') throw new Error('what must be renderer or browser');
        return b.topRendererPid().then((pid) => {
          if (!readCmdline(pid).join(' ').includes('--type=renderer')) throw new Error(`process ${pid} is not a renderer`);
          log(`killing renderer ${pid} of browser ${b.pid}`);
          process.kill(pid, 'SIGKILL');
          return null;
        });
      }
      case 'outlive': {
        browserOf().outliveMs = int('ms', 0, 60000);
        return null;
      }
      case 'evaluate':
        return browserOf().evaluate(str('source16')).then((json) => ({resultJson16: enc16(json)}));
      case 'watch': {
        const b = browserOf();
        if (!this.watchers.has(b.pid)) this.watchers.set(b.pid, new Set());
        this.watchers.get(b.pid).add(m.connection);
        m.connection.socket.once('close', () => this.watchers.get(b.pid)?.delete(m.connection));
        return null;
      }
      case 'screenshot': {
        const file = str('path16');
        const display = typeof m.display16 === 'string' ? dec16(m.display16) : process.env.DISPLAY;
        if (!display) throw new Error('no X display');
        const points = m.points === undefined ? null : m.points;
        if (points !== null && (!Array.isArray(points) ||
            !points.every((p) => Array.isArray(p) && p.length === 2 && p.every((n) => Number.isInteger(n) && n >= 0)))) {
          throw new Error('points must be [x, y] pairs');
        }
        return new Promise((resolve, reject) => {
          execFile('import', ['-display', display, '-window', 'root', file], (e, _o, err) =>
            e ? reject(new Error(`import failed: ${err || e.message}`)) : resolve());
        }).then(() => points ? readPixels(file, points).then((pixels) => ({pixels})) : null);
      }
      default:
        throw new Error(`${JSON.stringify(String(m.cmd))} is not a control command`);
    }
  }

  async listen() {
    this.makeCertificate();
    this.reapLeftovers();
    // The home host's own page, when one is given: every other request gets the demo.
    const home = this.homeHandler();
    const isHome = (req) => home && String(req.headers.host || '').replace(/:\d+$/, '').toLowerCase() === this.homeName.toLowerCase();
    const server = https.createServer({key: this.key, cert: this.cert}, (req, res) => {
      try {
        if (isHome(req)) home.request(req, res);
        else this.serveDemo(req, res);
      } catch (e) {
        log(`request ${req.url}: ${e.message}`);
        if (!res.headersSent) res.writeHead(400);
        res.end();
      }
    });
    server.on('upgrade', (req, socket, head) => {
      if (isHome(req) && home.upgrade) home.upgrade(req, socket, head);
      else socket.destroy();
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    this.httpsPort = server.address().port;
    if (this.watch && this.serve) this.watchServed();
    if (this.prestarting) this.prestart();
    const engine = net.createServer((socket) => new Connection(this, socket));
    await new Promise((r) => engine.listen(0, '127.0.0.1', r));
    this.enginePort = engine.address().port;
    const info = {enginePort: this.enginePort, httpsPort: this.httpsPort, homeHost: this.homeHost,
      otherHost: this.otherHost, pid: process.pid};
    const file = path.join(this.stateDir, 'engine.json');
    fs.writeFileSync(file + '.tmp', JSON.stringify(info) + '\n');
    fs.renameSync(file + '.tmp', file);
    log(`listening: ${JSON.stringify(info)}`);
  }

  async stop() {
    const groups = [...this.profiles.values()];
    groups.forEach(killGroup);
    await Promise.all(groups.map((g) => waitGroupGone(g, 5000)));
    for (const g of groups) fs.rmSync(path.join(this.groupsDir, String(g)), {force: true});
  }
}

// Colours ("#rrggbb") of screen points, read from the PNG with ImageMagick's convert.
function readPixels(file, points) {
  return new Promise((resolve, reject) => {
    execFile('convert', [file, '-depth', '8', 'rgb:-'], {encoding: 'buffer', maxBuffer: 1 << 28}, (e, raw) => {
      if (e) return reject(new Error(`convert failed: ${e.message}`));
      execFile('identify', ['-format', '%w %h', file], (e2, dims) => {
        if (e2) return reject(new Error(`identify failed: ${e2.message}`));
        const [w, h] = String(dims).trim().split(' ').map(Number);
        resolve(points.map(([x, y]) => {
          if (x >= w || y >= h) return '';
          const i = (y * w + x) * 3;
          return '#' + [raw[i], raw[i + 1], raw[i + 2]].map((v) => v.toString(16).padStart(2, '0')).join('');
        }));
      });
    });
  });
}

async function main() {
  const argv = process.argv.slice(2);
  const options = {stateDir: '', homeHost: 'app.quarndel.example', otherHost: 'other.quarndel.example',
    chromium: process.env.QP_CHROMIUM || '/usr/bin/chromium', serve: '', upstream: '', watch: false, noCache: false,
    prestarting: false};
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--home-host') options.homeHost = argv[++i];
    else if (argv[i] === '--other-host') options.otherHost = argv[++i];
    else if (argv[i] === '--serve') options.serve = path.resolve(argv[++i] || '');
    else if (argv[i] === '--upstream') options.upstream = argv[++i] || '';
    else if (argv[i] === '--watch') options.watch = true;
    else if (argv[i] === '--no-cache') options.noCache = true;
    else if (argv[i] === '--prestart') options.prestarting = true;
    else if (!options.stateDir) options.stateDir = argv[i];
    else throw new Error(`unexpected argument ${argv[i]}`);
  }
  if (!options.stateDir || !options.homeHost || !options.otherHost) {
    throw new Error('usage: engine-host.js STATE_DIR [--home-host HOST] [--other-host HOST] [--serve DIR [--watch] | --upstream URL] [--no-cache] [--prestart]');
  }
  if (options.serve && options.upstream) throw new Error('--serve and --upstream exclude each other');
  if (options.serve && !fs.statSync(options.serve, {throwIfNoEntry: false})?.isDirectory()) {
    throw new Error(`--serve: ${options.serve} is not a folder`);
  }
  if (options.upstream && !URL.canParse(options.upstream)) throw new Error(`--upstream ${options.upstream}: invalid URL`);
  options.stateDir = path.resolve(options.stateDir);
  fs.mkdirSync(options.stateDir, {recursive: true});
  const host = new Host(options);
  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    log('stopping');
    host.stop().finally(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.on('SIGHUP', stop);
  process.on('uncaughtException', (e) => log(`uncaught: ${e.stack}`));
  process.on('unhandledRejection', (e) => log(`unhandled: ${e && e.stack ? e.stack : e}`));
  await host.listen();
}

main().catch((e) => {
  log(e.message);
  process.exit(1);
});
