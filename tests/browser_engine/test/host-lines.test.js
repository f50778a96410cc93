// Tests of the lines run-app shows while the program runs (host-lines.js), from stand-in log
// lines as the browser engine writes them: one log in order, since a line's meaning may depend on
// the ones before it (a reload after a process failure is its recovery).
'use strict';
const {describe, it} = require('node:test');
const assert = require('node:assert/strict');
const {Reader, LineSplitter, hostLine} = require('../host-lines');

const long = 'x'.repeat(150);

describe('the host\'s lines on the terminal', () => {
  it('turns a session\'s log into one short line per thing the host did', () => {
    const cases = [
      ['Runtime.CreateWebViewEnvironmentWithOptionsInternal 1 0 "C:\\\\x" null', null],
      ['Engine.BrowserStarted 11056', 'browser started (pid 11056)'],
      ['WebView.Navigate "https://app.quarndel.example/?src=windows"', 'navigate https://app.quarndel.example/?src=windows'],
      ['Page.Console "ready \\u00E9t\\u00E9"', 'console: ready été'],
      [`Page.Console "${long}"`, `console: ${'x'.repeat(100)}… (150 chars)`],
      ['WebMessageArgs.TryGetWebMessageAsString', null],
      ['WebView.PostWebMessageAsString "{\\"id\\":1,\\"method\\":\\"app.hello\\",\\"params\\":[2,\\"a\\"]}"',
        'call #1 app.hello(2,"a"), echoed'],
      ['WebView.ExecuteScript "window._rpc[1].resolve(null); window._rpc[1] = undefined"', 'reply #1: resolve null'],
      ['WebView.PostWebMessageAsString "hello from the page"', 'echo "hello from the page"'],
      ['WebView.PostWebMessageAsString "{\\"no\\":\\"call\\"}"', 'echo "{\\"no\\":\\"call\\"}"'],
      ['WebView.ExecuteScript "document.title"', 'script document.title'],
      ['PermissionArgs.get_Uri', null],
      ['PermissionArgs.put_State 1', 'permission asked: allowed by the program, no prompt'],
      ['Engine.Prompt 6 "https://other.quarndel.example"',
        'permission asked: clipboard-read for https://other.quarndel.example, left to the prompt'],
      ['Engine.PromptAnswered deny', 'the prompt answered: deny'],
      ['StandIn.WebMessageNotSent "late"', 'message not sent, the page navigated first: "late"'],
      ['Rule.WrongThread WebView.Navigate', 'the program broke a runtime rule: WrongThread WebView.Navigate'],
      ['Rule.ScriptNotReady 1', 'the program broke a runtime rule: ScriptNotReady 1'],
      ['StandIn.AddScriptCompleted 0x00000000 "1"', null],
      ['Engine.NavigationCompleted 1 0 "https://app.quarndel.example/?src=windows"',
        'navigation completed: https://app.quarndel.example/?src=windows'],
      ['Engine.NavigationCompleted 0 12 "https://127.0.0.1:9/"',
        'navigation failed: https://127.0.0.1:9/ (web error 12: cannot connect)'],
      ['Engine.NavigationCompleted 0 0 "https://app.quarndel.example/"',
        'navigation failed: https://app.quarndel.example/ (an HTTP error status)'],
      ['Engine.FirstPaint 1920x1061', 'first frame painted in the window (1920x1061)'],
      ['WebView.Reload', 'reload'],
      ['Engine.ProcessFailed 1', 'process failed: the page\'s renderer exited'],
      ['WebView.Reload', 'recovery: the page is reloaded'],
      ['WebView.Reload', 'reload'], // F5 afterwards: the recovery is over
      ['WebView.Reload', 'reload'],
      ['Engine.BrowserExited', null],
      ['Engine.ProcessFailed 0', 'process failed: the browser process exited'],
      ['Controller.Close', null],
      ['Runtime.CreateWebViewEnvironmentWithOptionsInternal 1 0 "C:\\\\x" null', 'recovery: a new browser control is started'],
      ['WebView.Reload', 'reload'],
      ['Page.Console "unterminated', 'console: "unterminated'],
      ['Page.Console.info "boot {a: 1, b: \\"x\\"}"', 'console info: boot {a: 1, b: "x"}'],
      ['Page.Console.debug "tick"', 'console debug: tick'],
      ['Page.Console.warn "slow"', '! console warn: slow'],
      ['Page.Console.error "bad" "" "https://other.quarndel.example"',
        '! console error: bad (from https://other.quarndel.example)'],
      ['Page.Console.warn "slow" "app.js:12:5" "https://other.quarndel.example"',
        '! console warn: slow (app.js:12:5, from https://other.quarndel.example)'],
      ['Page.Console "  in a group" "app.js:3:1"', 'console:   in a group (app.js:3:1)'],
      ['Page.Console "trace here\\n    at f (app.js:2:3)\\n    at app.js:9:1" "app.js:2:3"',
        'console: trace here (app.js:2:3)\n    at f (app.js:2:3)\n    at app.js:9:1'],
      ['Page.Console "\\u001B[2Jred\\u0000" ""', 'console: \\x1b[2Jred\\x00'],
      [`Page.Console "${'z'.repeat(8192)}… (10485760 chars)" "app.js:1:1"`,
        `console: ${'z'.repeat(100)}… (10485760 chars) (app.js:1:1)`],
      ['Page.Console "short… (10485760 chars)" ""', 'console: short… (10485760 chars)'],
      ['Page.Dropped 1200', '! 1200 of the page\'s lines dropped: it wrote more than the engine host passes on'],
      [`Page.Console.error "${long}"`, `! console error: ${'x'.repeat(100)}… (150 chars)`],
      ['Page.Error "TypeError: x is undefined\\n    at f (https://app.quarndel.example/a.js:3:9)\\n    at g (https://app.quarndel.example/a.js:7:1)"',
        '! uncaught error: TypeError: x is undefined\n    at f (https://app.quarndel.example/a.js:3:9)\n    at g (https://app.quarndel.example/a.js:7:1)'],
      ['Page.Rejection "\\"no\\"" "" "https://other.quarndel.example"', '! unhandled rejection: "no" (from https://other.quarndel.example)'],
      ['Page.Rejection "{code: 42}" "app.js:7:9"', '! unhandled rejection: {code: 42} (app.js:7:9)'],
      ['Page.Rejection "Error: first\\nsecond\\n    at f (app.js:8:16)\\n    … 7 more" "app.js:8:16"',
        '! unhandled rejection: Error: first second (app.js:8:16)\n    at f (app.js:8:16)\n    … 7 more'],
      ['Page.Error "SyntaxError: Unexpected token \';\'" "bad.js:1:9"', '! uncaught error: SyntaxError: Unexpected token \';\' (bad.js:1:9)'],
      ['Page.LoadFailed script 404 "" "https://app.quarndel.example/missing.js"',
        '! load failed: script https://app.quarndel.example/missing.js (HTTP 404)'],
      ['Page.LoadFailed fetch 0 "net::ERR_CONNECTION_REFUSED" "http://127.0.0.1:9/x" "https://other.quarndel.example"',
        '! load failed: fetch http://127.0.0.1:9/x (net::ERR_CONNECTION_REFUSED) (from https://other.quarndel.example)'],
      ['Page.LoadFailed image 404', null],
      ['Engine.BrowserKey reload', 'browser key: reload'],
      ['Engine.BrowserKey zoom 110', 'browser key: zoom to 110 %'],
      ['Engine.BrowserKey back', 'browser key: back'],
      ['Engine.BrowserKey find not-shown', 'browser key: find (a headless browser has no find bar to show)'],
      ['Engine.BrowserKey devtools off', 'browser key: developer tools (off in the program: nothing opens)'],
      ['', null],
    ];
    const reader = new Reader();
    for (const [log, expected] of cases) assert.equal(reader.line(log), expected, log);
  });

  it('picks the engine host\'s failed forwards and reloads after a save out of its log', () => {
    assert.equal(hostLine('2026-12-17T16:20:00.000Z upstream http://127.0.0.1:5173 failed for GET /: ECONNREFUSED'),
        'upstream http://127.0.0.1:5173 failed for GET /: ECONNREFUSED');
    assert.equal(hostLine('2026-12-17T16:20:00.000Z browser 42 started'), null);
    assert.equal(hostLine('2026-12-17T16:20:00.000Z saved css/site.css (and 1 more): stylesheets swapped'),
        'saved css/site.css (and 1 more): stylesheets swapped');
    assert.equal(hostLine('2026-12-17T16:20:01.000Z upstream http://127.0.0.1:5173 up again'),
        'upstream http://127.0.0.1:5173 up again');
    assert.equal(hostLine('2026-12-17T16:20:02.000Z served folder /home/dev/dist is gone: its saves wait until it is back'),
        'served folder /home/dev/dist is gone: its saves wait until it is back');
  });

  it('cuts a text longer than 100 characters only, saying its length', () => {
    const cases = [
      [99, `console: ${'x'.repeat(99)}`],
      [100, `console: ${'x'.repeat(100)}`],
      [101, `console: ${'x'.repeat(100)}… (101 chars)`],
    ];
    for (const [length, expected] of cases) {
      assert.equal(new Reader().line(`Page.Console "${'x'.repeat(length)}" ""`), expected, `${length} characters`);
    }
  });

  // Whatever the page writes and however the log's bytes come in, each line is read on its own, in
  // order, in bounded memory, and none stops the reader.
  it('reads a log of any lines in reads of any size', () => {
    const mb = 1024 * 1024;
    const quoted = (text) => JSON.stringify(text).replace(/[^\x20-\x7e]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
    const bytes = (...parts) => Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : p)));
    const escapes = `Page.Console "${'\\u00e9'.repeat(174763)}"`; // its head ends in "\u"
    const cases = [
      {name: 'a console line of 10 MB', log: `Page.Console ${quoted('z'.repeat(10 * mb))} "app.js:1:1"\nWebView.Reload\n`,
        lines: [`console: ${'z'.repeat(100)}… (a log line of ${10 * mb + 28} bytes)`, 'reload']},
      {name: 'a log line longer than the reader keeps: its head, with the whole length',
        log: `WebView.PostWebMessageAsString ${quoted('y'.repeat(3 * mb))}\nWebView.Reload\n`,
        lines: [`echo "${'y'.repeat(99)}… (a log line of ${3 * mb + 33} bytes)`, 'reload']},
      {name: 'the head of an over-long line cut inside an escape', log: `${escapes}\n`,
        lines: [`console: ${'é'.repeat(100)}… (a log line of ${escapes.length} bytes)`]},
      {name: 'backslashes and quotes in every arrangement',
        log: [`Page.Console "${'\\\\'.repeat(mb)}"`, 'Page.Console "\\"" "\\\\" "\\\\\\""', `Page.Console ${'"'.repeat(9)}`,
          `Page.Error "${'\\"'.repeat(mb / 2)}`, ''].join('\n'),
        lines: [`console: ${'\\'.repeat(100)}… (a log line of ${2 * mb + 15} bytes)`, 'console: " (\\, from \\")',
          `console: ${'"'.repeat(9)}`, `! uncaught error: ${'"'.repeat(100)}… (a log line of ${mb + 12} bytes)`]},
      {name: 'bytes that are no UTF-8, NUL and control characters',
        log: bytes('Page.Console "a\\u0000\\u0007\\u009b" ""\n', Buffer.from([0xff, 0xfe, 0x00, 0xc3, 0x0a]), 'Page.Console.warn \x00\x1b[0m\n'),
        lines: ['console: a\\x00\\x07\\x9b', null, '! console warn: \\x00\\x1b[0m']},
      {name: 'an unterminated last line waits for its end',
        log: 'Engine.BrowserStarted 7\nEngine.BrowserStarted 8', lines: ['browser started (pid 7)']},
      {name: 'a flood of lines, each kept in order',
        log: Array.from({length: 100000}, (_, i) => `Page.Console "n${i}" ""\n`).join(''),
        lines: Array.from({length: 100000}, (_, i) => `console: n${i}`)},
    ];
    for (const {name, log, lines} of cases) {
      const whole = Buffer.isBuffer(log) ? log : Buffer.from(log, 'latin1');
      // In one read, then in reads of 1, 2, 3 and 4093 bytes (a UTF-8 sequence, a line's end and an
      // escape split between reads); the tiny ones only for the small logs.
      for (const step of [whole.length, 4093, 3, 2, 1].filter((n) => n >= whole.length || whole.length < 4096 || n > 1000)) {
        const reader = new Reader();
        const splitter = new LineSplitter();
        const got = [];
        for (let at = 0; at < whole.length; at += step) {
          for (const l of splitter.push(whole.subarray(at, at + step))) got.push(reader.line(l.text, l.bytes));
        }
        assert.deepEqual(got, lines, `${name}, in reads of ${step} bytes`);
      }
    }
  });
});
