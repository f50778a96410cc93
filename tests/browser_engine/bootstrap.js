// The engine host's bootstrap, run in every frame's main world before anything else: the
// window.chrome.webview object of WebView2 and wrappers of the calls that ask for a permission.
// It reaches the engine host through the binding __qpHost (one JSON text per call); the host
// answers through __qpDeliver (a web message) and __qpAnswer (a permission decision). The host
// takes the asking frame's origin from its execution context, never from these texts.
(() => {
  'use strict';
  if (window.chrome && window.chrome.webview) return;
  const binding = window.__qpHost;
  const call = (message) => (binding || window.__qpHost)(JSON.stringify(message));
  const hidden = (name, value) =>
    Object.defineProperty(window, name, {value, writable: false, configurable: false, enumerable: false});

  const target = new EventTarget();
  const webview = {
    postMessage(value) {
      const json = JSON.stringify(value);
      call({t: 'post', json: json === undefined ? 'null' : json, isString: typeof value === 'string'});
    },
    addEventListener: (...args) => target.addEventListener(...args),
    removeEventListener: (...args) => target.removeEventListener(...args),
  };
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', {value: webview, enumerable: true});
  hidden('__qpDeliver', (text) => { target.dispatchEvent(new MessageEvent('message', {data: text})); });

  let nextAsk = 1;
  const pending = new Map();
  const ask = (kind) => new Promise((resolve) => {
    const id = nextAsk++;
    pending.set(id, resolve);
    const userInitiated = !!(navigator.userActivation && navigator.userActivation.isActive);
    call({t: 'perm', id, kind, userInitiated});
  });
  hidden('__qpAnswer', (id, allow) => {
    const resolve = pending.get(id);
    if (resolve) {
      pending.delete(id);
      resolve(!!allow);
    }
  });
  const policyAllows = (feature) => {
    const policy = document.featurePolicy;
    try { return !policy || policy.allowsFeature(feature); } catch (e) { return true; }
  };
  const refusal = () => new DOMException('Permission denied.', 'NotAllowedError');
  const replace = (object, name, make) => {
    if (!object || typeof object[name] !== 'function') return;
    const original = object[name];
    Object.defineProperty(object, name,
        {value: make((...args) => original.apply(object, args)), writable: true, configurable: true});
  };

  replace(navigator.clipboard, 'readText', (readText) => function() {
    if (!policyAllows('clipboard-read')) return Promise.reject(refusal());
    return ask(6).then((ok) => ok ? readText() : Promise.reject(refusal()));
  });
  replace(navigator.mediaDevices, 'getUserMedia', (getUserMedia) => async function(constraints) {
    const kinds = [];
    if (constraints && constraints.audio) kinds.push([1, 'microphone']);
    if (constraints && constraints.video) kinds.push([2, 'camera']);
    for (const [kind, feature] of kinds) {
      if (!policyAllows(feature) || !(await ask(kind))) throw refusal();
    }
    return getUserMedia(constraints);
  });
  const geoDenied = (error) => {
    if (typeof error === 'function') error({code: 1, message: 'User denied Geolocation', PERMISSION_DENIED: 1});
  };
  replace(navigator.geolocation, 'getCurrentPosition', (get) => function(success, error, options) {
    if (!policyAllows('geolocation')) return geoDenied(error);
    ask(3).then((ok) => ok ? get(success, error, options) : geoDenied(error));
  });
  const watches = new Map();
  let nextWatch = 1;
  replace(navigator.geolocation, 'watchPosition', (watch) => function(success, error, options) {
    const id = nextWatch++;
    watches.set(id, null);
    if (!policyAllows('geolocation')) { geoDenied(error); return id; }
    ask(3).then((ok) => {
      if (!watches.has(id)) return;
      if (ok) watches.set(id, watch(success, error, options));
      else geoDenied(error);
    });
    return id;
  });
  replace(navigator.geolocation, 'clearWatch', (clear) => function(id) {
    const real = watches.get(id);
    watches.delete(id);
    if (real !== null && real !== undefined) clear(real);
  });
  if (window.Notification) {
    replace(window.Notification, 'requestPermission', () => function(callback) {
      const asked = ask(4); // not a policy-controlled feature
      return asked.then((ok) => {
        const state = ok ? 'granted' : 'denied';
        if (typeof callback === 'function') callback(state);
        return state;
      });
    });
  }
})();
