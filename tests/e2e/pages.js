// The suite's own pages, served over HTTPS for the program's home host and for another origin.
// The home page holds an iframe of each origin; every frame tells its parent whether it has the
// page bridge, and does what the parent asks of it (a call through the bridge, a clipboard read),
// so that the checks see a cross-origin frame through the top document alone.
'use strict';

const FRAME_SCRIPT = `
  const report = (m) => parent.postMessage(Object.assign({frame: location.origin}, m), '*');
  const seen = [];
  window.chrome?.webview?.addEventListener('message', (e) => seen.push(e.data));
  addEventListener('message', async (e) => {
    const ask = e.data || {};
    if (ask.do === 'invoke') {
      window.external.invoke(ask.text);
      setTimeout(() => report({did: 'invoke', seen}), ask.waitMs);
    } else if (ask.do === 'clipboard') {
      const result = await Promise.race([
        navigator.clipboard.readText().then(() => 'granted', (err) => 'refused ' + err.name),
        new Promise((r) => setTimeout(() => r('unanswered'), ask.waitMs)),
      ]);
      report({did: 'clipboard', result});
    }
  });
  report({invoke: typeof window.external?.invoke});
`;

// The page script of every top-level document: what came back from the host, by kind.
const TOP_SCRIPT = `
  window.e2e = {messages: [], frames: {}, answers: {}};
  window.chrome?.webview?.addEventListener('message', (e) => window.e2e.messages.push(e.data));
  addEventListener('message', (e) => {
    const m = e.data || {};
    if (!m.frame) return;
    if (m.did) window.e2e.answers[m.frame + ' ' + m.did] = m;
    else window.e2e.frames[m.frame] = m.invoke;
  });
`;

function page(title, body, script) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title>
<style>body{font:16px sans-serif;background:#1e3a5f;color:#fff;margin:0;padding:12px}
iframe{width:45%;height:160px;border:2px solid #9cf;background:#fff}</style></head>
<body>${body}<script>${script}</script></body></html>`;
}

// The request handler for both origins. `otherOrigin` is https://<other host>.
function handler(otherOrigin) {
  const pages = {
    '/': page('Quarndel Pro end-to-end',
        `<h1>Quarndel Pro end-to-end</h1><p id="state">the suite's home page</p>
<iframe id="same" src="/frame.html"></iframe>
<iframe id="other" src="${otherOrigin}/frame.html" allow="clipboard-read"></iframe>`, TOP_SCRIPT),
    '/second.html': page('second page', '<h1>The second page</h1>', TOP_SCRIPT),
    '/frame.html': page('frame', '<p>a frame</p>', FRAME_SCRIPT),
  };
  return (req, res) => {
    const name = new URL(req.url, 'https://host').pathname;
    const body = pages[name];
    res.writeHead(body ? 200 : 404, {'Content-Type': body ? 'text/html; charset=utf-8' : 'text/plain',
      'Cache-Control': 'no-store'});
    res.end(body || 'not found\n');
  };
}

module.exports = {handler};
