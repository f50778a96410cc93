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
const MAX_INDENT = 8; // levels of console groups shown
const MAX_LOG_LINE = 1024 * 1024; // bytes of a log line kept; the rest is skipped, its length said
// The end of a text the engine host cut before sending it: its whole length.
const UPSTREAM_CUT = /… \((\d+) chars\)$/;
const STACK_LINE = /^\s*(at |… \d+ more)/;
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

// The JSON-quoted texts of a log line's rest ("a" "b"), or null when it is not only those. Scanned
// by hand: a pattern with a repeated group overflows the stack on a text of a few megabytes.
function quotedFields(rest) {
  const fields = [];
  let i = 0;
  for (;;) {
    while (rest[i] === ' ') i++;
    if (i >= rest.length) return fields.length ? fields : null;
    if (rest[i] !== '"') return null;
    let end = i + 1;
    for (;;) {
      end = rest.indexOf('"', end);
      if (end < 0) return null;
      let slashes = 0;
      while (rest[end - 1 - slashes] === '\\') slashes++;
      if (slashes % 2 === 0) break;
      end++;
    }
    fields.push(unquote(rest.slice(i, end + 1)));
    i = end + 1;
  }
}

// " (SOURCE, from ORIGIN)" for a page's line: where it was written, and the frame's origin when it
// is not the top document's.
function whence(source, origin) {
  const parts = [source && cut(source), origin && `from ${cut(origin)}`].filter(Boolean);
  return parts.length ? ` (${parts.join(', ')})` : '';
}

// A text for one terminal line: white space flattened (the indent of a console group kept), control
// characters shown as escapes (a page's text must not steer the terminal), cut to MAX_TEXT
// characters with its length when cut. A text the engine host already cut ends with its whole
// length, which is the one said.
function cut(text, whole = '') {
  const indent = /^ */.exec(text)[0].slice(0, 2 * MAX_INDENT);
  let flat = text.slice(indent.length).replace(/\s+/g, ' ')
      .replace(/[\u0000-\u001f\u007f-\u009f]/g, (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`);
  let length = whole;
  const upstream = UPSTREAM_CUT.exec(flat);
  if (upstream) {
    flat = flat.slice(0, upstream.index);
    length ||= `${upstream[1]} chars`;
  }
  if (flat.length <= MAX_TEXT && !length) return indent + flat;
  return `${indent}${flat.slice(0, MAX_TEXT)}… (${length || `${text.length} chars`})`;
}

// The log writes texts JSON-quoted (\uXXXX for anything outside printable ASCII). `head`: the text
// is the head of a log line too long to keep, read as far as it goes.
function unquote(quoted, head = false) {
  try { return JSON.parse(quoted); } catch (e) { /* not whole */ }
  if (!head || quoted[0] !== '"') return quoted;
  try { return JSON.parse(`${withoutPartEscape(quoted)}"`); } catch (e) { return quoted; }
}

// A quoted text's head without the escape its cut left unfinished ("\\", "\\u00").
function withoutPartEscape(text) {
  const escaped = (at) => {
    let slashes = 0;
    while (text[at - 1 - slashes] === '\\') slashes++;
    return slashes % 2 === 1;
  };
  if (escaped(text.length)) return text.slice(0, -1);
  const u = /\\u[0-9a-fA-F]{0,3}$/.exec(text.slice(-6));
  return u && !escaped(text.length - u[0].length) ? text.slice(0, -u[0].length) : text;
}

// A page's text as terminal lines: its message (whole, on one line) and the lines of the stack that
// follows it ("at ...", "… N more"), each indented under it.
function pageLines(first, text, suffix, whole = '') {
  const lines = text.split('\n');
  let n = lines.findIndex((l, k) => k > 0 && STACK_LINE.test(l));
  if (n < 0) n = lines.length;
  const stack = lines.slice(n).map((l) => `    ${cut(l.trim())}`);
  return [`${first}${cut(lines.slice(0, n).join('\n'), whole)}${suffix}`, ...stack].join('\n');
}

// Turns the stand-in's log lines into terminal lines; keeps what it needs between lines.
class Reader {
  constructor() {
    this.whole = '';
    this.environments = 0;
    this.failed = false; // a process failure seen, its recovery not yet
  }

  // A log line's main text cut, with the whole line's length when only its head was kept.
  cut(text) {
    return cut(text, this.whole);
  }

  unquote(quoted) {
    return unquote(quoted, !!this.whole);
  }

  // A page line's texts: its message, where it was written and the frame's origin (or '').
  fields(rest) {
    const [text = '', source = '', origin = ''] = quotedFields(rest) || [this.unquote(rest)];
    return [String(text), String(source), String(origin)];
  }

  // The terminal line for one log line, or null. `bytes`: the log line's whole length when only its
  // head is given (a line too long to keep).
  line(text, bytes = 0) {
    this.whole = bytes ? `a log line of ${bytes} bytes` : '';
    const m = /^(\S+)(?: ([^]*))?$/.exec(text);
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
      case 'WebView.Navigate': return `navigate ${this.cut(this.unquote(rest))}`;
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
        const message = this.unquote(rest);
        let call = null;
        try { call = JSON.parse(message); } catch (e) { /* plain text */ }
        if (call && typeof call === 'object' && 'id' in call && typeof call.method === 'string') {
          return `call #${call.id} ${call.method}(${this.cut(JSON.stringify(call.params ?? []).slice(1, -1))}), echoed`;
        }
        return `echo ${this.cut(JSON.stringify(message))}`;
      }
      case 'WebView.ExecuteScript': {
        const script = this.unquote(rest);
        const reply = script.match(/^window\._rpc\[(\d+)\]\.(resolve|reject)\((.*?)\);/);
        if (reply) return `reply #${reply[1]}: ${reply[2]} ${this.cut(reply[3])}`;
        return `script ${this.cut(script)}`;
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
        const [text, source, origin] = this.fields(rest);
        const mark = level === 'warn' || level === 'error' ? '! ' : '';
        return pageLines(`${mark}console${level ? ' ' + level : ''}: `, text, whence(source, origin), this.whole);
      }
      case 'Page.Error': case 'Page.Rejection': {
        const [text, source, origin] = this.fields(rest);
        const what = name === 'Page.Error' ? 'uncaught error' : 'unhandled rejection';
        return pageLines(`! ${what}: `, text, whence(source, origin), this.whole);
      }
      case 'Page.Dropped':
        return `! ${rest} of the page's lines dropped: it wrote more than the engine host passes on`;
      case 'Page.LoadFailed': {
        const l = rest.match(/^(\S+) (\d+) (.*)$/);
        const fields = l && quotedFields(l[3]);
        if (!fields || fields.length < 2) return null;
        const [error, url, origin] = fields;
        return `! load failed: ${l[1]} ${cut(url)} (${l[2] !== '0' ? `HTTP ${l[2]}` : cut(error)})${whence('', origin)}`;
      }
      case 'Engine.BrowserKey': return `browser key: ${BROWSER_KEYS[rest] || rest.replace(/^zoom (\d+)$/, 'zoom to $1 %')}`;
      case 'Engine.DevToolsOpened': return 'developer tools asked for';
      case 'StandIn.WebMessageNotSent':
        return `message not sent, the page navigated first: ${this.cut(JSON.stringify(this.unquote(rest)))}`;
      default:
        // A rule of the runtime the program broke: what a real runtime refuses or does otherwise.
        if (name.startsWith('Rule.')) return `the program broke a runtime rule: ${name.slice(5)} ${cut(rest)}`.trim();
        return null;
    }
  }
}

// Splits a file's bytes into lines as they come, in reads of any size: a line split across reads is
// whole once its end comes, an unterminated last line waits for it, and of a line longer than
// MAX_LOG_LINE only the head is kept (with the line's whole length), so no line of any size holds
// more memory than that. Bytes are UTF-8; invalid ones read as U+FFFD.
class LineSplitter {
  constructor(limit = MAX_LOG_LINE) {
    this.limit = limit;
    this.parts = [];
    this.kept = 0;
    this.bytes = 0; // of the line so far, kept or not
  }

  // The whole lines that `chunk` ends, as {text, bytes}; `bytes` is 0 for a line kept whole.
  push(chunk) {
    const lines = [];
    let start = 0;
    for (let nl = chunk.indexOf(10); nl >= 0; nl = chunk.indexOf(10, start)) {
      this.add(chunk.subarray(start, nl));
      const cutAt = this.bytes > this.limit ? this.bytes : 0;
      lines.push({text: Buffer.concat(this.parts).toString('utf8').replace(/\r$/, ''), bytes: cutAt});
      [this.parts, this.kept, this.bytes] = [[], 0, 0];
      start = nl + 1;
    }
    this.add(chunk.subarray(start));
    return lines;
  }

  add(bytes) {
    this.bytes += bytes.length;
    const room = this.limit - this.kept;
    if (room <= 0 || bytes.length === 0) return;
    const part = Buffer.from(bytes.subarray(0, room)); // a copy: the read buffer is reused
    this.parts.push(part);
    this.kept += part.length;
  }
}

// The engine host's line for a forward (home-origin.js) or the served folder (folder-watch.js),
// or null.
function hostLine(text) {
  const m = text.match(/^\S+ ((upstream \S+ (failed for|up again)|saved|served folder)\b.*)$/);
  return m ? cut(m[1]) : null;
}

// Calls onLine(text, bytes) with each new whole line of a file (LineSplitter's), from its start, as
// the file grows; read in steps of READ_STEP bytes, so that a file grown by a lot at once is read
// without holding all of it.
const READ_STEP = 1024 * 1024;
function follow(file, onLine) {
  let offset = 0;
  let lines = new LineSplitter();
  const buf = Buffer.alloc(READ_STEP);
  const read = () => {
    let fd;
    try { fd = fs.openSync(file, 'r'); } catch (e) { return; }
    try {
      const size = fs.fstatSync(fd).size;
      if (size < offset) [offset, lines] = [0, new LineSplitter()]; // written anew
      while (offset < size) {
        const n = fs.readSync(fd, buf, 0, Math.min(buf.length, size - offset), offset);
        if (n <= 0) break;
        offset += n;
        for (const l of lines.push(buf.subarray(0, n))) onLine(l.text, l.bytes);
      }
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
  // The reader must outlive any line: one it can't read is said and passed over.
  const show = (line) => {
    try { print(line()); } catch (e) { print(`! a log line not shown: ${cut(String(e && e.message))}`); }
  };
  follow(standIn, (l, bytes) => show(() => reader.line(l, bytes)));
  if (engineHost) {
    // Only what comes after the start: the host's log is kept across runs.
    const start = fs.statSync(engineHost, {throwIfNoEntry: false})?.size || 0;
    let skipped = 0;
    follow(engineHost, (l, bytes) => {
      skipped += (bytes || Buffer.byteLength(l)) + 1;
      if (skipped > start) show(() => hostLine(l));
    });
  }
}

module.exports = {Reader, LineSplitter, hostLine, cut};
