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

// What the program writes to standard output and standard error reaches the
// page as bytes, each write as it is made, when the page asks for them with
// Module.printBytes(fd, bytes). The terminal of the runtime would decode
// each line as UTF-8, which a text received in a Japanese encoding is not,
// and would hold a line without its end (the progress line, its wipe) until
// the next line, behind what standard error wrote in between.
(function () {
  var write = TTY.stream_ops.write;
  TTY.stream_ops.write = function (stream, buffer, offset, length, position) {
    var take = Module['printBytes'];
    if (!take) return write.call(this, stream, buffer, offset, length, position);
    var fd = stream.tty && stream.tty.ops === TTY.default_tty1_ops ? 2 : 1;
    take(fd, new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length).slice());
    return length;
  };
})();
