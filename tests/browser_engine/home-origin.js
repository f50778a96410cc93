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
// A page request for a path where nothing is (a client-side route: no file extension, a
// navigation's Accept) gets the folder's index.html, as development servers do; a missing asset
// stays a 404.
function serveFolder(dir) {
  const root = fs.realpathSync(dir);
  const inside = (real) => real === root || real.startsWith(root + path.sep);
  // The file at `real`, typed by the name it was asked for as.
  const send = (req, res, real, file) => {
    const body = fs.readFileSync(real);
    res.writeHead(200, {'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
      'Content-Length': body.length, 'Cache-Control': 'no-store'});
    res.end(req.method === 'HEAD' ? undefined : body);
  };
  return (req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') return plain(res, 405, 'only GET and HEAD');
    const [rawPath, query] = splitQuery(req.url);
    const names = rawPath.startsWith('/') ? pathSegments(rawPath) : null;
    if (!names) return plain(res, 400, 'bad path');
    let file = path.join(root, ...names);
    let real;
    try {
      real = fs.realpathSync(file);
    } catch (e) {
      if ((e.code === 'ENOENT' || e.code === 'ENOTDIR') && isPageRequest(req, names)) {
        const page = path.join(root, 'index.html');
        let realPage = '';
        try { realPage = fs.realpathSync(page); } catch (e2) { /* no page: a 404 */ }
        if (realPage.startsWith(root + path.sep) && fs.statSync(realPage).isFile()) return send(req, res, realPage, page);
      }
      return plain(res, 404, 'not found');
    }
    try {
      if (!inside(real)) return plain(res, 404, 'not found'); // a link out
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
    send(req, res, real, file);
  };
}

// A request for a page rather than an asset: the browser navigates to it (or asks for HTML) and
// its last name has no file extension.
function isPageRequest(req, names) {
  const last = names[names.length - 1] || '';
  const page = req.headers['sec-fetch-mode'] === 'navigate' || /\btext\/html\b/.test(req.headers.accept || '');
  return page && !path.extname(last);
}

function splitQuery(url) {
  const i = url.indexOf('?');
  return i < 0 ? [url, ''] : [url.slice(0, i), url.slice(i)];
}

// Forwards every request and WebSocket upgrade to `upstream` (http: or https:, a base path
// allowed) and returns its answer. The upstream sees its own host name (development servers
// refuse others) and the home origin as X-Forwarded-Host; a redirect to the upstream comes back
// as one to the home origin. While the upstream is down the page gets a 502, a page that asks
// again every second and reloads itself once the upstream answers (its asks, marked with
// RETRY_HEADER, get a 204 while it is down: no failed load for the page to report each second);
// `say(text)` hears of the first failed forward and of the first answer after it ("up again"),
// not of each failure.
function forwardTo(upstream, homeOrigin, say) {
  const base = new URL(upstream);
  if (base.protocol !== 'http:' && base.protocol !== 'https:') throw new Error(`upstream must be http: or https:, not ${base.protocol}`);
  const client = base.protocol === 'https:' ? https : http;
  const prefix = base.pathname.replace(/\/$/, '');
  const options = (req) => {
    const headers = {...req.headers, host: base.host, 'x-forwarded-host': req.headers.host || '',
      'x-forwarded-proto': 'https'};
    delete headers[RETRY_HEADER];
    if (headers.origin === homeOrigin) headers.origin = base.origin;
    return {protocol: base.protocol, hostname: base.hostname, port: base.port, method: req.method,
      path: prefix + req.url, headers, rejectUnauthorized: false};
  };
  let down = false;
  const failed = (req, e) => {
    const text = `upstream ${base.origin} failed for ${req.method} ${req.url}: ${e.code || e.message}`;
    if (!down) say(`${text} (down)`); // short: the terminal cuts its lines at 100 characters
    down = true;
    return text;
  };
  const answered = () => {
    if (down) say(`upstream ${base.origin} up again`);
    down = false;
  };
  const location = (value) => {
    const at = base.origin + prefix;
    if (!value || !value.startsWith(at) || !/^([/?#]|$)/.test(value.slice(at.length))) return value;
    return homeOrigin + (value.slice(at.length).startsWith('/') ? '' : '/') + value.slice(at.length);
  };

  const request = (req, res) => {
    const out = client.request(options(req), (answer) => {
      answered();
      const headers = {...answer.headers};
      if (headers.location) headers.location = location(headers.location);
      res.writeHead(answer.statusCode, answer.statusMessage, headers);
      answer.pipe(res);
    });
    out.on('error', (e) => {
      const text = failed(req, e);
      if (res.headersSent) res.destroy();
      else if (req.headers[RETRY_HEADER]) {
        res.writeHead(204, {[DOWN_HEADER]: 'down', 'Cache-Control': 'no-store'});
        res.end();
      } else if (/\btext\/html\b/.test(req.headers.accept || '')) retryingPage(res, `Quarndel Pro run-app: ${text}`);
      else plain(res, 502, `Quarndel Pro run-app: ${text}`);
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
      answered();
      socket.write(`HTTP/1.1 ${answer.statusCode} ${answer.statusMessage}\r\n${rawHeaders(answer.rawHeaders)}\r\n`);
      answer.pipe(socket);
    });
    out.on('upgrade', (answer, upstreamSocket, upstreamHead) => {
      answered();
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

// The 502 page of a page request while the upstream is down: it says why, and asks again every
// second (a HEAD through the forwarding) until the upstream answers, then loads itself again.
const RETRY_HEADER = 'x-quarndel-retry';
const DOWN_HEADER = 'x-quarndel-upstream';
function retryingPage(res, text) {
  const escaped = text.replace(/[&<>]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;'})[c]);
  res.writeHead(502, {'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store'});
  res.end(`<!DOCTYPE html><meta charset="utf-8"><title>Upstream down</title><pre>${escaped}</pre>
<p>Trying again every second: the page comes back when the development server answers.</p>
<script>setInterval(() => fetch(location.href, {method: 'HEAD', cache: 'no-store', headers: {'${RETRY_HEADER}': '1'}})
  .then((r) => { if (!r.headers.has('${DOWN_HEADER}')) location.reload(); }, () => {}), 1000);</script>
`);
}

function rawHeaders(raw) {
  let text = '';
  for (let i = 0; i + 1 < raw.length; i += 2) text += `${raw[i]}: ${raw[i + 1]}\r\n`;
  return text;
}

module.exports = {serveFolder, forwardTo, pathSegments};
