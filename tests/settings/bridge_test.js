// Runs the page-start bridge in a fresh script context whose global object stands in for the
// page's window, and checks what the page relies on.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');

const source = fs.readFileSync(process.argv[2], 'utf8');

function freshWindow() {
  const context = vm.createContext({});
  vm.runInContext('var window = this;', context);
  vm.runInContext(source, context);
  return context;
}

const cases = {
  'core.invoke hands name and arguments to the internals set up after the bridge': async () => {
    const window = freshWindow();
    const calls = [];
    window.__SHELL_INTERNALS__ = { invoke: (name, args) => { calls.push([name, args]); return Promise.resolve('10'); } };
    const args = { minutes: 10 };
    assert.equal(await window.__SHELL__.core.invoke('set_monitor_timeout', args), '10');
    assert.equal(await window.__SHELL__.core.invoke('get_current_timeout'), '10');
    assert.deepEqual(calls, [['set_monitor_timeout', args], ['get_current_timeout', undefined]]);
    assert.equal(calls[0][1], args, 'the argument object is passed on, not copied');
  },

  'the internals are looked up on every call': async () => {
    const window = freshWindow();
    window.__SHELL_INTERNALS__ = { invoke: () => Promise.resolve('first') };
    assert.equal(await window.__SHELL__.core.invoke('x'), 'first');
    window.__SHELL_INTERNALS__ = { invoke: () => Promise.resolve('second') };
    assert.equal(await window.__SHELL__.core.invoke('x'), 'second');
  },

  'a rejection of the call reaches the page unchanged': async () => {
    const window = freshWindow();
    window.__SHELL_INTERNALS__ = { invoke: (name) => Promise.reject('Command ' + name + ' not found') };
    await assert.rejects(window.__SHELL__.core.invoke('nope'), (e) => e === 'Command nope not found');
  },

  'missing or broken internals give a rejected promise, never a throw': async () => {
    for (const internals of [undefined, null, {}, { invoke: 'not a function' }]) {
      const window = freshWindow();
      window.__SHELL_INTERNALS__ = internals;
      let result;
      assert.doesNotThrow(() => { result = window.__SHELL__.core.invoke('get_current_timeout'); });
      await assert.rejects(result, (e) => typeof e === 'string' && e.length > 0);
    }
    const window = freshWindow();
    const failure = new Error('boom');
    window.__SHELL_INTERNALS__ = { invoke: () => { throw failure; } };
    await assert.rejects(window.__SHELL__.core.invoke('x'), (e) => e === failure);
  },

  'page scripts cannot replace the API or its call function': async () => {
    const window = freshWindow();
    const api = window.__SHELL__;
    const invoke = api.core.invoke;
    assert.throws(() => vm.runInContext('"use strict"; window.__SHELL__ = {};', window), { name: 'TypeError' });
    assert.throws(() => vm.runInContext('"use strict"; window.__SHELL__.core.invoke = null;', window), { name: 'TypeError' });
    assert.throws(() => vm.runInContext('"use strict"; window.__SHELL__.core = {};', window), { name: 'TypeError' });
    // A script context's global may swallow the strict-mode error of a failed delete; what
    // counts is that the object stays.
    try { vm.runInContext('delete window.__SHELL__;', window); } catch (e) { assert.equal(e.name, 'TypeError'); }
    assert.equal(window.__SHELL__, api);
    assert.equal(window.__SHELL__.core.invoke, invoke);
  },

  'running the bridge twice keeps the first API': async () => {
    const window = freshWindow();
    const api = window.__SHELL__;
    assert.doesNotThrow(() => vm.runInContext(source, window));
    assert.equal(window.__SHELL__, api);
  },
};

(async () => {
  let failed = 0;
  for (const [name, run] of Object.entries(cases)) {
    try {
      await run();
      console.log('ok   ' + name);
    } catch (error) {
      failed += 1;
      console.log('FAIL ' + name + '\n' + error.stack);
    }
  }
  process.exit(failed ? 1 : 0);
})();
