// The development server of run-app's test: serves the developer page's files over plain HTTP on
// the loopback, as a plain static server would (cacheable), and echoes WebSocket text frames on
// /ws (small frames only, as the page sends); its reload channel: the first page that talks there
// is told to reload. Prints its port, then runs until killed.
'use strict';
const fs = require('fs');
const path = require('path');
const http = require('http');
const crypto = require('crypto');

const page = path.join(__dirname, 'run_app_page');
const files = {'/': ['index.html', 'text/html; charset=utf-8'], '/page.js': ['page.js', 'text/javascript'],
  '/style.css': ['style.css', 'text/css']};

let reloaded = false;
const server = http.createServer((req, res) => {
  const file = files[req.url.split('?')[0]];
  if (!file) {
    res.writeHead(404);
    return res.end();
  }
  // As a plain static server answers: a date and no Cache-Control, so a browser may keep it.
  res.writeHead(200, {'content-type': file[1], 'last-modified': 'Mon, 01 Jan 2001 00:00:00 GMT'});
  res.end(fs.readFileSync(path.join(page, file[0])));
});
server.on('upgrade', (req, socket) => {
  if (req.url !== '/ws') return socket.end('HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\n\r\n');
  const accept = crypto.createHash('sha1').update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11')
      .digest('base64');
  socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
  socket.on('error', () => {});
  socket.on('data', (d) => {
    if ((d[0] & 0x0f) !== 1) return socket.end(); // a close or anything but text
    const key = d.subarray(2, 6);
    const text = Buffer.from(d.subarray(6, 6 + (d[1] & 0x7f)).map((b, i) => b ^ key[i % 4])).toString();
    const reply = Buffer.from(`echo ${text}`);
    socket.write(Buffer.concat([Buffer.from([0x81, reply.length]), reply]));
    // Its first page is told to reload, once, as a development server does after a rebuild.
    if (!reloaded) socket.write(Buffer.from([0x81, 6, ...Buffer.from('reload')]));
    reloaded = true;
  });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
