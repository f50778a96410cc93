// The developer page's script: calls the host, tries a path out of its folder, opens a WebSocket
// to its own origin (the development server's, under --upstream) and reads the clipboard.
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
socket.onmessage = (e) => { say(`websocket ${e.data}`); socket.close(); };
socket.onerror = () => say('websocket failed');
navigator.clipboard.readText().then(() => say('clipboard allowed'), (e) => say(`clipboard refused ${e.name}`));
