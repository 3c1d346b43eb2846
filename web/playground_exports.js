// Appended to the playground's program (--post-js). Asyncify wraps every
// export of the program in a JavaScript function that tracks the calls that
// may wait for the browser. Only the run waits; the others (the C library,
// hostStreamCheck, vandrelTraceRecordState) are what the module's own code
// calls, by import or through dlsym, and never wait. They stay the program's
// own WebAssembly functions: dlsym can then put them in the function table
// (it cannot place a JavaScript function whose signature it does not know),
// and the module's calls into them do not pass through JavaScript.
(function () {
  var waiting = { _vandrel_playground_run: true, _main: true, main: true, vandrel_playground_run: true };
  var instrument = Asyncify.instrumentWasmExports;
  Asyncify.instrumentWasmExports = function (exports) {
    var wrapped = instrument(exports);
    for (var name in exports) {
      if (!waiting[name] && typeof exports[name] == 'function') wrapped[name] = exports[name];
    }
    return wrapped;
  };
})();
