// What the home origin serves when a web developer runs their own page in the host
// (tools/run-app --serve DIR or --upstream URL): the files of a folder, or a development server's
// answers forwarded, WebSocket upgrades included. The page keeps the home origin, so the program's
// own rules for that origin (the clipboard) apply to it as in production.
'use strict';

const fs = require('fs');
const path = require('path');
const http = require('http');
const https = require('https');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.htm': 'text/html; charset=utf-8', '.js': 'text/javascript',
  '.mjs': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.map': 'application/json',
  '.txt': 'text/plain; charset=utf-8', '.svg': 'image/svg+xml', '.png': 'image/png', '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg', '.gif': 'image/gif', '.webp': 'image/webp', '.ico': 'image/x-icon',
  '.wasm': 'application/wasm', '.woff': 'font/woff', '.woff2': 'font/woff2', '.ttf': 'font/ttf',
  '.webmanifest': 'application/manifest+json', '.xml': 'application/xml',
};

function plain(res, status, text) {
  res.writeHead(status, {'Content-Type': 'text/plain; charset=utf-8', 'Cache-Control': 'no-store'});
  res.end(text + '\n');
}

// The path of a request as the names of the folders and the file under DIR, or null when the path
// can't name a file there: bad percent-encoding, a NUL, an encoded or literal backslash, an
// encoded slash (it would join two names), a "." or ".." segment.
function pathSegments(rawPath) {
  const segments = rawPath.split('/').slice(1);
  const names = [];
  for (const raw of segments) {
    if (/%2f|%5c/i.test(raw)) return null;
    let name;
    try { name = decodeURIComponent(raw); } catch (e) { return null; }
    if (name.includes('\0') || name.includes('\\') || name === '.' || name === '..') return null;
    names.push(name);
  }
  return names;
}

// Serves the files of `dir` (its index.html for a folder), nothing outside it, no folder listing.
function serveFolder(dir) {
  const root = fs.realpathSync(dir);
  return (req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') return plain(res, 405, 'only GET and HEAD');
    const [rawPath, query] = splitQuery(req.url);
    const names = rawPath.startsWith('/') ? pathSegments(rawPath) : null;
    if (!names) return plain(res, 400, 'bad path');
    let file = path.join(root, ...names);
    let real;
    try {
      real = fs.realpathSync(file);
      if (real !== root && !real.startsWith(root + path.sep)) return plain(res, 404, 'not found'); // a link out
      if (fs.statSync(real).isDirectory()) {
        // A folder's own address ends in a slash, so that its page's relative links resolve in it.
        if (!rawPath.endsWith('/')) {
          res.writeHead(301, {'Location': rawPath + '/' + query, 'Cache-Control': 'no-store'});
          return res.end();
        }
        file = path.join(real, 'index.html');
        real = fs.realpathSync(file);
        if (!real.startsWith(root + path.sep)) return plain(res, 404, 'not found');
      }
      if (!fs.statSync(real).isFile()) return plain(res, 404, 'not found');
    } catch (e) {
      return plain(res, 404, 'not found');
    }
    const body = fs.readFileSync(real);
    res.writeHead(200, {'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
      'Content-Length': body.length, 'Cache-Control': 'no-store'});
    res.end(req.method === 'HEAD' ? undefined : body);
  };
}

function splitQuery(url) {
  const i = url.indexOf('?');
  return i < 0 ? [url, ''] : [url.slice(0, i), url.slice(i)];
}

// Forwards every request and WebSocket upgrade to `upstream` (http: or https:, a base path
// allowed) and returns its answer. The upstream sees its own host name (development servers
// refuse others) and the home origin as X-Forwarded-Host; a redirect to the upstream comes back
// as one to the home origin. `onError(text)` hears of each failed forward; the page gets a 502.
function forwardTo(upstream, homeOrigin, onError) {
  const base = new URL(upstream);
  if (base.protocol !== 'http:' && base.protocol !== 'https:') throw new Error(`upstream must be http: or https:, not ${base.protocol}`);
  const client = base.protocol === 'https:' ? https : http;
  const prefix = base.pathname.replace(/\/$/, '');
  const options = (req) => {
    const headers = {...req.headers, host: base.host, 'x-forwarded-host': req.headers.host || '',
      'x-forwarded-proto': 'https'};
    if (headers.origin === homeOrigin) headers.origin = base.origin;
    return {protocol: base.protocol, hostname: base.hostname, port: base.port, method: req.method,
      path: prefix + req.url, headers, rejectUnauthorized: false};
  };
  const failed = (req, e) => {
    const text = `upstream ${base.origin} failed for ${req.method} ${req.url}: ${e.code || e.message}`;
    onError(text);
    return text;
  };
  const location = (value) => {
    const at = base.origin + prefix;
    if (!value || !value.startsWith(at) || !/^([/?#]|$)/.test(value.slice(at.length))) return value;
    return homeOrigin + (value.slice(at.length).startsWith('/') ? '' : '/') + value.slice(at.length);
  };

  const request = (req, res) => {
    const out = client.request(options(req), (answer) => {
      const headers = {...answer.headers};
      if (headers.location) headers.location = location(headers.location);
      res.writeHead(answer.statusCode, answer.statusMessage, headers);
      answer.pipe(res);
    });
    out.on('error', (e) => {
      const text = failed(req, e);
      if (!res.headersSent) plain(res, 502, `Quarndel Pro run-app: ${text}`);
      else res.destroy();
    });
    req.pipe(out);
  };

  // The upgrade's request goes on as it came; whatever the upstream answers (101 or a refusal)
  // goes back byte for byte, and from then on both sockets are piped into each other.
  const upgrade = (req, socket, head) => {
    socket.on('error', () => {});
    const out = client.request(options(req));
    const refuse = (e) => {
      const text = failed(req, e);
      if (socket.writable) socket.end(`HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain\r\n\r\n${text}\n`);
    };
    out.on('error', refuse);
    out.on('response', (answer) => {
      // The upstream refused the upgrade with an ordinary answer.
      socket.write(`HTTP/1.1 ${answer.statusCode} ${answer.statusMessage}\r\n${rawHeaders(answer.rawHeaders)}\r\n`);
      answer.pipe(socket);
    });
    out.on('upgrade', (answer, upstreamSocket, upstreamHead) => {
      upstreamSocket.on('error', () => socket.destroy());
      socket.on('error', () => upstreamSocket.destroy());
      socket.write(`HTTP/1.1 101 ${answer.statusMessage}\r\n${rawHeaders(answer.rawHeaders)}\r\n`);
      if (upstreamHead.length) socket.write(upstreamHead);
      if (head.length) upstreamSocket.write(head);
      upstreamSocket.pipe(socket);
      socket.pipe(upstreamSocket);
    });
    out.end();
  };
  return {request, upgrade};
}

function rawHeaders(raw) {
  let text = '';
  for (let i = 0; i + 1 < raw.length; i += 2) text += `${raw[i]}: ${raw[i + 1]}\r\n`;
  return text;
}

module.exports = {serveFolder, forwardTo, pathSegments};
