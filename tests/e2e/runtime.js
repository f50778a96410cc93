// Whether the WebView2 Runtime is installed, and Microsoft's bootstrapper when it is not: the
// installed version is the `pv` value of EdgeUpdate's Clients key of the Evergreen runtime, per
// machine (the 32-bit view, WOW6432Node) or per user; missing, empty or 0.0.0.0 means not
// installed. The registry is read with `reg query` (under Wine: `wine reg`), so the same code runs
// on a Windows runner and here against the stand-in's registration.
'use strict';

const fs = require('fs');
const path = require('path');
const {spawnSync} = require('child_process');

const CLIENT = '{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';
const RUNTIME_KEYS = [
  `HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\${CLIENT}`,
  `HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\${CLIENT}`,
];
const BOOTSTRAPPER_URL = 'https://go.microsoft.com/fwlink/p/?LinkId=2124703';
const BOOTSTRAPPER_ARGS = ['/silent', '/install'];
const INSTALL_MS = 10 * 60e3;

// `reg query KEY /v pv` through the shell command `reg` (e.g. "wine reg"): {status, stdout, stderr}.
function regQuery(reg) {
  return (key) => {
    const command = `${reg} query "${key}" /v pv`;
    const r = spawnSync(command, {shell: true, encoding: 'utf8', timeout: 60e3});
    return {command, status: r.error ? null : r.status, stdout: r.stdout || '', stderr: r.stderr || (r.error ? r.error.message : '')};
  };
}

// The pv value in reg's answer ("    pv    REG_SZ    131.0.2903.146"), or '' when there is none.
function pvOf(stdout) {
  const m = /^\s*pv\s+REG_SZ\s+(.*?)\s*$/im.exec(stdout);
  return m ? m[1] : '';
}

// The installed runtime, {version, key}, or null. reg exits 1 for a key or value that is not
// there; any other failure is no answer, and says which command failed.
function installedRuntime(query) {
  for (const key of RUNTIME_KEYS) {
    const r = query(key);
    if (r.status === 1) continue;
    if (r.status !== 0) {
      throw new Error(`${r.command || `reg query ${key}`} failed (${r.status === null ? 'did not run' : `status ${r.status}`}): ${r.stderr.trim()}`);
    }
    const version = pvOf(r.stdout);
    if (version && version !== '0.0.0.0') return {version, key};
  }
  return null;
}

async function download(url, file) {
  const res = await fetch(url, {redirect: 'follow', signal: AbortSignal.timeout(5 * 60e3)});
  if (!res.ok) throw new Error(`${url}: HTTP ${res.status}`);
  fs.writeFileSync(file, Buffer.from(await res.arrayBuffer()));
}

function runInstaller([file, ...args]) {
  const r = spawnSync(file, args, {stdio: 'inherit', timeout: INSTALL_MS});
  return r.error ? `${file}: ${r.error.message}` : r.status === 0 ? '' : `${file} ended with status ${r.status ?? r.signal}`;
}

// Names the installed runtime, or downloads the bootstrapper into `folder` and runs it (with
// `dryRun`, only says what it would download and run). Throws when the runtime is still missing.
async function ensureRuntime({query, folder, dryRun = false, log = console.log, fetchTo = download, run = runInstaller}) {
  const found = installedRuntime(query);
  if (found) {
    log(`WebView2 Runtime present: ${found.version} (${found.key})`);
    return {present: true, ...found};
  }
  const file = path.join(folder, 'MicrosoftEdgeWebview2Setup.exe');
  const command = [file, ...BOOTSTRAPPER_ARGS];
  log(`WebView2 Runtime missing: downloading ${BOOTSTRAPPER_URL} to ${file}, then running ${command.map((s) => (/\s/.test(s) ? `"${s}"` : s)).join(' ')}`);
  if (dryRun) {
    log('dry run: nothing downloaded, nothing run');
    return {present: false, url: BOOTSTRAPPER_URL, command};
  }
  await fetchTo(BOOTSTRAPPER_URL, file);
  const failure = run(command);
  if (failure) throw new Error(`the bootstrapper failed: ${failure}`);
  const after = installedRuntime(query);
  if (!after) throw new Error(`the bootstrapper ended, yet no pv in ${RUNTIME_KEYS.join(' or ')}`);
  log(`WebView2 Runtime installed: ${after.version} (${after.key})`);
  return {present: true, installed: true, ...after};
}

module.exports = {RUNTIME_KEYS, BOOTSTRAPPER_URL, regQuery, installedRuntime, ensureRuntime};
