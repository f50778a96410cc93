// Tests of the lines run-app shows while the program runs (host-lines.js), from stand-in log
// lines as the browser engine writes them: one log in order, since a line's meaning may depend on
// the ones before it (a reload after a process failure is its recovery).
'use strict';
const {describe, it} = require('node:test');
const assert = require('node:assert/strict');
const {Reader, hostLine} = require('../host-lines');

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
      ['Engine.BrowserExited', null],
      ['Engine.ProcessFailed 0', 'process failed: the browser process exited'],
      ['Controller.Close', null],
      ['Runtime.CreateWebViewEnvironmentWithOptionsInternal 1 0 "C:\\\\x" null', 'recovery: a new browser control is started'],
      ['WebView.Reload', 'reload'],
      ['Page.Console "unterminated', 'console: "unterminated'],
      ['Page.Console.info "boot {a: 1, b: \\"x\\"}"', 'console info: boot {a: 1, b: "x"}'],
      ['Page.Console.debug "tick"', 'console debug: tick'],
      ['Page.Console.warn "slow"', '! console warn: slow'],
      ['Page.Console.error "bad" "https://other.quarndel.example"',
        '! console error: bad (from https://other.quarndel.example)'],
      [`Page.Console.error "${long}"`, `! console error: ${'x'.repeat(100)}… (150 chars)`],
      ['Page.Error "TypeError: x is undefined\\n    at f (https://app.quarndel.example/a.js:3:9)\\n    at g (https://app.quarndel.example/a.js:7:1)"',
        '! uncaught error: TypeError: x is undefined\n    at f (https://app.quarndel.example/a.js:3:9)\n    at g (https://app.quarndel.example/a.js:7:1)'],
      ['Page.Rejection "\\"no\\"" "https://other.quarndel.example"', '! unhandled rejection: "no" (from https://other.quarndel.example)'],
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
});
