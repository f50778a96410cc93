// The developer loop's benchmark (bench/devloop/run): warm starts of `tools/run-app --serve DIR
// --keep` and saves in DIR painted in the window, side by side with the engine host alone.
'use strict';
const fs = require('fs');
const path = require('path');
const {spawn, execFileSync} = require('child_process');
const {Client, enc16} = require('../../tests/browser_engine/test/client');
const {xInput} = require('../browser/x-input');

const root = path.resolve(__dirname, '..', '..');
const runs = Number(process.env.QP_BENCH_RUNS || 5);
const work = path.join(root, 'bench', 'build', 'devloop');
const site = path.join(work, 'site');
const pixelChange = path.join(root, 'bench', 'build', 'pixel-change');
const prefixDisplay = path.join(root, 'build', 'windows', 'wine', 'run-app-browser-1920x1080', 'prefix.display');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const KINDS = ['page', 'rename', 'style']; // the saves measured, in turn
const colours = ['#204060', '#602040', '#406020', '#604020', '#206040', '#402060'];
let nextColour = 0;

// The page's top half takes its colour from the page itself, its bottom half from the stylesheet:
// a save of either changes its own half.
let pageColour = colours[0];
let styleColour = colours[1];
// A bar 100 CSS pixels wide at the page's left: a zoom moves its edge over the `zoom` point.
const POINTS = {page: [960, 300], rename: [960, 300], style: [960, 800], zoom: [105, 150]};

// The page written in place, or (`renamed`) as an editor's safe write does: a temporary file
// beside it, moved onto it.
function writePage(renamed = false) {
  const file = path.join(site, 'index.html');
  const text = '<!DOCTYPE html><link rel="stylesheet" href="style.css">' +
      `<div id="page" style="height:50vh;background:${pageColour}"></div><div id="style"></div>` +
      '<div style="position:fixed;left:0;top:0;width:100px;height:200px;background:#f0f0f0"></div>\n';
  fs.writeFileSync(renamed ? `${file}.tmp` : file, text);
  if (renamed) fs.renameSync(`${file}.tmp`, file);
}

function writeStyle() {
  fs.writeFileSync(path.join(site, 'style.css'), `body { margin: 0; } #style { height: 50vh; background: ${styleColour}; }\n`);
}

function save(kind) {
  const next = colours[++nextColour % colours.length];
  if (kind !== 'style') {
    pageColour = next === pageColour ? colours[++nextColour % colours.length] : next;
    writePage(kind === 'rename');
  } else {
    styleColour = next === styleColour ? colours[++nextColour % colours.length] : next;
    writeStyle();
  }
}

function resetSite() {
  fs.rmSync(site, {recursive: true, force: true});
  fs.mkdirSync(site, {recursive: true});
  writeStyle();
  writePage();
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};
const cell = (xs) => xs.length ? `${Math.round(median(xs))} (${Math.round(Math.min(...xs))}–${Math.round(Math.max(...xs))})` : '-';

// A save measured on the X screen: pixel-change reads the pixel until it changes.
async function saveOnScreen(display, kind) {
  const reader = spawn(pixelChange, [...POINTS[kind].map(String), '5000'], {env: {...process.env, DISPLAY: display}});
  let out = '';
  reader.stdout.on('data', (d) => { out += d; });
  while (!out.includes('ready')) await sleep(5);
  const t0 = performance.timeOrigin + performance.now();
  save(kind);
  await new Promise((r) => reader.on('exit', r));
  const m = out.match(/changed ([\d.]+)/);
  return m ? Number(m[1]) - t0 : null;
}

// A zoom key (Ctrl+= in, Ctrl+0 back) on the X screen until the bar's edge has moved there.
async function zoomOnScreen(display, input, keys) {
  const reader = spawn(pixelChange, [...POINTS.zoom.map(String), '5000'], {env: {...process.env, DISPLAY: display}});
  let out = '';
  reader.stdout.on('data', (d) => { out += d; });
  while (!out.includes('ready')) await sleep(5);
  const t0 = await input.send(`chord ${keys}`);
  await new Promise((r) => reader.on('exit', r));
  const m = out.match(/changed ([\d.]+)/);
  return m ? Number(m[1]) - t0 : null;
}


// Once the reader has the pixel: {at}, the promise of the moment the screen shows the page (its
// top half's colour where the page's pixel is) as ms since the epoch, or null after the timeout.
async function pageOnScreen(display, timeoutMs) {
  const reader = spawn(pixelChange, [...POINTS.page.map(String), String(timeoutMs), pageColour.slice(1)],
      {env: {...process.env, DISPLAY: display}});
  let out = '';
  reader.stdout.on('data', (d) => { out += d; });
  while (!out.includes('ready')) await sleep(5);
  return {at: new Promise((r) => reader.on('exit', () => {
    const m = out.match(/changed ([\d.]+)/);
    r(m ? Number(m[1]) : null);
  }))};
}

async function program(results) {
  // A colour the screen can't show yet: not the last run's page.
  save('page');
  // The display of the prefix (made by the warm-up run, and kept).
  const display = fs.existsSync(prefixDisplay) ? fs.readFileSync(prefixDisplay, 'utf8').trim() : null;
  const shown = display ? (await pageOnScreen(display, 60000)).at : Promise.resolve(null);
  const child = spawn(path.join(root, 'tools', 'run-app'), ['--serve', site, '--keep'],
      {cwd: root, env: {...process.env, QP_KEEP_RUNNING: '1'}, stdio: ['ignore', 'pipe', 'pipe']});
  const t0 = Date.now();
  shown.then((at) => {
    if (at === null) results.notShown += 1;
    else results.shown.push(at - t0);
  });
  let out = '';
  const seen = {};
  child.stdout.on('data', (d) => {
    out += d;
    if (!seen.frame && out.includes('first frame painted')) seen.frame = Date.now() - t0;
    if (!seen.shot && out.includes('Screenshot: ')) seen.shot = Date.now() - t0;
  });
  child.stderr.on('data', () => {});
  const end = Date.now() + 120000;
  while (!seen.shot && Date.now() < end) await sleep(20);
  results.frame.push(seen.frame);
  results.shot.push(seen.shot);
  await shown;
  const screen = fs.readFileSync(prefixDisplay, 'utf8').trim();
  for (let i = 0; i < runs; i++) {
    for (const kind of KINDS) {
      const ms = await saveOnScreen(screen, kind);
      if (ms === null) results.missed += 1;
      else results[kind].push(ms);
      await sleep(700);
    }
  }
  // The window has the keyboard's focus: a click into the page's bar gives it.
  const input = xInput(screen);
  await input.send(`move ${POINTS.zoom[0] - 50} ${POINTS.zoom[1]}`);
  await input.send('click 1');
  await sleep(500);
  for (let i = 0; i < runs; i++) {
    for (const [kind, keys] of [['zoomIn', 'Control_L equal'], ['zoomReset', 'Control_L 0']]) {
      const ms = await zoomOnScreen(screen, input, keys);
      if (ms === null) results.missed += 1;
      else results[kind].push(ms);
      await sleep(700);
    }
  }
  input.close();
  child.kill('SIGTERM');
  await new Promise((r) => child.on('exit', r));
}

async function engineAlone(results) {
  const state = path.join(work, 'engine');
  const host = path.join(root, 'tests', 'browser_engine', 'engine-host');
  const t0 = Date.now();
  execFileSync(host, ['start', state, '--serve', site, '--watch', '--no-cache'], {stdio: 'ignore'});
  const port = JSON.parse(fs.readFileSync(path.join(state, 'engine.json'), 'utf8')).enginePort;
  const c = await Client.connect(port);
  try {
    await c.ok('start', {userDataFolder16: enc16('C:\\bench\\devloop'), width: 1920, height: 1061});
    await c.ok('navigate', {url16: enc16('https://app.quarndel.example/')});
    const loaded = await c.waitFor((m) => m.event === 'navigationCompleted');
    const at = c.events.indexOf(loaded);
    await c.waitFor((m) => m.event === 'frame' && c.events.indexOf(m) > at);
    results.frame.push(Date.now() - t0);
    await sleep(1000);
    for (let i = 0; i < runs; i++) {
      for (const kind of KINDS) {
        const inPage = kind !== 'style';
        const from = c.events.length;
        const s0 = Date.now();
        save(kind);
        try {
          if (inPage) {
            await c.waitFor((m) => m.event === 'navigationCompleted' && c.events.indexOf(m) >= from, 5000);
          }
          const nav = inPage ? c.events.findLastIndex((m) => m.event === 'navigationCompleted') : from - 1;
          await c.waitFor((m) => m.event === 'frame' && c.events.indexOf(m) > nav, 5000);
          results[kind].push(Date.now() - s0);
        } catch (e) {
          results.missed += 1;
        }
        await sleep(700);
      }
    }
    for (let i = 0; i < runs; i++) {
      for (const [kind, percent] of [['zoomIn', 110], ['zoomReset', 100]]) {
        const from = c.events.length;
        const s0 = Date.now();
        await c.ok('zoom', {percent});
        try {
          await c.waitFor((m) => m.event === 'frame' && c.events.indexOf(m) >= from, 5000);
          results[kind].push(Date.now() - s0);
        } catch (e) {
          results.missed += 1;
        }
        await sleep(700);
      }
    }
  } finally {
    c.socket.destroy();
    execFileSync(host, ['stop', state], {stdio: 'ignore'});
  }
}

async function main() {
  resetSite();
  const fresh = () => ({shown: [], notShown: 0, frame: [], shot: [], page: [], rename: [], style: [], zoomIn: [], zoomReset: [],
    missed: 0});
  const prog = fresh();
  const engine = fresh();
  await program(fresh()); // warms the prefix, the display, the build
  for (let i = 0; i < runs; i++) {
    resetSite();
    await program(prog);
    resetSite();
    await engineAlone(engine);
  }
  const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
  console.log(`${runs} warm starts of each, alternating; ${runs} saves of each kind per start.`);
  console.log('');
  console.log('| measure | run-app, ms: median (range) | engine alone, ms: median (range) | ratio |');
  console.log('|---|---|---|---|');
  console.log(`| command to the page shown (its colour on the screen; goal: within 3000) | ${cell(prog.shown)} | - | - |`);
  console.log(`| command to the first frame painted | ${cell(prog.frame)} | ${cell(engine.frame)} | ${ratio(prog.frame, engine.frame)} |`);
  console.log(`| command to the screenshot | ${cell(prog.shot)} | - | - |`);
  console.log(`| a save of the page until painted (a reload; goal: within 500) | ${cell(prog.page)} | ${cell(engine.page)} | ${ratio(prog.page, engine.page)} |`);
  console.log(`| a save of the page through a rename (a temporary file moved onto it) until painted (a reload; goal: within 500) | ${cell(prog.rename)} | ${cell(engine.rename)} | ${ratio(prog.rename, engine.rename)} |`);
  console.log(`| a save of the stylesheet until painted (swapped in place; goal: within 500) | ${cell(prog.style)} | ${cell(engine.style)} | ${ratio(prog.style, engine.style)} |`);
  console.log(`| a zoom (Ctrl+=, to 110 %) until painted (goal: within a frame or two) | ${cell(prog.zoomIn)} | ${cell(engine.zoomIn)} | ${ratio(prog.zoomIn, engine.zoomIn)} |`);
  console.log(`| a zoom back (Ctrl+0) until painted | ${cell(prog.zoomReset)} | ${cell(engine.zoomReset)} | ${ratio(prog.zoomReset, engine.zoomReset)} |`);
  console.log('');
  console.log(`Saves and zooms not painted within 5 s: run-app ${prog.missed}, the engine alone ${engine.missed}. ` +
      `Starts whose page was not on the screen within 60 s: ${prog.notShown}.`);
}

main().catch((e) => {
  console.error(e.stack);
  process.exit(1);
});
