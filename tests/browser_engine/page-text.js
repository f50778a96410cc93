// The page's console lines and errors as text, the way DevTools shows them, from what the DevTools
// protocol reports (Runtime.consoleAPICalled, Runtime.exceptionThrown, Network.loadingFailed): a
// console call's format applied (%s %d %i %f %o %O, %c dropped), its values previewed a few levels
// deep, where it was written (`app.js:12:5`), console.trace's stack, an error's whole message and
// the first lines of its stack with how many more there were, the reason a CORS check blocked a
// load. Also the bounds on what the page sends the program: a text's length and a rate of lines.
// Pure logic: no protocol calls, no clock of its own.
'use strict';

const MAX_PAGE_TEXT = 8192; // UTF-16 code units of one page text sent on; the rest is cut, its length said
const STACK_LINES = 5; // of a stack, then "… N more"
const MAX_SOURCE = 80; // characters of a file name in a source

// Where a line was written, as DevTools names it: the file's name (not its whole address) with the
// line and column counted from 1; "(index)" for a folder's page, "VM<script>" for a script of no
// address (an eval, a script added by the host). '' when nothing says where.
function sourceOf(where) {
  if (!where || !Number.isInteger(where.lineNumber)) return '';
  const at = `${where.lineNumber + 1}:${(where.columnNumber || 0) + 1}`;
  if (!where.url) return where.scriptId ? `VM${where.scriptId}:${at}` : '';
  let name;
  try {
    const url = new URL(where.url);
    name = /^(https?|file):$/.test(url.protocol) ? url.pathname.slice(url.pathname.lastIndexOf('/') + 1) || '(index)'
                                                 : `${url.protocol}…`;
  } catch (e) {
    name = where.url.slice(where.url.lastIndexOf('/') + 1) || where.url;
  }
  return `${name.length > MAX_SOURCE ? `${name.slice(0, MAX_SOURCE)}…` : name}:${at}`;
}

// A stack as lines "at f (https://…/app.js:3:9)", at most STACK_LINES of them and then "… N more".
function stackLines(lines) {
  if (lines.length <= STACK_LINES) return lines;
  return [...lines.slice(0, STACK_LINES), `… ${lines.length - STACK_LINES} more`];
}

function callFrameLines(stackTrace) {
  return stackLines(((stackTrace && stackTrace.callFrames) || []).map((f) => {
    const where = `${f.url || `VM${f.scriptId}`}:${f.lineNumber + 1}:${f.columnNumber + 1}`;
    return f.functionName ? `at ${f.functionName} (${where})` : `at ${where}`;
  }));
}

// A number for %d, %i (`whole`) or %f, as the console gives it: NaN for what is no number.
function numberText(a, whole) {
  if (a.type !== 'number') return 'NaN';
  if (a.unserializableValue) return a.unserializableValue === '-0' && whole ? '0' : a.unserializableValue;
  return String(whole ? Math.trunc(a.value) : a.value);
}

// A value the console was given (a Runtime.RemoteObject), as the console shows it on one line:
// strings as they are at the top (`quote`: in double quotes, as within an object), objects by
// their preview, the rest by their description.
function valueText(a, quote = false) {
  if (!a) return 'undefined';
  if (a.type === 'string') return quote ? JSON.stringify(a.value) : a.value;
  if (a.unserializableValue) return a.unserializableValue;
  if (a.type === 'undefined') return 'undefined';
  if (a.subtype === 'null') return 'null';
  if ('value' in a && a.type !== 'object') return String(a.value);
  if (a.type === 'function') return functionText(a.description);
  if (a.preview && a.type === 'object' && !['error', 'regexp', 'date', 'node'].includes(a.subtype)) {
    return previewText(a.preview);
  }
  return a.description || a.type;
}

// A function as the console names it: `ƒ name()`.
function functionText(description) {
  const m = /^\s*(?:async\s+)?(?:function\s*\*?\s*([\w$]*)|class\s+([\w$]+)|([\w$]+)\s*\()/.exec(description || '');
  if (m && m[2]) return `class ${m[2]}`;
  return `ƒ ${(m && (m[1] || m[3])) || ''}()`;
}

// An object's preview (the protocol's ObjectPreview) as the console shows it on one line:
// `{a: 1, b: "x", c: [1, 2]}`, `[1, 2, …]`, `Map(1) {1 => "one"}`. A nested object comes with its
// own preview when the engine host asked for one (deepPreview); without it, as the console writes
// one it does not open: `{…}`, `Array(2)`, `Map(1)`.
function previewText(p) {
  if (p.type !== 'object') return p.type === 'string' ? JSON.stringify(p.description) : String(p.description); // a Map's key or value
  const value = (v) => {
    if (v.valuePreview) return previewText(v.valuePreview);
    if (v.type === 'string') return JSON.stringify(v.value);
    if (v.type === 'function') return 'ƒ';
    if (v.type === 'object' && v.value === 'Object') return '{…}';
    return v.value === undefined ? v.type : v.value;
  };
  const more = p.overflow ? ', …' : '';
  if (p.subtype === 'array' || p.subtype === 'typedarray') {
    const items = `[${(p.properties || []).map(value).join(', ')}${more}]`;
    return p.subtype === 'typedarray' && p.description ? `${p.description} ${items}` : items;
  }
  const entries = (p.entries || []).map((e) => (e.key ? `${previewText(e.key)} => ` : '') + previewText(e.value));
  const props = (p.entries ? [] : p.properties || [])
      .map((v) => `${/^[A-Za-z_$][\w$]*$/.test(v.name) ? v.name : JSON.stringify(v.name)}: ${value(v)}`);
  const body = [...entries, ...props].join(', ') + more;
  const name = p.description && p.description !== 'Object' ? `${p.description} ` : '';
  if (!body && name) return name.trim();
  return `${name}{${body}}`;
}

// The values of a console call as one text, its format applied as the console applies it: a first
// argument that is a string takes the values after it for %s, %d, %i, %f, %o and %O (%c and its
// style are dropped, %% is a %), and the values left over follow with a space between.
function formatted(args) {
  if (!args || args.length === 0) return '';
  if (args[0].type !== 'string') return args.map((a) => valueText(a)).join(' ');
  const rest = args.slice(1);
  const text = args[0].value.replace(/%([%sdifoOc])/g, (directive, c) => {
    if (c === '%') return '%';
    if (rest.length === 0) return directive;
    const a = rest.shift();
    switch (c) {
      case 'c': return '';
      case 's': return valueText(a);
      case 'd': case 'i': return numberText(a, true);
      case 'f': return numberText(a, false);
      default: return valueText(a, true); // %o, %O
    }
  });
  return [text, ...rest.map((a) => valueText(a))].join(' ');
}

// A console call (Runtime.consoleAPICalled's parameters) as a text and its source: console.trace's
// stack on the lines after it, an assertion's "Assertion failed".
function consoleLine(p) {
  let text = formatted(p.args);
  if (p.type === 'assert') text = `Assertion failed: ${text || 'console.assert'}`;
  if (p.type === 'trace') text = [text || 'console.trace', ...callFrameLines(p.stackTrace)].join('\n');
  if ((p.type === 'startGroup' || p.type === 'startGroupCollapsed') && !text) text = 'console.group';
  return {text, source: sourceOf(p.stackTrace && p.stackTrace.callFrames[0])};
}

// An uncaught exception or unhandled rejection (Runtime.exceptionThrown's exceptionDetails): its
// whole message (an error's, which may have lines of its own, or the value's preview: `{code: 42}`),
// then its stack (the error's own, else where it was thrown or rejected), and its source (for a
// syntax error, where in its file the error is).
function exceptionLine(d) {
  const e = d.exception;
  let message;
  let stack = [];
  if (e && e.subtype === 'error' && e.description) {
    const lines = e.description.split('\n');
    const first = lines.findIndex((l, k) => k > 0 && /^\s*at /.test(l));
    const end = first < 0 ? lines.length : first;
    message = lines.slice(0, end).join('\n');
    stack = stackLines(lines.slice(end).filter((l) => /^\s*at /.test(l)).map((l) => l.trim()));
  } else {
    message = e ? valueText(e, true) : d.text;
  }
  if (stack.length === 0) stack = callFrameLines(d.stackTrace);
  const top = d.stackTrace && d.stackTrace.callFrames[0];
  return {text: [message, ...stack].join('\n'), source: sourceOf(d.url || d.scriptId ? d : top)};
}

// Why a CORS check blocked a load (Network.loadingFailed's corsErrorStatus), in the browser's words
// made short; a reason not named here by the browser's own name for it.
const CORS_REASONS = {
  MissingAllowOriginHeader: () => 'no \'Access-Control-Allow-Origin\' header on the response',
  PreflightMissingAllowOriginHeader: () => 'no \'Access-Control-Allow-Origin\' header on the preflight response',
  MultipleAllowOriginValues: (v) => `'Access-Control-Allow-Origin' has more than one value: '${v}'`,
  PreflightMultipleAllowOriginValues: (v) => `the preflight's 'Access-Control-Allow-Origin' has more than one value: '${v}'`,
  InvalidAllowOriginValue: (v) => `'Access-Control-Allow-Origin' has an invalid value: '${v}'`,
  PreflightInvalidAllowOriginValue: (v) => `the preflight's 'Access-Control-Allow-Origin' has an invalid value: '${v}'`,
  AllowOriginMismatch: (v) => `'Access-Control-Allow-Origin' is '${v}', not the page's origin`,
  PreflightAllowOriginMismatch: (v) => `the preflight's 'Access-Control-Allow-Origin' is '${v}', not the page's origin`,
  WildcardOriginNotAllowed: () => '\'Access-Control-Allow-Origin\' may not be \'*\' for a request with credentials',
  PreflightWildcardOriginNotAllowed: () => 'the preflight\'s \'Access-Control-Allow-Origin\' may not be \'*\' with credentials',
  InvalidAllowCredentials: (v) => `'Access-Control-Allow-Credentials' is '${v}', not 'true', for a request with credentials`,
  PreflightInvalidStatus: () => 'the preflight response\'s status is not OK',
  PreflightDisallowedRedirect: () => 'the preflight was redirected',
  MethodDisallowedByPreflightResponse: (v) => `method ${v} is not in the preflight's 'Access-Control-Allow-Methods'`,
  HeaderDisallowedByPreflightResponse: (v) => `header ${v} is not in the preflight's 'Access-Control-Allow-Headers'`,
  DisallowedByMode: () => 'the request\'s mode is same-origin',
  CorsDisabledScheme: () => 'the address\'s scheme does not support CORS',
};

function corsReason(status) {
  if (!status || !status.corsError) return '';
  const reason = CORS_REASONS[status.corsError];
  const detail = status.failedParameter || '';
  return `blocked by CORS: ${reason ? reason(detail) : `${status.corsError}${detail ? ` (${detail})` : ''}`}`;
}

// Opens the nested objects of a value's preview, `levels` deep, as far as `calls` asks of the page
// allow: each object's own properties with their previews (`properties(objectId)`: the protocol's
// Runtime.getProperties result), put in as the preview's valuePreview. A value gone meanwhile (the
// page navigated) keeps the preview it has.
async function deepPreview(a, properties, levels = 2, budget = {calls: 8}) {
  const p = a && a.preview;
  if (!p || !a.objectId || levels <= 0 || p.entries) return;
  const nested = (p.properties || []).filter((v) => v.type === 'object' && v.subtype !== 'null' && !v.valuePreview);
  if (nested.length === 0 || budget.calls <= 0) return;
  budget.calls -= 1;
  let found;
  try { found = await properties(a.objectId); } catch (e) { return; }
  for (const v of nested) {
    const own = (found || []).find((d) => d.name === v.name && d.value && d.value.preview);
    if (!own) continue;
    await deepPreview(own.value, properties, levels - 1, budget);
    v.valuePreview = own.value.preview;
  }
}

// A text of at most MAX_PAGE_TEXT code units: a longer one is cut (never inside a surrogate pair)
// and says its whole length, as "… (N chars)".
function bounded(text, max = MAX_PAGE_TEXT) {
  const s = String(text);
  if (s.length <= max) return s;
  const end = /[\ud800-\udbff]/.test(s[max - 1]) ? max - 1 : max;
  return `${s.slice(0, end)}… (${s.length} chars)`;
}

// The rate of a page's lines passed on: `burst` at once, then `perSecond`; the lines over it are
// counted. take(now) says whether a line may go; dropped() gives the count since it was last asked
// and starts counting anew.
class LineBudget {
  constructor(perSecond, burst) {
    this.perSecond = perSecond;
    this.burst = burst;
    this.tokens = burst;
    this.at = -Infinity;
    this.over = 0;
  }

  take(now) {
    if (this.at !== -Infinity) this.tokens = Math.min(this.burst, this.tokens + ((now - this.at) / 1000) * this.perSecond);
    this.at = now;
    if (this.tokens >= 1) {
      this.tokens -= 1;
      return true;
    }
    this.over += 1;
    return false;
  }

  dropped() {
    const n = this.over;
    this.over = 0;
    return n;
  }
}

module.exports = {consoleLine, deepPreview, exceptionLine, corsReason, formatted, valueText, previewText, sourceOf, bounded,
  LineBudget, MAX_PAGE_TEXT, STACK_LINES};
