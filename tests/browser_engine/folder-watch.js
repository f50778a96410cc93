// The saves under a served folder, for --watch: each burst of changes (saves closer than the
// debounce) is handed on once, as the names of the files saved. Every folder of the tree is
// watched by name (one inotify watch per folder, none per file), so a file replaced by a rename
// (sed -i, an editor's "safe write", mv tmp index.html) is seen as a save of its name, this time
// and every later time; Node's own recursive watch follows the files' inodes on Linux and loses a
// file after its first rename. The served folder itself may go and come back (rm -rf dist &&
// cp -r build dist): its parent is watched for it, and the burst ends only once it is there again.
'use strict';

const fs = require('fs');
const path = require('path');

// Editors' swap, backup and temporary files (vim's 4913 probe among them), and hidden names.
const IGNORED = /(^|\/)\.|~$|\.sw[a-p]$|\.tmp$|(^|\/)4913$/;

// Watches `root` until close(); `onSaved(names)` hears of each burst, with the names (relative,
// "/"-separated) of the files of it that are there now, or, when none is (a deletion), of those
// that went. `onNote(text)` hears of what the watch can't follow (a folder it can't watch, the
// served folder gone for now).
function watchFolder(root, {debounceMs, onSaved, onNote = () => {}}) {
  const watched = new Map(); // folder (relative, '' for the root) -> fs.FSWatcher
  let names = new Set();
  let timer = null;
  let closed = false;

  const fire = () => {
    timer = null;
    if (closed || !names.size) return;
    if (!isFolder(root)) return; // replaced and not there again yet: the burst goes on when it is
    const all = [...names].sort();
    names = new Set();
    const there = all.filter((n) => isFile(path.join(root, n)));
    onSaved(there.length ? there : all);
  };
  const changed = (name) => {
    names.add(name);
    clearTimeout(timer);
    timer = setTimeout(fire, debounceMs);
  };

  // Stops watching `rel` and every folder under it (gone, or about to be watched afresh).
  const unwatch = (rel) => {
    for (const [dir, watcher] of watched) {
      if (rel === '' || dir === rel || dir.startsWith(rel + '/')) {
        watcher.close();
        watched.delete(dir);
      }
    }
  };
  // Watches folder `rel` and those under it; with `saving`, each file found there is a save (a
  // folder that has just appeared: its files may have been written before its watch began).
  const watch = (rel, saving) => {
    const dir = path.join(root, rel);
    const ino = inode(dir);
    let watcher;
    try {
      watcher = fs.watch(dir, (event, name) => {
        // A folder's watch also tells of the folder's own removal: that is its parent's to say.
        if (name && inode(dir) === ino) seen(rel, String(name), event);
      });
    } catch (e) {
      if (e.code !== 'ENOENT' && e.code !== 'ENOTDIR') onNote(`served folder: ${dir} is not watched (${e.message})`);
      return;
    }
    watcher.on('error', () => unwatch(rel)); // the folder went: its parent's watch says so
    watched.set(rel, watcher);
    let entries = [];
    try { entries = fs.readdirSync(dir, {withFileTypes: true}); } catch (e) { return; }
    for (const entry of entries) {
      const child = rel ? `${rel}/${entry.name}` : entry.name;
      if (IGNORED.test(child)) continue;
      if (entry.isDirectory()) watch(child, saving);
      else if (saving) changed(child);
    }
  };
  // An event of folder `rel` about its entry `name`: a file changed, or an entry came or went.
  const seen = (rel, name, event) => {
    const child = rel ? `${rel}/${name}` : name;
    if (closed || IGNORED.test(child)) return;
    if (isFolder(path.join(root, child))) {
      // A folder that came (made, moved here, replaced): watched afresh, its files saved.
      if (event === 'rename' || !watched.has(child)) {
        unwatch(child);
        watch(child, true);
      }
      return;
    }
    unwatch(child); // when it was a folder, its files went with it
    changed(child);
  };

  // The served folder's parent, for the served folder's own removal and return.
  const base = path.basename(root);
  let parent = null;
  let rootThere = true;
  try {
    parent = fs.watch(path.dirname(root), (event, name) => {
      if (closed || String(name) !== base || (event !== 'rename' && watched.has(''))) return;
      unwatch('');
      if (isFolder(root)) {
        rootThere = true;
        watch('', true);
      } else if (rootThere) {
        rootThere = false;
        onNote(`served folder ${root} is gone: its saves wait until it is back`);
      }
    });
    parent.on('error', () => {});
  } catch (e) {
    onNote(`served folder: ${path.dirname(root)} is not watched (${e.message}): ${base} replaced as a whole is not followed`);
  }
  watch('', false);

  return {
    close() {
      closed = true;
      clearTimeout(timer);
      unwatch('');
      if (parent) parent.close();
    },
  };
}

const inode = (p) => fs.statSync(p, {throwIfNoEntry: false})?.ino;
function isFolder(p) {
  return fs.statSync(p, {throwIfNoEntry: false})?.isDirectory() === true;
}
function isFile(p) {
  return fs.statSync(p, {throwIfNoEntry: false})?.isFile() === true;
}

module.exports = {watchFolder, IGNORED};
