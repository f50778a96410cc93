#!/usr/bin/env node
// A launcher for run.js's tests, in place of a program: a DevTools door, on the port that
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS names, to a page at the home address (QP_DOOR_HOME) that
// answers every command (an evaluation with true) except Page.captureScreenshot, which never
// comes back: a window that never paints. Writes its pid to QP_DOOR_PID; ends by itself after two
// minutes.
'use strict';

const fs = require('fs');
const http = require('http');
const crypto = require('crypto');

const port = Number(/--remote-debugging-port=(\d+)/.exec(process.env.WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS)[1]);
const ws = (kind, id) => `ws://127.0.0.1:${port}/devtools/${kind}/${id}`;
const page = {id: 'page', type: 'page', url: process.env.QP_DOOR_HOME, webSocketDebuggerUrl: ws('page', 'page')};
let browsers = 0;
const server = http.createServer((req, res) => {
  res.setHeader('Content-Type', 'application/json');
  const path = req.url.replace(/\?.*/, '');
  if (path === '/json/list' || path === '/json') res.end(JSON.stringify([page]));
  else if (path === '/json/version') res.end(JSON.stringify({webSocketDebuggerUrl: ws('browser', ++browsers)}));
  else if (path === '/json/protocol') res.end(JSON.stringify(require('chrome-remote-interface/lib/protocol.json')));
  else { res.statusCode = 404; res.end('{}'); }
});

// WebSocket text frames: the client's come masked, the server's go plain.
function frame(text) {
  const body = Buffer.from(text);
  const head = body.length < 126 ? Buffer.from([0x81, body.length])
    : body.length < 65536 ? Buffer.from([0x81, 126, body.length >> 8, body.length & 255])
      : Buffer.concat([Buffer.from([0x81, 127]), Buffer.from(new BigUint64Array([BigInt(body.length)]).buffer).reverse()]);
  return Buffer.concat([head, body]);
}
function answer(socket, message) {
  const {id, method} = JSON.parse(message);
  if (method === 'Page.captureScreenshot') return;
  socket.write(frame(JSON.stringify({id, result: method === 'Runtime.evaluate' ? {result: {type: 'boolean', value: true}} : {}})));
}
server.on('upgrade', (req, socket) => {
  const accept = crypto.createHash('sha1').update(`${req.headers['sec-websocket-key']}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64');
  socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
  let pending = Buffer.alloc(0);
  socket.on('data', (data) => {
    pending = Buffer.concat([pending, data]);
    for (;;) {
      if (pending.length < 2) return;
      let length = pending[1] & 127;
      let at = 2;
      if (length === 126) { length = pending.readUInt16BE(2); at = 4; } else if (length === 127) { length = Number(pending.readBigUInt64BE(2)); at = 10; }
      if (pending.length < at + 4 + length) return;
      const mask = pending.subarray(at, at + 4);
      const body = Buffer.from(pending.subarray(at + 4, at + 4 + length)).map((b, i) => b ^ mask[i % 4]);
      const opcode = pending[0] & 15;
      pending = pending.subarray(at + 4 + length);
      if (opcode === 8) return socket.end();
      if (opcode === 1) answer(socket, body.toString());
    }
  });
  socket.on('error', () => {});
});
server.listen(port, '127.0.0.1');
if (process.env.QP_DOOR_PID) fs.writeFileSync(process.env.QP_DOOR_PID, String(process.pid));
setTimeout(() => process.exit(0), 120000);
