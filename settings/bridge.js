// Gives the page the shell's public script API. The shell's own call script, which carries the
// run key, is added before this one and owns window.__SHELL_INTERNALS__; the lookup happens on
// every call, so a page never holds on to a stale function.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) {
    return;
  }

  function invoke(name, args) {
    var internals = window.__SHELL_INTERNALS__;
    if (!internals || typeof internals.invoke !== 'function') {
      return Promise.reject('The shell call bridge is not available');
    }
    try {
      return Promise.resolve(internals.invoke(name, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // Frozen and non-writable, so that no page script can swap the call function for its own.
  Object.defineProperty(window, '__SHELL__', {
    value: Object.freeze({ core: Object.freeze({ invoke: invoke }) }),
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
