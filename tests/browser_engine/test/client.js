// A small stand-in client for the engine host's tests: speaks PROTOCOL.md over the socket,
// matches replies by id and keeps every event for tests to wait on; and a port nothing listens
// on, for the tests' refused connections.
'use strict';
const net = require('net');

const enc16 = (s) => Buffer.from(String(s), 'utf16le').toString('base64');
const dec16 = (b) => Buffer.from(b, 'base64').toString('utf16le');

class Client {
  static connect(port) {
    return new Promise((resolve, reject) => {
      const socket = net.connect(port, '127.0.0.1', () => resolve(new Client(socket)));
      socket.once('error', reject);
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    this.replies = new Map();
    this.events = [];
    this.waiters = [];
    this.closed = new Promise((resolve) => socket.on('close', resolve));
    this.isClosed = false;
    socket.on('close', () => { this.isClosed = true; });
    socket.on('error', () => {});
    let rest = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      rest += chunk;
      let i;
      while ((i = rest.indexOf('\n')) >= 0) {
        const line = rest.slice(0, i);
        rest = rest.slice(i + 1);
        this.onMessage(JSON.parse(line));
      }
    });
  }

  onMessage(m) {
    if (m.id !== undefined && !m.event) {
      const pending = this.replies.get(m.id);
      if (pending) {
        this.replies.delete(m.id);
        pending(m);
      }
      return;
    }
    if (m.event === 'console') m.text = dec16(m.text16);
    this.events.push(m);
    if (this.onEvent) this.onEvent(m);
    this.waiters = this.waiters.filter((w) => !w(m));
  }

  // Sends a command and resolves with its reply, whether ok or not.
  request(cmd, fields = {}) {
    const id = this.nextId++;
    return this.raw({id, cmd, ...fields}, id);
  }

  raw(object, id) {
    return new Promise((resolve) => {
      this.replies.set(id, resolve);
      this.socket.write(JSON.stringify(object) + '\n');
    });
  }

  // As request, but fails unless the reply is ok.
  async ok(cmd, fields) {
    const reply = await this.request(cmd, fields);
    if (!reply.ok) throw new Error(`${cmd} failed: ${reply.error16 ? dec16(reply.error16) : '?'}`);
    return reply;
  }

  // Resolves with the first event (kept or coming) that matches; fails after timeoutMs.
  waitFor(match, timeoutMs = 20000, what = 'event') {
    const found = this.events.find(match);
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        reject(new Error(`timed out waiting for ${what}`));
      }, timeoutMs);
      const waiter = (m) => {
        if (!match(m)) return false;
        clearTimeout(timer);
        resolve(m);
        return true;
      };
      this.waiters.push(waiter);
    });
  }

  waitConsole(prefix, timeoutMs) {
    return this.waitFor((m) => m.event === 'console' && m.text.startsWith(prefix), timeoutMs, `console "${prefix}"`);
  }

  consoleLines(prefix) {
    return this.events.filter((m) => m.event === 'console' && m.text.startsWith(prefix)).map((m) => m.text);
  }

  close() {
    this.socket.end();
    return this.closed;
  }
}

// A port on 127.0.0.1 that nothing listens on.
async function closedPort() {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const {port} = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

module.exports = {Client, closedPort, enc16, dec16};
