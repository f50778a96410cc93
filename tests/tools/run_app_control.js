// What run-app's test does from outside the program while `run-app --keep` runs.
//
//   node run_app_control.js evaluate ENGINE_STATE_DIR STAND_IN_LOG EXPRESSION
//       the JSON of an expression evaluated in the page of the browser that the stand-in's log
//       names last, through the engine host's control connection (tests/browser_engine/PROTOCOL.md)
//   node run_app_control.js inspect INSPECTOR_ADDRESS EXPRESSION
//       what a developer's inspector would see at the address run-app printed, as JSON: the
//       inspector page's HTTP status, the address of the page target it names, and the expression
//       evaluated through that target's DevTools WebSocket (with the inspector's own origin)
'use strict';
const fs = require('fs');
const path = require('path');
const http = require('http');
const WebSocket = require('../browser_engine/node_modules/ws');
const {Client, enc16, dec16} = require('../browser_engine/test/client');

async function evaluate(stateDir, log, expression) {
  const {enginePort} = JSON.parse(fs.readFileSync(path.join(stateDir, 'engine.json'), 'utf8'));
  const started = fs.readFileSync(log, 'utf8').split('\n').filter((l) => l.startsWith('Engine.BrowserStarted '));
  const browserPid = Number(started.pop().split(' ')[1]);
  const client = await Client.connect(enginePort);
  await client.ok('control');
  const reply = await client.ok('evaluate', {browserPid, source16: enc16(expression)});
  await client.close();
  return dec16(reply.resultJson16);
}

function get(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({status: res.statusCode, body}));
    }).on('error', reject);
  });
}

async function inspect(address, expression) {
  const url = new URL(address);
  const page = await get(address);
  const ws = `ws://${url.searchParams.get('ws')}`;
  const targets = JSON.parse((await get(`http://${url.host}/json/list`)).body);
  const target = targets.find((t) => t.webSocketDebuggerUrl === ws);
  const socket = new WebSocket(ws, {origin: url.origin});
  const value = await new Promise((resolve, reject) => {
    socket.on('open', () => socket.send(JSON.stringify({id: 1, method: 'Runtime.evaluate',
      params: {expression, returnByValue: true}})));
    socket.on('message', (data) => {
      const m = JSON.parse(data);
      if (m.id === 1) resolve(m.result && m.result.result ? m.result.result.value : m.error);
    });
    socket.on('error', reject);
    socket.on('unexpected-response', (_req, res) => reject(new Error(`the WebSocket was refused (${res.statusCode})`)));
  });
  socket.close();
  return JSON.stringify({status: page.status, isInspector: /<html/i.test(page.body), targetUrl: target ? target.url : null, value});
}

async function main() {
  const [what, ...args] = process.argv.slice(2);
  if (what === 'evaluate') console.log(await evaluate(...args));
  else if (what === 'inspect') console.log(await inspect(...args));
  else throw new Error('usage: run_app_control.js evaluate STATE LOG EXPRESSION | inspect ADDRESS EXPRESSION');
}

main().catch((e) => {
  console.error(`run_app_control: ${e.message}`);
  process.exit(1);
});
