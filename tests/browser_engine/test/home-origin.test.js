// Tests of what the home origin serves for a web developer's own page (home-origin.js), through
// the engine host's own HTTPS server as Chromium reaches it: a folder's files and the paths that
// must not leave it, and the forwarding to a development server, WebSocket upgrades included.
// Requests are sent raw (the path exactly as written), as a browser would never send some of them.
'use strict';
const {describe, it, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const https = require('https');
const crypto = require('crypto');
const {execFileSync, spawn} = require('child_process');
const {closedPort} = require('./client');

const ENGINE_HOST = path.join(__dirname, '..', 'engine-host.js');
const HOME = 'app.quarndel.example';

// An engine host started on its own state folder with extra arguments; resolves with its info.
async function startHost(args) {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), 'qp-home-origin-'));
  const child = spawn(process.execPath, [ENGINE_HOST, state, ...args], {stdio: ['ignore', 'ignore', 'pipe']});
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const file = path.join(state, 'engine.json');
  for (let i = 0; i < 200 && !fs.existsSync(file); i++) {
    if (child.exitCode !== null) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  if (!fs.existsSync(file)) throw new Error(`the host did not start: ${stderr}`);
  const info = JSON.parse(fs.readFileSync(file, 'utf8'));
  return {...info, state, child, log: () => stderr,
    stop: () => { child.kill('SIGTERM'); fs.rmSync(state, {recursive: true, force: true}); }};
}

// One request to the host's HTTPS server for a host name, the path sent as it is.
function get(host, rawPath, {name = HOME, method = 'GET', headers = {}} = {}) {
  return new Promise((resolve, reject) => {
    const req = https.request({host: '127.0.0.1', port: host.httpsPort, method, path: rawPath, servername: name,
      rejectUnauthorized: false, headers: {host: name, ...headers}}, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString()}));
    });
    req.on('error', reject);
    req.end();
  });
}

// ---- the smallest WebSocket, for an echo through the forwarding (RFC 6455 text frames) -----------

const acceptKey = (key) => crypto.createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');

function frame(text, mask) {
  const payload = Buffer.from(text);
  const head = Buffer.from([0x81, (mask ? 0x80 : 0) | payload.length]);
  if (!mask) return Buffer.concat([head, payload]);
  const key = crypto.randomBytes(4);
  return Buffer.concat([head, key, payload.map((b, i) => b ^ key[i % 4])]);
}

function unframe(buf) {
  const masked = buf[1] & 0x80;
  const length = buf[1] & 0x7f;
  const key = masked ? buf.subarray(2, 6) : null;
  const payload = buf.subarray(masked ? 6 : 2, (masked ? 6 : 2) + length);
  return Buffer.from(key ? payload.map((b, i) => b ^ key[i % 4]) : payload).toString();
}

describe('the home origin serving a folder', () => {
  let host;
  let dir;
  let outside;

  before(async () => {
    const base = fs.mkdtempSync(path.join(os.tmpdir(), 'qp-served-'));
    dir = path.join(base, 'site');
    outside = path.join(base, 'secret.txt');
    fs.mkdirSync(path.join(dir, 'app'), {recursive: true});
    fs.mkdirSync(path.join(dir, 'bare'));
    fs.writeFileSync(path.join(dir, 'index.html'), '<p>home</p>');
    fs.writeFileSync(path.join(dir, 'app', 'index.html'), '<p>app</p>');
    fs.writeFileSync(path.join(dir, 'app', 'main.js'), 'console.log(1)');
    fs.writeFileSync(path.join(dir, 'style.css'), 'p {}');
    fs.writeFileSync(path.join(dir, 'a b.json'), '{}');
    fs.writeFileSync(path.join(dir, 'data.bin'), 'x');
    fs.writeFileSync(outside, 'secret');
    fs.symlinkSync(outside, path.join(dir, 'out.txt'));
    fs.symlinkSync(base, path.join(dir, 'up'));
    fs.symlinkSync(path.join(dir, 'style.css'), path.join(dir, 'inside.css'));
    host = await startHost(['--serve', dir]);
  });
  after(() => host.stop());

  it('serves the folder\'s files with their content types, index.html for a folder', async () => {
    const cases = [
      {path: '/', status: 200, body: '<p>home</p>', type: 'text/html; charset=utf-8'},
      {path: '/?src=windows', status: 200, body: '<p>home</p>', type: 'text/html; charset=utf-8'},
      {path: '/app/', status: 200, body: '<p>app</p>', type: 'text/html; charset=utf-8'},
      {path: '/app/main.js?v=2', status: 200, body: 'console.log(1)', type: 'text/javascript'},
      {path: '/style.css', status: 200, body: 'p {}', type: 'text/css'},
      {path: '/a%20b.json', status: 200, body: '{}', type: 'application/json'},
      {path: '/data.bin', status: 200, body: 'x', type: 'application/octet-stream'},
      {path: '/inside.css', status: 200, body: 'p {}', type: 'text/css'}, // a link that stays inside
    ];
    for (const t of cases) {
      const r = await get(host, t.path);
      assert.equal(r.status, t.status, t.path);
      assert.equal(r.body, t.body, t.path);
      assert.equal(r.headers['content-type'], t.type, t.path);
    }
    const folder = await get(host, '/app?x=1');
    assert.equal(folder.status, 301);
    assert.equal(folder.headers.location, '/app/?x=1');
    assert.equal((await get(host, '/style.css', {method: 'HEAD'})).status, 200);
    assert.equal((await get(host, '/style.css', {method: 'POST'})).status, 405);
  });

  it('refuses every path that leads out of the folder, and lists no folder', async () => {
    const cases = [
      {name: 'dot dot', path: '/../secret.txt', status: 400},
      {name: 'dot dot deeper', path: '/app/../../secret.txt', status: 400},
      {name: 'encoded dot dot', path: '/%2e%2e/secret.txt', status: 400},
      {name: 'half encoded dot dot', path: '/.%2E/secret.txt', status: 400},
      {name: 'encoded slash', path: '/..%2fsecret.txt', status: 400},
      {name: 'encoded slash in a name', path: '/app%2Fmain.js', status: 400},
      {name: 'encoded backslash', path: '/..%5csecret.txt', status: 400},
      {name: 'backslash', path: '/..\\secret.txt', status: 400},
      {name: 'NUL', path: '/index.html%00.txt', status: 400},
      {name: 'bad encoding', path: '/%e0%a4%a', status: 400},
      {name: 'not a path', path: '*', status: 400},
      {name: 'a link to a file outside', path: '/out.txt', status: 404},
      {name: 'a link to a folder outside', path: '/up/secret.txt', status: 404},
      {name: 'a folder without index.html', path: '/bare/', status: 404},
      {name: 'no such file', path: '/missing.html', status: 404},
    ];
    for (const t of cases) {
      const r = await get(host, t.path);
      assert.equal(r.status, t.status, t.name);
      assert.ok(!r.body.includes('secret'), t.name);
    }
  });

  it('answers a page request where no file is with index.html, as a client-side route; a missing asset stays 404', async () => {
    const page = {accept: 'text/html,application/xhtml+xml,*/*;q=0.8'};
    const navigation = {'sec-fetch-mode': 'navigate'};
    const cases = [
      {name: 'a route reloaded', path: '/deep/route', headers: page, status: 200, body: '<p>home</p>'},
      {name: 'a route with a query', path: '/orders/42?tab=chart', headers: navigation, status: 200, body: '<p>home</p>'},
      {name: 'a route ending in a slash', path: '/deep/route/', headers: page, status: 200, body: '<p>home</p>'},
      {name: 'a route under a file', path: '/style.css/route', headers: page, status: 200, body: '<p>home</p>'},
      {name: 'a route in a folder of its own', path: '/app/route', headers: page, status: 200, body: '<p>home</p>'},
      {name: 'a missing script', path: '/deep/main.js', headers: page, status: 404, body: 'not found\n'},
      {name: 'a missing page with its extension', path: '/missing.html', headers: page, status: 404, body: 'not found\n'},
      {name: 'a fetch of a route', path: '/deep/route', headers: {accept: '*/*'}, status: 404, body: 'not found\n'},
      {name: 'a folder without index.html', path: '/bare/', headers: page, status: 404, body: 'not found\n'},
      {name: 'a link to a file outside', path: '/out.txt', headers: page, status: 404, body: 'not found\n'},
      {name: 'a path out', path: '/deep/../../secret', headers: page, status: 400, body: 'bad path\n'},
    ];
    for (const t of cases) {
      const r = await get(host, t.path, {headers: t.headers});
      assert.equal(r.status, t.status, t.name);
      assert.equal(r.body, t.body, t.name);
      if (t.status === 200) assert.equal(r.headers['content-type'], 'text/html; charset=utf-8', t.name);
    }
  });

  it('keeps serving the demo to the other host', async () => {
    const r = await get(host, '/frame.html', {name: 'other.quarndel.example'});
    assert.equal(r.status, 200);
    assert.match(r.body, /<html/i);
  });
});

describe('the home origin forwarding to a development server', () => {
  let host;
  let upstream;
  const seen = [];

  before(async () => {
    upstream = http.createServer((req, res) => {
      seen.push({url: req.url, host: req.headers.host, forwardedHost: req.headers['x-forwarded-host'],
        origin: req.headers.origin});
      if (req.url.startsWith('/dev/moved')) {
        res.writeHead(302, {location: `http://127.0.0.1:${upstream.address().port}/dev/app/`});
        return res.end();
      }
      if (req.url.startsWith('/dev/echo')) {
        const chunks = [];
        req.on('data', (c) => chunks.push(c));
        req.on('end', () => res.end(`${req.method} ${Buffer.concat(chunks)}`));
        return;
      }
      res.writeHead(200, {'content-type': 'text/plain', 'x-from': 'upstream'});
      res.end(`upstream ${req.url}`);
    });
    upstream.on('upgrade', (req, socket) => {
      if (req.url !== '/dev/hmr') return socket.end('HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\n\r\n');
      seen.push({url: req.url, origin: req.headers.origin});
      socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
          `Sec-WebSocket-Accept: ${acceptKey(req.headers['sec-websocket-key'])}\r\n\r\n`);
      socket.on('data', (d) => socket.write(frame(`echo ${unframe(d)}`, false)));
    });
    await new Promise((r) => upstream.listen(0, '127.0.0.1', r));
    host = await startHost(['--upstream', `http://127.0.0.1:${upstream.address().port}/dev/`]);
  });
  after(() => {
    host.stop();
    upstream.close();
  });

  it('returns the upstream\'s answers, which sees its own host name and the query', async () => {
    const r = await get(host, '/?src=windows', {headers: {origin: `https://${HOME}`}});
    assert.equal(r.status, 200);
    assert.equal(r.body, 'upstream /dev/?src=windows');
    assert.equal(r.headers['x-from'], 'upstream');
    const last = seen[seen.length - 1];
    assert.equal(last.host, `127.0.0.1:${upstream.address().port}`);
    assert.equal(last.forwardedHost, HOME);
    assert.equal(last.origin, `http://127.0.0.1:${upstream.address().port}`);
    assert.equal((await get(host, '/src/main.js')).body, 'upstream /dev/src/main.js');
    const moved = await get(host, '/moved');
    assert.equal(moved.status, 302);
    assert.equal(moved.headers.location, `https://${HOME}/app/`);
  });

  it('forwards request bodies', async () => {
    const body = await new Promise((resolve, reject) => {
      const req = https.request({host: '127.0.0.1', port: host.httpsPort, method: 'POST', path: '/echo',
        rejectUnauthorized: false, headers: {host: HOME}}, (res) => {
        let text = '';
        res.on('data', (c) => { text += c; });
        res.on('end', () => resolve(text));
      });
      req.on('error', reject);
      req.end('posted text');
    });
    assert.equal(body, 'POST posted text');
  });

  it('pipes a WebSocket upgrade both ways', async () => {
    const key = crypto.randomBytes(16).toString('base64');
    const reply = await new Promise((resolve, reject) => {
      const req = https.request({host: '127.0.0.1', port: host.httpsPort, path: '/hmr', rejectUnauthorized: false,
        headers: {host: HOME, origin: `https://${HOME}`, connection: 'Upgrade', upgrade: 'websocket',
          'sec-websocket-version': '13', 'sec-websocket-key': key}});
      req.on('upgrade', (res, socket) => {
        assert.equal(res.headers['sec-websocket-accept'], acceptKey(key));
        socket.once('data', (d) => {
          resolve(unframe(d));
          socket.destroy();
        });
        socket.write(frame('hello', true));
      });
      req.on('response', (res) => reject(new Error(`no upgrade: ${res.statusCode}`)));
      req.on('error', reject);
      req.end();
    });
    assert.equal(reply, 'echo hello');
    assert.equal(seen.find((s) => s.url === '/dev/hmr').origin, `http://127.0.0.1:${upstream.address().port}`);
  });
});

describe('the home origin forwarding to a development server that is down', () => {
  it('gives the page a 502 naming the upstream and logs the failure', async () => {
    const port = await closedPort();
    const host = await startHost(['--upstream', `http://127.0.0.1:${port}`]);
    try {
      const r = await get(host, '/?src=windows');
      assert.equal(r.status, 502);
      assert.match(r.body, new RegExp(`upstream http://127\\.0\\.0\\.1:${port} failed for GET /\\?src=windows: ECONNREFUSED`));
      const upgrade = await new Promise((resolve) => {
        const req = https.request({host: '127.0.0.1', port: host.httpsPort, path: '/hmr', rejectUnauthorized: false,
          headers: {host: HOME, connection: 'Upgrade', upgrade: 'websocket', 'sec-websocket-version': '13',
            'sec-websocket-key': crypto.randomBytes(16).toString('base64')}});
        req.on('response', (res) => resolve(res.statusCode));
        req.on('upgrade', () => resolve(101));
        req.on('error', (e) => resolve(e.code));
        req.end();
      });
      assert.equal(upgrade, 502);
      assert.match(host.log(), new RegExp(`upstream http://127\\.0\\.0\\.1:${port} failed for GET /\\?src=windows`));
    } finally {
      host.stop();
    }
  });

  it('gives a page a 502 that retries, says the upstream down once and up again once', async () => {
    const port = await closedPort();
    const host = await startHost(['--upstream', `http://127.0.0.1:${port}`]);
    const said = (what) => host.log().split('\n').filter((l) => l.includes(what)).length;
    const page = {accept: 'text/html'};
    let upstream = null;
    try {
      const r = await get(host, '/orders', {headers: page});
      assert.equal(r.status, 502);
      assert.equal(r.headers['content-type'], 'text/html; charset=utf-8');
      assert.match(r.body, new RegExp(`upstream http://127\\.0\\.0\\.1:${port} failed for GET /orders: ECONNREFUSED`));
      assert.match(r.body, /location\.reload\(\)/);
      // The page's other requests while it is down, and its retries, which are no failure.
      for (const p of ['/orders', '/src/main.js']) assert.equal((await get(host, p, {method: 'HEAD'})).status, 502);
      const retry = await get(host, '/orders', {method: 'HEAD', headers: {'x-quarndel-retry': '1'}});
      assert.equal(retry.status, 204);
      assert.equal(retry.headers['x-quarndel-upstream'], 'down');
      await new Promise((r) => setTimeout(r, 100));
      assert.equal(said(`upstream http://127.0.0.1:${port} failed for`), 1, host.log());
      assert.match(host.log(), /failed for GET \/orders: ECONNREFUSED \(down\)\n/);
      let retried = null;
      upstream = http.createServer((req, res) => {
        if (req.method === 'HEAD') retried = req.headers;
        res.end('up');
      });
      await new Promise((r) => upstream.listen(port, '127.0.0.1', r));
      for (let i = 0; i < 3; i++) assert.equal((await get(host, '/orders', {headers: page})).body, 'up');
      const back = await get(host, '/orders', {method: 'HEAD', headers: {'x-quarndel-retry': '1'}});
      assert.equal(back.status, 200);
      assert.equal(back.headers['x-quarndel-upstream'], undefined);
      assert.equal(retried['x-quarndel-retry'], undefined, 'the mark stays with the home origin');
      await new Promise((r) => setTimeout(r, 100));
      assert.equal(said(`upstream http://127.0.0.1:${port} up again`), 1, host.log());
      // Down a second time: said again, once.
      await new Promise((r) => upstream.close(r));
      upstream = null;
      for (let i = 0; i < 3; i++) assert.equal((await get(host, '/orders')).status, 502);
      await new Promise((r) => setTimeout(r, 100));
      assert.equal(said(`upstream http://127.0.0.1:${port} failed for`), 2, host.log());
    } finally {
      if (upstream) upstream.close();
      host.stop();
    }
  });

  it('refuses to start with arguments that make no home origin', () => {
    const state = fs.mkdtempSync(path.join(os.tmpdir(), 'qp-home-origin-'));
    const cases = [
      {name: 'both', args: ['--serve', state, '--upstream', 'http://127.0.0.1:1']},
      {name: 'no such folder', args: ['--serve', path.join(state, 'missing')]},
      {name: 'a file', args: ['--serve', ENGINE_HOST]},
      {name: 'not an address', args: ['--upstream', 'localhost 5173']},
      {name: 'not http', args: ['--upstream', 'ftp://127.0.0.1/']},
    ];
    for (const t of cases) {
      assert.throws(() => execFileSync(process.execPath, [ENGINE_HOST, state, ...t.args], {stdio: 'pipe'}), t.name);
      assert.ok(!fs.existsSync(path.join(state, 'engine.json')), t.name);
    }
    fs.rmSync(state, {recursive: true, force: true});
  });
});
