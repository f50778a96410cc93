// Tests of how the page's console lines and errors read (page-text.js), from DevTools protocol
// events shaped as Chromium sends them (taken from a real Chromium and cut down), and of the
// bounds on what the engine host passes on.
'use strict';
const {describe, it} = require('node:test');
const assert = require('node:assert/strict');
const {consoleLine, exceptionLine, corsReason, deepPreview, bounded, LineBudget, MAX_PAGE_TEXT} = require('../page-text');

const APP = 'https://app.quarndel.example/js/app.js';
const str = (value) => ({type: 'string', value});
const num = (value) => ({type: 'number', value, description: String(value)});
const obj = (properties, extra = {}) => ({type: 'object', className: 'Object', description: 'Object', objectId: 'o1',
  preview: {type: 'object', description: 'Object', overflow: false, properties}, ...extra});
const frame = (functionName, lineNumber, columnNumber, url = APP) => ({functionName, scriptId: '3', url, lineNumber, columnNumber});
const at = (...frames) => ({callFrames: frames});

describe('the page\'s lines as text', () => {
  it('applies a console call\'s format and previews its values, with where it was written', () => {
    const cases = [
      {name: 'format specifiers, %c and its style dropped, the values left over after',
        call: {type: 'log', args: [str('a %s b %d c %i f %f o %o d %cstyled %% e'), str('S'), num(42), num(7.9), num(1.5),
          obj([{name: 'x', type: 'number', value: '1'}]), str('color: red'), str('extra'), num(3)],
        stackTrace: at(frame('f', 11, 4), frame('', 20, 0))},
        text: 'a S b 42 c 7 f 1.5 o {x: 1} d styled % e extra 3', source: 'app.js:12:5'},
      {name: 'a specifier with no value left stays as written; %d of a string is NaN',
        call: {type: 'log', args: [str('%d and %s'), str('x')]}, text: 'NaN and %s', source: ''},
      {name: 'values with no format: strings as they are, others as the console shows them',
        call: {type: 'info', args: [num(1), str('two'), {type: 'boolean', value: true}, {type: 'undefined'},
          {type: 'object', subtype: 'null', value: null}, {type: 'number', unserializableValue: 'NaN', description: 'NaN'},
          {type: 'bigint', unserializableValue: '5n', description: '5n'},
          {type: 'function', description: 'function handler(e) { return e; }'}, {type: 'function', description: 'class Chart {}'}]},
        text: '1 two true undefined null NaN 5n ƒ handler() class Chart', source: ''},
      {name: 'objects one level deep as the console writes one it does not open',
        call: {type: 'warn', args: [str('w'), obj([{name: 'a', type: 'number', value: '1'}, {name: 'b', type: 'string', value: 'x'},
          {name: 'c', type: 'object', value: 'Array(2)', subtype: 'array'}, {name: 'd', type: 'object', value: 'Object'},
          {name: 'f', type: 'function', value: ''}, {name: 'my key', type: 'object', subtype: 'null', value: 'null'}], {})]},
        text: 'w {a: 1, b: "x", c: Array(2), d: {…}, f: ƒ, "my key": null}', source: ''},
      {name: 'a Map, an array with more than the preview holds, an error with its stack',
        call: {type: 'error', args: [
          {type: 'object', subtype: 'map', description: 'Map(1)', preview: {type: 'object', subtype: 'map', description: 'Map(1)',
            overflow: false, properties: [], entries: [{key: {type: 'number', description: '1'}, value: {type: 'string', description: 'one'}}]}},
          {type: 'object', subtype: 'array', description: 'Array(200)', preview: {type: 'object', subtype: 'array',
            description: 'Array(200)', overflow: true, properties: [{name: '0', type: 'number', value: '1'}]}},
          {type: 'object', subtype: 'error', description: 'Error: bad\n    at f (https://a/app.js:1:2)', preview: {}}]},
        text: 'Map(1) {1 => "one"} [1, …] Error: bad\n    at f (https://a/app.js:1:2)', source: ''},
      {name: 'console.trace with its stack, cut with how many more',
        call: {type: 'trace', args: [], stackTrace: at(...Array.from({length: 8}, (_, i) => frame(i ? `f${i}` : '', i, 2)))},
        text: ['console.trace', `at ${APP}:1:3`, ...[1, 2, 3, 4].map((i) => `at f${i} (${APP}:${i + 1}:3)`), '… 3 more'].join('\n'),
        source: 'app.js:1:3'},
      {name: 'an assertion, a group\'s label, a script with no address',
        call: {type: 'assert', args: [str('x is %d'), num(2)], stackTrace: at(frame('', 0, 0, ''))},
        text: 'Assertion failed: x is 2', source: 'VM3:1:1'},
      {name: 'a group with no label', call: {type: 'startGroup', args: []}, text: 'console.group', source: ''},
      {name: 'the page of a folder, and a data address', call: {type: 'log', args: [str('i')],
        stackTrace: at(frame('', 2, 0, 'https://app.quarndel.example/'))}, text: 'i', source: '(index):3:1'},
      {name: 'a data address', call: {type: 'log', args: [str('d')], stackTrace: at(frame('', 0, 9, 'data:text/javascript,1'))},
        text: 'd', source: 'data:…:1:10'},
    ];
    for (const {name, call, text, source} of cases) assert.deepEqual(consoleLine(call), {text, source}, name);
  });

  it('tells an uncaught error or rejection whole, with its source and the first lines of its stack', () => {
    const stack = Array.from({length: 9}, (_, i) => `    at f${i} (${APP}:${i + 1}:1)`).join('\n');
    const cases = [
      {name: 'a thrown object with its contents',
        details: {text: 'Uncaught', lineNumber: 8, columnNumber: 19, url: APP, stackTrace: at(frame('', 8, 19)),
          exception: obj([{name: 'code', type: 'number', value: '43'}, {name: 'nested', type: 'object', value: 'Object'}])},
        text: `{code: 43, nested: {…}}\nat ${APP}:9:20`, source: 'app.js:9:20'},
      {name: 'a rejected value with no stack of its own: where it was rejected',
        details: {text: 'Uncaught (in promise)', lineNumber: 6, columnNumber: 8, url: APP, stackTrace: at(frame('boot', 6, 8)),
          exception: {type: 'string', value: 'refused'}},
        text: `"refused"\nat boot (${APP}:7:9)`, source: 'app.js:7:9'},
      {name: 'an error\'s message of several lines kept whole, its long stack cut',
        details: {text: 'Uncaught (in promise)', lineNumber: 7, columnNumber: 15, url: APP,
          exception: {type: 'object', subtype: 'error', description: `Error: first\nsecond\n${stack}`}},
        text: ['Error: first\nsecond', ...[0, 1, 2, 3, 4].map((i) => `at f${i} (${APP}:${i + 1}:1)`), '… 4 more'].join('\n'),
        source: 'app.js:8:16'},
      {name: 'a syntax error names its file and line',
        details: {text: 'Uncaught', lineNumber: 0, columnNumber: 8, scriptId: '4', url: 'https://app.quarndel.example/bad.js',
          exception: {type: 'object', subtype: 'error', className: 'SyntaxError', description: 'SyntaxError: Unexpected token \';\''}},
        text: 'SyntaxError: Unexpected token \';\'', source: 'bad.js:1:9'},
      {name: 'no exception object: the protocol\'s text', details: {text: 'Script error.', lineNumber: 0, columnNumber: 0},
        text: 'Script error.', source: ''},
    ];
    for (const {name, details, text, source} of cases) assert.deepEqual(exceptionLine(details), {text, source}, name);
  });

  it('says why a CORS check blocked a load', () => {
    const cases = [
      [{corsError: 'MissingAllowOriginHeader', failedParameter: ''}, 'blocked by CORS: no \'Access-Control-Allow-Origin\' header on the response'],
      [{corsError: 'AllowOriginMismatch', failedParameter: 'https://x.example'},
        'blocked by CORS: \'Access-Control-Allow-Origin\' is \'https://x.example\', not the page\'s origin'],
      [{corsError: 'HeaderDisallowedByPreflightResponse', failedParameter: 'x-token'},
        'blocked by CORS: header x-token is not in the preflight\'s \'Access-Control-Allow-Headers\''],
      [{corsError: 'SomeNewReason', failedParameter: 'p'}, 'blocked by CORS: SomeNewReason (p)'],
      [undefined, ''],
    ];
    for (const [status, expected] of cases) assert.equal(corsReason(status), expected, JSON.stringify(status));
  });

  it('opens nested objects a few levels deep, as far as the page still has them', async () => {
    // {a: {b: {c: {d: 1}}}, gone: {x: 1}}: each object's properties as Runtime.getProperties gives them.
    const level = (name, properties, id) => ({name, value: obj(properties, {objectId: id})});
    const pages = {
      top: [level('a', [{name: 'b', type: 'object', value: 'Object'}], 'a')],
      a: [level('b', [{name: 'c', type: 'object', value: 'Object'}], 'b')],
      b: [level('c', [{name: 'd', type: 'number', value: '1'}], 'c')],
    };
    const asked = [];
    const properties = async (id) => {
      asked.push(id);
      if (!pages[id]) throw new Error('Could not find object with given id');
      return pages[id];
    };
    const value = obj([{name: 'a', type: 'object', value: 'Object'}, {name: 'gone', type: 'object', value: 'Object'}], {objectId: 'top'});
    await deepPreview(value, properties);
    assert.equal(consoleLine({type: 'log', args: [value]}).text, '{a: {b: {c: {…}}}, gone: {…}}');
    assert.deepEqual(asked, ['top', 'a']);
    const unknown = obj([{name: 'a', type: 'object', value: 'Object'}], {objectId: 'lost'});
    await deepPreview(unknown, properties);
    assert.equal(consoleLine({type: 'log', args: [unknown]}).text, '{a: {…}}');
  });

  it('bounds a text, saying its whole length, never splitting a character', () => {
    const cases = [
      ['short', 'short'],
      ['x'.repeat(MAX_PAGE_TEXT), 'x'.repeat(MAX_PAGE_TEXT)],
      ['x'.repeat(10 * 1024 * 1024), `${'x'.repeat(MAX_PAGE_TEXT)}… (10485760 chars)`],
      [`${'x'.repeat(MAX_PAGE_TEXT - 1)}😀`, `${'x'.repeat(MAX_PAGE_TEXT - 1)}… (${MAX_PAGE_TEXT + 1} chars)`],
    ];
    for (const [text, expected] of cases) assert.equal(bounded(text), expected, `${text.length} code units`);
  });

  it('passes a burst of lines, then a steady rate, and counts those over it', () => {
    const budget = new LineBudget(10, 3);
    const passed = (times) => times.map((t) => budget.take(t));
    assert.deepEqual(passed([0, 0, 0, 0, 0]), [true, true, true, false, false]);
    assert.equal(budget.dropped(), 2);
    assert.equal(budget.dropped(), 0, 'counted anew');
    assert.deepEqual(passed([100, 150, 200, 200]), [true, false, true, false]); // one each 100 ms
    assert.deepEqual(passed([10000, 10000, 10000, 10000]), [true, true, true, false]); // the burst again, no more
    assert.equal(budget.dropped(), 3);
  });
});
