// The developer page's script: calls the host, tries a path out of its folder, opens a WebSocket
// to its own origin (the development server's, under --upstream) and reads the clipboard. Then
// what a developer must see on the terminal: a line at each console level with an object, an
// uncaught error, an unhandled rejection and two more missing files (a script, a fetch; the page
// has a missing image). `window.kept` stays until the page is loaded again.
'use strict';
const say = (text) => console.log('page: ' + text);
say(`script loaded from ${location.origin} query=${location.search}`);
window._rpc = {};
window.chrome.webview.addEventListener('message', (e) => say(`echo ${e.data}`));
new Promise((resolve) => {
  window._rpc[7] = {resolve};
  window.external.invoke(JSON.stringify({id: 7, method: 'page.hello', params: []}));
}).then((value) => say(`call answered ${value}`));
fetch('/..%2fsecret.txt').then((r) => say(`path out ${r.status}`), (e) => say(`path out failed ${e.message}`));
const socket = new WebSocket(`wss://${location.host}/ws`);
socket.onopen = () => socket.send('hello');
// A development server's reload channel: it tells the page to load again.
socket.onmessage = (e) => {
  if (e.data !== 'reload') return say(`websocket ${e.data}`);
  say('the development server asks for a reload');
  location.reload();
};
const loads = Number(sessionStorage.getItem('loads') || 0) + 1;
sessionStorage.setItem('loads', String(loads));
say(`load ${loads}`);
socket.onerror = () => say('websocket failed');
navigator.clipboard.readText().then(() => say('clipboard allowed'), (e) => say(`clipboard refused ${e.name}`));
window.kept = window.kept || Math.random();
for (const level of ['debug', 'info', 'warn', 'error']) console[level](`page: level ${level}`, {a: 1, b: 'x'});
const missing = document.createElement('script');
missing.src = 'missing.js';
document.head.append(missing);
fetch('missing.json').then((r) => say(`missing.json ${r.status}`));
Promise.reject(new Error('page: rejected on purpose'));
setTimeout(function throwOnPurpose() { throw new TypeError('page: thrown on purpose'); });
