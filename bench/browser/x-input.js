// The X screen's input (bench/browser/x-input.c), one process for a whole run: send(command)
// resolves with the time the press went to the X server. `display`: another X display than the
// environment's.
const path = require('path');
const {spawn} = require('child_process');

const root = path.resolve(__dirname, '..', '..');

function xInput(display) {
  const env = display ? {...process.env, DISPLAY: display} : process.env;
  const child = spawn(path.join(root, 'bench', 'build', 'x-input'), [], {stdio: ['pipe', 'pipe', 'inherit'], env});
  const waiting = [];
  let rest = '';
  child.stdout.on('data', (d) => {
    const lines = (rest + d).split('\n');
    rest = lines.pop();
    for (const line of lines) {
      const {resolve, reject} = waiting.shift();
      const sent = line.match(/^sent ([\d.]+)$/);
      if (sent) resolve(Number(sent[1]));
      else reject(new Error(`x-input: ${line}`));
    }
  });
  return {
    send: (command) => new Promise((resolve, reject) => {
      waiting.push({resolve, reject});
      child.stdin.write(command + '\n');
    }),
    close: () => child.stdin.end(),
  };
}

module.exports = {xInput};
