#!/usr/bin/env node
// What the program does with the page, one short line each, read from the stand-in's log (as the
// tests read it) while run-app runs: the page's calls and their replies, echoes, permissions and
// their decisions, navigations and their results, process failures and the recovery, the page's
// console lines with their level, its uncaught errors and rejections and its failed loads (a "!"
// in the margin for what went wrong), the browser's own keys. Also the engine host's failed
// forwards to a development server and its reloads after a save. Long texts are cut, with their
// length.
//
//   node host-lines.js STAND_IN_LOG [ENGINE_HOST_LOG]   follows both until killed
'use strict';

const fs = require('fs');
const path = require('path');

const MAX_TEXT = 100;
const PERMISSIONS = {1: 'microphone', 2: 'camera', 3: 'geolocation', 4: 'notifications', 6: 'clipboard-read'};
const PROCESSES = {0: 'the browser process exited', 1: 'the page\'s renderer exited', 2: 'the page\'s renderer is unresponsive',
  3: 'a frame\'s renderer exited', 4: 'a utility process exited', 5: 'a sandbox helper exited', 6: 'the GPU process exited',
  7: 'a PPAPI plugin exited', 8: 'a PPAPI broker exited', 9: 'an unknown process exited'};
const WEB_ERRORS = {1: 'certificate name', 2: 'certificate date', 3: 'client certificate', 4: 'certificate revoked',
  5: 'certificate', 6: 'server unreachable', 7: 'timeout', 8: 'bad HTTP response', 9: 'connection aborted',
  10: 'connection reset', 11: 'disconnected', 12: 'cannot connect', 13: 'host name not resolved', 14: 'cancelled',
  15: 'redirect failed', 16: 'unexpected error', 17: 'valid authentication needed', 18: 'proxy authentication needed'};

const BROWSER_KEYS = {'reload': 'reload', 'back': 'back', 'forward': 'forward',
  'find not-shown': 'find (a headless browser has no find bar to show)',
  'print not-shown': 'print (a headless browser has no print dialog to show)',
  'devtools off': 'developer tools (off in the program: nothing opens)',
  'devtools inspector': 'developer tools (off in the program): DevTools for the page in a window of its own (--inspect)'};

// The JSON-quoted texts of a log line's rest ("a" "b"), or null when it is not only those.
function quotedFields(rest) {
  const fields = [];
  const re = /\s*("(?:[^"\\]|\\.)*")/y;
  let end = 0;
  for (let m = re.exec(rest); m; m = re.exec(rest)) {
    fields.push(unquote(m[1]));
    end = re.lastIndex;
  }
  return fields.length && rest.slice(end).trim() === '' ? fields : null;
}

// " (from ORIGIN)" for a frame's line when its origin is not the top document's.
function from(origin) {
  return origin ? ` (from ${cut(origin)})` : '';
}

// A text cut to MAX_TEXT characters, with its length when cut.
function cut(text) {
  const flat = text.replace(/\s+/g, ' ');
  return flat.length <= MAX_TEXT ? flat : `${flat.slice(0, MAX_TEXT)}… (${text.length} chars)`;
}

// The log writes texts JSON-quoted (\uXXXX for anything outside printable ASCII).
function unquote(quoted) {
  try { return JSON.parse(quoted); } catch (e) { return quoted; }
}

// Turns the stand-in's log lines into terminal lines; keeps what it needs between lines.
class Reader {
  constructor() {
    this.environments = 0;
    this.failed = false; // a process failure seen, its recovery not yet
  }

  // The terminal line for one log line, or null.
  line(text) {
    const m = text.match(/^(\S+)(?: (.*))?$/);
    if (!m) return null;
    const [, name, rest = ''] = m;
    switch (name) {
      case 'Runtime.CreateWebViewEnvironmentWithOptionsInternal':
        this.environments += 1;
        if (this.environments === 1) return null;
        this.failed = false;
        return 'recovery: a new browser control is started';
      case 'Engine.BrowserStarted': return `browser started (pid ${rest})`;
      case 'Engine.ConnectFailed': return `the engine host can't be reached (${rest})`;
      case 'Engine.StartFailed': return `the browser did not start: ${cut(unquote(rest))}`;
      case 'Engine.FirstPaint': return `first frame painted in the window (${rest})`;
      case 'WebView.Navigate': return `navigate ${cut(unquote(rest))}`;
      case 'WebView.Reload':
        if (!this.failed) return 'reload';
        this.failed = false;
        return 'recovery: the page is reloaded';
      case 'Engine.NavigationCompleted': {
        const n = rest.match(/^([01]) (\d+) (.*)$/);
        if (!n) return null;
        const url = cut(unquote(n[3]));
        if (n[1] === '1') return `navigation completed: ${url}`;
        if (n[2] === '0') return `navigation failed: ${url} (an HTTP error status)`;
        return `navigation failed: ${url} (web error ${n[2]}${WEB_ERRORS[n[2]] ? ': ' + WEB_ERRORS[n[2]] : ''})`;
      }
      case 'WebView.PostWebMessageAsString': case 'WebView.PostWebMessageAsJson': {
        const message = unquote(rest);
        let call = null;
        try { call = JSON.parse(message); } catch (e) { /* plain text */ }
        if (call && typeof call === 'object' && 'id' in call && typeof call.method === 'string') {
          return `call #${call.id} ${call.method}(${cut(JSON.stringify(call.params ?? []).slice(1, -1))}), echoed`;
        }
        return `echo ${cut(JSON.stringify(message))}`;
      }
      case 'WebView.ExecuteScript': {
        const script = unquote(rest);
        const reply = script.match(/^window\._rpc\[(\d+)\]\.(resolve|reject)\((.*?)\);/);
        if (reply) return `reply #${reply[1]}: ${reply[2]} ${cut(reply[3])}`;
        return `script ${cut(script)}`;
      }
      case 'PermissionArgs.put_State':
        return `permission asked: ${{1: 'allowed', 2: 'denied'}[rest] || `state ${rest}`} by the program, no prompt`;
      case 'Engine.Prompt': {
        const p = rest.match(/^(\d+) (.*)$/);
        if (!p) return null;
        return `permission asked: ${PERMISSIONS[p[1]] || `kind ${p[1]}`} for ${cut(unquote(p[2]))}, left to the prompt`;
      }
      case 'Engine.PromptAnswered': return `the prompt answered: ${rest}`;
      case 'Engine.ProcessFailed':
        this.failed = true;
        return `process failed: ${PROCESSES[rest] || `kind ${rest}`}`;
      case 'Engine.BrowserExited': return null; // its ProcessFailed line follows
      case 'Page.Console': case 'Page.Console.info': case 'Page.Console.debug':
      case 'Page.Console.warn': case 'Page.Console.error': {
        const level = name.slice(13);
        const [text, origin] = quotedFields(rest) || [unquote(rest)];
        const mark = level === 'warn' || level === 'error' ? '! ' : '';
        return `${mark}console${level ? ' ' + level : ''}: ${cut(text)}${from(origin)}`;
      }
      case 'Page.Error': case 'Page.Rejection': {
        const [text, origin] = quotedFields(rest) || [unquote(rest)];
        const [message, ...stack] = text.split('\n');
        const what = name === 'Page.Error' ? 'uncaught error' : 'unhandled rejection';
        return [`! ${what}: ${cut(message)}${from(origin)}`, ...stack.map((l) => `    ${cut(l.trim())}`)].join('\n');
      }
      case 'Page.LoadFailed': {
        const l = rest.match(/^(\S+) (\d+) (.*)$/);
        const fields = l && quotedFields(l[3]);
        if (!fields || fields.length < 2) return null;
        const [error, url, origin] = fields;
        return `! load failed: ${l[1]} ${cut(url)} (${l[2] !== '0' ? `HTTP ${l[2]}` : cut(error)})${from(origin)}`;
      }
      case 'Engine.BrowserKey': return `browser key: ${BROWSER_KEYS[rest] || rest.replace(/^zoom (\d+)$/, 'zoom to $1 %')}`;
      case 'Engine.DevToolsOpened': return 'developer tools asked for';
      case 'StandIn.WebMessageNotSent':
        return `message not sent, the page navigated first: ${cut(JSON.stringify(unquote(rest)))}`;
      default:
        // A rule of the runtime the program broke: what a real runtime refuses or does otherwise.
        if (name.startsWith('Rule.')) return `the program broke a runtime rule: ${name.slice(5)} ${cut(rest)}`.trim();
        return null;
    }
  }
}

// The engine host's line for a forward (home-origin.js) or the served folder (folder-watch.js),
// or null.
function hostLine(text) {
  const m = text.match(/^\S+ ((upstream \S+ (failed for|up again)|saved|served folder)\b.*)$/);
  return m ? cut(m[1]) : null;
}

// Calls onLine with each new whole line of a file, from its start, as the file grows.
function follow(file, onLine) {
  let offset = 0;
  let rest = '';
  const read = () => {
    let fd;
    try { fd = fs.openSync(file, 'r'); } catch (e) { return; }
    try {
      const size = fs.fstatSync(fd).size;
      if (size < offset) [offset, rest] = [0, '']; // written anew
      if (size === offset) return;
      const buf = Buffer.alloc(size - offset);
      fs.readSync(fd, buf, 0, buf.length, offset);
      offset = size;
      const lines = (rest + buf.toString('utf8')).split('\n');
      rest = lines.pop();
      lines.forEach((l) => onLine(l.replace(/\r$/, '')));
    } finally {
      fs.closeSync(fd);
    }
  };
  // Read as soon as the folder says the file changed; the interval for what a watch misses.
  try {
    fs.watch(path.dirname(file), (_event, name) => { if (name === path.basename(file)) read(); })
        .on('error', () => {});
  } catch (e) { /* no watch: the interval alone */ }
  setInterval(read, 100);
  read();
}

if (require.main === module) {
  const [standIn, engineHost] = process.argv.slice(2);
  if (!standIn) {
    console.error('usage: host-lines.js STAND_IN_LOG [ENGINE_HOST_LOG]');
    process.exit(2);
  }
  const reader = new Reader();
  // Lines of what went wrong stand out with a "!" in the margin.
  const print = (line) => {
    if (line) process.stdout.write(line.split('\n').map((l) => (l.startsWith('! ') ? l : `  ${l}`) + '\n').join(''));
  };
  follow(standIn, (l) => print(reader.line(l)));
  if (engineHost) {
    // Only what comes after the start: the host's log is kept across runs.
    const start = fs.statSync(engineHost, {throwIfNoEntry: false})?.size || 0;
    let skipped = 0;
    follow(engineHost, (l) => {
      skipped += Buffer.byteLength(l) + 1;
      if (skipped > start) print(hostLine(l));
    });
  }
}

module.exports = {Reader, hostLine, cut};
