// The demo web app's script: draws the order flow chart, uses the desktop host as the real web
// application does (calls through window.external.invoke answered via window._rpc, echoes, the
// clipboard) and reports everything it sees on its status panel and as "demo: " console lines,
// which the tests read from the stand-in runtime's log.
(() => {
  'use strict';
  const say = (text) => console.log('demo: ' + text);
  const status = (id, text, good) => {
    const item = document.getElementById('s-' + id);
    if (!item) return;
    item.querySelector('span').textContent = text;
    item.className = good === undefined ? '' : good ? 'good' : 'bad';
  };
  const isHome = !!document.getElementById('flow');
  const invoke = window.external && window.external.invoke;
  const bridge = typeof invoke === 'function';
  const webview = window.chrome && window.chrome.webview;

  // The page-side client: pending calls wait in window._rpc until the host's reply script
  // resolves them.
  window._rpc = window._rpc || {};
  let nextId = 1;
  const sent = new Set();
  const send = (text) => {
    sent.add(text);
    window.external.invoke(text);
  };
  const call = (method, params) => new Promise((resolve, reject) => {
    const id = nextId++;
    window._rpc[id] = {resolve, reject};
    send(JSON.stringify({id, method, params}));
  });
  const callWithId = (method, params) => {
    const id = nextId;
    return {id, promise: call(method, params)};
  };

  let flood = null;
  if (webview) {
    webview.addEventListener('message', (event) => {
      const text = event.data;
      if (flood && flood.index.has(text)) {
        const i = flood.index.get(text);
        if (i !== flood.echoes) flood.echoesInOrder = false;
        flood.echoes++;
        flood.check();
        return;
      }
      if (sent.has(text)) {
        say(`echo received ${JSON.stringify(String(text))}`);
        status('echo', String(text), true);
      } else {
        say(`message ${JSON.stringify(String(text))}`);
      }
    });
  }

  const size = () => {
    say(`size ${window.innerWidth}x${window.innerHeight}`);
    status('size', `${window.innerWidth} × ${window.innerHeight}`);
  };
  window.addEventListener('resize', () => { size(); draw(); });
  window.addEventListener('mousedown', (e) => {
    say(`click ${Math.round(e.clientX)},${Math.round(e.clientY)} button=${e.button}`);
    status('input', `click at ${Math.round(e.clientX)}, ${Math.round(e.clientY)}`);
  });
  window.addEventListener('keydown', (e) => {
    say(`key ${e.key}`);
    status('input', `key ${e.key}`);
  });

  window.demo = {
    goSecond() { location.href = '/second.html'; },
    frameClipboard() {
      const frame = document.getElementById('partner');
      frame.contentWindow.postMessage('clipboard', '*');
    },
    // Sends n calls as fast as it can and checks that every echo and every reply comes, in order.
    flood(n) {
      const state = {n, index: new Map(), echoes: 0, echoesInOrder: true, replies: 0, repliesInOrder: true, done: false};
      const finish = () => {
        if (state.done) return;
        state.done = true;
        clearTimeout(state.timer);
        flood = null;
        say(`flood n=${n} echoes=${state.echoes} echoesInOrder=${state.echoesInOrder} replies=${state.replies} repliesInOrder=${state.repliesInOrder}`);
      };
      state.check = () => { if (state.echoes >= n && state.replies >= n) finish(); };
      // Long enough for a loaded machine; the end-to-end test waits 180 s for the line.
      state.timer = setTimeout(finish, 150000);
      flood = state;
      for (let i = 0; i < n; i++) {
        const id = nextId;
        const text = JSON.stringify({id, method: 'app.flood', params: [i]});
        state.index.set(text, i);
        new Promise((resolve, reject) => {
          nextId++;
          window._rpc[id] = {resolve, reject};
          window.external.invoke(text);
        }).then(() => {
          if (state.done) return;
          if (i !== state.replies) state.repliesInOrder = false;
          state.replies++;
          state.check();
        });
      }
      if (n <= 0) finish();
    },
  };

  // The order flow chart: for each 5 s bar, bid and ask volume at each price, the bar's range
  // and its point of control (the price with the most volume). Made-up but steady data.
  let seed = 20261217;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const bars = [];
  let price = 100;
  for (let b = 0; b < 18; b++) {
    const open = price;
    price += Math.round((random() - 0.48) * 6);
    const low = Math.min(open, price) - Math.round(random() * 3);
    const high = Math.max(open, price) + Math.round(random() * 3);
    const levels = [];
    for (let p = low; p <= high; p++) {
      const weight = 1 - Math.abs(p - (low + high) / 2) / (high - low + 1);
      levels.push({p, bid: Math.round((20 + random() * 140) * weight), ask: Math.round((20 + random() * 140) * weight)});
    }
    bars.push({open, close: price, low, high, levels});
  }
  const canvas = document.getElementById('flow');
  function draw() {
    if (!canvas) return;
    const ratio = window.devicePixelRatio || 1;
    const w = canvas.clientWidth, h = canvas.clientHeight;
    canvas.width = Math.max(1, w * ratio);
    canvas.height = Math.max(1, h * ratio);
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.fillStyle = '#132b47';
    g.fillRect(0, 0, w, h);
    const lo = Math.min(...bars.map((b) => b.low)) - 1, hi = Math.max(...bars.map((b) => b.high)) + 1;
    const left = 56, top = 12, bottom = 28;
    const row = (h - top - bottom) / (hi - lo + 1);
    const col = (w - left - 12) / bars.length;
    const y = (p) => top + (hi - p) * row;
    g.font = '11px system-ui, sans-serif';
    g.fillStyle = '#6f8aa6';
    g.strokeStyle = '#1f3d60';
    g.lineWidth = 1;
    for (let p = lo; p <= hi; p += 2) {
      g.beginPath(); g.moveTo(left, y(p) + row / 2); g.lineTo(w - 12, y(p) + row / 2); g.stroke();
      g.fillText(p.toFixed(2), 8, y(p) + row / 2 + 4);
    }
    const most = Math.max(...bars.flatMap((b) => b.levels.map((l) => Math.max(l.bid, l.ask))));
    bars.forEach((bar, i) => {
      const x = left + i * col, mid = x + col / 2, half = col / 2 - 4;
      const poc = bar.levels.reduce((a, l) => (l.bid + l.ask > a.bid + a.ask ? l : a));
      for (const l of bar.levels) {
        const bh = Math.max(2, row - 2);
        g.fillStyle = '#e5534b';
        g.fillRect(mid - half * l.bid / most, y(l.p) + 1, half * l.bid / most, bh);
        g.fillStyle = '#3fb68b';
        g.fillRect(mid, y(l.p) + 1, half * l.ask / most, bh);
        if (l === poc) {
          g.strokeStyle = '#f0b429';
          g.lineWidth = 2;
          g.strokeRect(mid - half, y(l.p) + 1, half * 2, bh);
        }
      }
      g.strokeStyle = bar.close >= bar.open ? '#3fb68b' : '#e5534b';
      g.lineWidth = 1;
      g.strokeRect(x + 2, y(bar.high), col - 4, (bar.high - bar.low + 1) * row);
      if (i % 3 === 0) {
        g.fillStyle = '#6f8aa6';
        g.fillText(`10:${String(14 + Math.floor(i * 5 / 60)).padStart(2, '0')}:${String((i * 5) % 60).padStart(2, '0')}`, x + 2, h - 10);
      }
    });
  }

  // The last bar is live: a trade moves its volume four times a second and the chart is drawn again
  // at the next animation frame. Hidden (the window minimised), the page stops its feed and draws
  // nothing; shown again, it goes on from where it was.
  const live = {trades: 0, timer: 0, drawing: false};
  window.demo.live = live;
  const trade = () => {
    const bar = bars[bars.length - 1];
    const level = bar.levels[Math.floor(random() * bar.levels.length)];
    const side = random() < 0.5 ? 'bid' : 'ask';
    level[side] = Math.max(5, level[side] + Math.round((random() - 0.5) * 10)); // a steady walk
    live.trades++;
    if (!live.drawing) {
      live.drawing = true;
      requestAnimationFrame(() => { live.drawing = false; draw(); });
    }
  };
  const follow = () => {
    clearInterval(live.timer);
    live.timer = document.hidden ? 0 : setInterval(trade, 250);
  };
  document.addEventListener('visibilitychange', () => {
    say(`visibility ${document.visibilityState} trades=${live.trades}`);
    follow();
  });

  const frame = document.getElementById('partner');
  if (frame && window.demoConfig) frame.src = `https://${window.demoConfig.otherHost}/frame.html`;
  draw();
  if (canvas) follow();
  say(`ready bridge=${bridge} url=${location.href}`);
  status('bridge', bridge ? 'present' : 'missing', bridge);
  size();
  if (!isHome || !bridge) return;

  const hello = callWithId('app.hello', []);
  hello.promise.then((value) => {
    const cleared = window._rpc[hello.id] === undefined;
    say(`call answered id=${hello.id} value=${JSON.stringify(value)} cleared=${cleared}`);
    status('call', `app.hello → ${JSON.stringify(value)}`, cleared);
  });
  send('hello from the page');
  if (navigator.clipboard && navigator.clipboard.readText) {
    navigator.clipboard.readText().then(
        () => { say('clipboard allowed'); status('clipboard', 'allowed', true); },
        (e) => { say(`clipboard refused ${e.name}`); status('clipboard', `refused (${e.name})`, false); });
  } else {
    say('clipboard refused NotSupportedError');
    status('clipboard', 'not available', false);
  }
})();
