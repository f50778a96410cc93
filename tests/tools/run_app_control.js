// What run-app's test does from outside the program while `run-app --keep` runs: through the
// engine host's control connection (tests/browser_engine/PROTOCOL.md), the JSON of an expression
// evaluated in the page of the browser that the stand-in's log names last.
//
//   node run_app_control.js ENGINE_STATE_DIR STAND_IN_LOG EXPRESSION
'use strict';
const fs = require('fs');
const path = require('path');
const {Client, enc16, dec16} = require('../browser_engine/test/client');

async function main() {
  const [stateDir, log, expression] = process.argv.slice(2);
  const {enginePort} = JSON.parse(fs.readFileSync(path.join(stateDir, 'engine.json'), 'utf8'));
  const started = fs.readFileSync(log, 'utf8').split('\n').filter((l) => l.startsWith('Engine.BrowserStarted '));
  const browserPid = Number(started.pop().split(' ')[1]);
  const client = await Client.connect(enginePort);
  await client.ok('control');
  const reply = await client.ok('evaluate', {browserPid, source16: enc16(expression)});
  console.log(dec16(reply.resultJson16));
  await client.close();
}

main().catch((e) => {
  console.error(`run_app_control: ${e.message}`);
  process.exit(1);
});
