// The playground page: a script box, the run, and what it printed. The
// program (vandrel-playground.js) is the web host with vandrel-run's script
// runner; each run is one vandrel-run of the script in the box.
//
// For a test driver: window.vandrelPlayground.ready is a promise of the
// loaded program, and run(script, {trace, sjisSystem, textEncoding, here})
// runs a script and resolves to {status, output, errors, warnings}: the exit
// status as vandrel-run's, the lines printed to standard output and standard
// error, decoded as shown (textEncoding: a TextDecoder label; by default the
// encoding the script works in), and the web host's warnings. stop() stops
// the run as an interrupt does. script() and setScript(text) read and set
// the script box.
//
// The script box is kept in local storage as it is typed, and a link with
// the script in its fragment (#script=...) opens with that script.
(function () {
  'use strict';

  var output = document.getElementById('output');
  var progress = document.getElementById('progress');
  var runButton = document.getElementById('run');
  var stopButton = document.getElementById('stop');
  var scriptArea = document.getElementById('script');
  var hereField = document.getElementById('here');
  var examples = new URL('examples/', document.baseURI).href;
  hereField.value = examples;

  var captured = null;  // the lines of the running script

  function show(text, kind) {
    var line = document.createElement('span');
    if (kind) line.className = kind;
    line.textContent = text + '\n';
    output.appendChild(line);
  }

  function kindOf(text) {
    if (text.indexOf('trace: ') === 0) return 'trace';
    if (text.indexOf('host audit: ') === 0) return 'audit';
    return '';
  }

  // vandrel-run draws a transfer's progress on one line that it rewrites: a
  // carriage return, the text, and an erase to the end of the line. It wipes
  // the line with a carriage return and an erase before it writes anything
  // else, and ends it with a line end to keep it: the last figure of a wait
  // that ended well. A wait that failed, was stopped or counted no byte
  // leaves no figure behind.
  var lastProgress = '';
  function wipeProgress() {
    lastProgress = '';
    progress.textContent = '';
  }
  function keepProgress() {
    record('progress: ' + lastProgress, 'progress');
    wipeProgress();
  }
  function drawProgress(text) {
    lastProgress = text;
    progress.textContent = text;
  }

  // The program's writes arrive as bytes (Module.printBytes), each as it is
  // made, so that the two streams keep the order they were written in and
  // a text the script received shows in the encoding the script works in.
  var carriageReturn = 0x0d;
  var lineFeed = 0x0a;
  var erase = [0x1b, 0x5b, 0x4b];  // ESC [ K
  var unwritten = { 1: new Uint8Array(0), 2: new Uint8Array(0) };
  var chosenEncoding = '';  // the run's textEncoding; '' for the script's
  var decoders = {};

  // Shift-JIS on a Shift-JIS system, where the module converts what it
  // receives into it; otherwise bytes are as the server sent them, and the
  // person may say how to read them. The script's options line may ask for
  // the system too, so the program is asked as the lines arrive.
  function runtimeSaysShiftJis() {
    var ask = Module._vandrel_playground_shift_jis;
    return typeof ask === 'function' && ask() === 1;
  }
  function decoderNow() {
    var label = chosenEncoding;
    if (!label) label = runtimeSaysShiftJis() ? 'shift_jis' : 'utf-8';
    if (!decoders[label]) decoders[label] = new TextDecoder(label);
    return decoders[label];
  }
  function decoded(bytes) {
    return decoderNow().decode(bytes);
  }

  function joined(first, second) {
    var both = new Uint8Array(first.length + second.length);
    both.set(first);
    both.set(second, first.length);
    return both;
  }

  function indexOfErase(bytes, from) {
    for (var i = from; i + erase.length <= bytes.length; i++) {
      if (bytes[i] === erase[0] && bytes[i + 1] === erase[1] && bytes[i + 2] === erase[2]) return i;
    }
    return -1;
  }

  // Takes the progress draws and the whole lines from the front of the
  // bytes; what is left waits for the rest of its line.
  function takeOutput(bytes) {
    for (;;) {
      if (bytes[0] === carriageReturn) {
        var end = indexOfErase(bytes, 1);
        if (end < 0) return bytes;
        if (end === 1) wipeProgress();
        else drawProgress(decoded(bytes.subarray(1, end)));
        bytes = bytes.subarray(end + erase.length);
        continue;
      }
      var lineEnd = bytes.indexOf(lineFeed);
      if (lineEnd < 0) return bytes;
      if (lineEnd === 0 && lastProgress !== '') keepProgress();
      var line = decoded(bytes.subarray(0, lineEnd));
      if (line !== '') record(line);
      bytes = bytes.subarray(lineEnd + 1);
    }
  }

  function takeErrors(bytes) {
    for (var lineEnd = bytes.indexOf(lineFeed); lineEnd >= 0; lineEnd = bytes.indexOf(lineFeed)) {
      printedError(decoded(bytes.subarray(0, lineEnd)));
      bytes = bytes.subarray(lineEnd + 1);
    }
    return bytes;
  }

  function printedBytes(fd, bytes) {
    var waiting = joined(unwritten[fd], bytes);
    unwritten[fd] = fd === 2 ? takeErrors(waiting) : takeOutput(waiting);
  }

  // A last line the program left without its end.
  function takeUnwritten() {
    if (unwritten[1].length > 0) record(decoded(unwritten[1]));
    if (unwritten[2].length > 0) printedError(decoded(unwritten[2]));
    unwritten = { 1: new Uint8Array(0), 2: new Uint8Array(0) };
  }

  function record(text, kind) {
    show(text, kind || kindOf(text));
    if (captured) captured.output.push(text);
  }

  function printedError(text) {
    show(text, 'error');
    if (captured) captured.errors.push(text);
  }

  // What the web host says beyond the codes (why the browser refused a
  // fetch, why a page was not opened) shows where it happened in the run.
  function hostWarned(event) {
    show(event.detail.text, 'warning');
    if (captured) captured.warnings.push(event.detail.text);
  }
  document.addEventListener('vandrel-warning', hostWarned);

  var resolveReady;
  var ready = new Promise(function (resolve) { resolveReady = resolve; });

  // The program's WebAssembly is fetched and compiled from the moment this
  // script runs, while the program's JavaScript still travels and parses:
  // the program then only instantiates it.
  var programWasm = WebAssembly.compileStreaming(fetch('vandrel-playground.wasm', { credentials: 'same-origin' }));
  function instantiateProgram(imports, receive) {
    programWasm.then(function (module) {
      return WebAssembly.instantiate(module, imports).then(function (instance) { receive(instance, module); });
    }).catch(function (error) {
      show('the program could not be loaded: ' + error.message, 'error');
      loadEditor();
    });
    return {};  // the exports arrive through receive
  }

  window.Module = {
    // What the runtime itself says, a failed start say; the program's own
    // writes come as bytes.
    print: function (text) { record(text); },
    printErr: printedError,
    printBytes: printedBytes,
    instantiateWasm: instantiateProgram,
    onRuntimeInitialized: function () {
      // How long a visit waits for Run, from the navigation on.
      performance.mark('vandrel-run-ready');
      runButton.disabled = false;
      runButton.textContent = 'Run';
      resolveReady();
    },
  };

  var running = Promise.resolve();

  function optionWords(options) {
    var words = ['--in-browser', '--audit', '--module', '/vandrel.wasm'];
    if (options.trace) words.push('--trace');
    if (options.sjisSystem) words.push('--sjis-system');
    return words.join(' ');
  }

  // One run at a time: the program waits for the browser inside a run.
  function run(script, options) {
    options = options || {};
    var next = running.then(function () {
      return ready;
    }).then(function () {
      output.textContent = '';
      progress.textContent = '';
      lastProgress = '';
      chosenEncoding = options.textEncoding || '';
      captured = { output: [], errors: [], warnings: [] };
      var folder = '/playground';
      try { Module.FS.mkdir(folder); } catch (e) { /* there already */ }
      var path = folder + '/script.vrun';
      Module.FS.writeFile(path, script);
      return Module.ccall('vandrel_playground_run', 'number', ['string', 'string', 'string'],
        [path, optionWords(options), options.here || hereField.value], { async: true });
    }).then(function (status) {
      takeUnwritten();
      var result = { status: status, output: captured.output, errors: captured.errors, warnings: captured.warnings };
      captured = null;
      if (stopAsked) show('the run was stopped', 'error');
      else if (status !== 0) show('the run ended with status ' + status, 'error');
      stopAsked = false;
      return result;
    }, function (error) {
      if (error && error.stack) console.error(error.stack);
      var result = { status: -1, output: captured ? captured.output : [], errors: [String(error)],
        warnings: captured ? captured.warnings : [] };
      captured = null;
      show('the run stopped: ' + error, 'error');
      return result;
    });
    running = next.then(function () {}, function () {});
    return next;
  }

  // The program checks for it between idle ticks; the run then ends as an
  // interrupted vandrel-run does, its transfers aborted and the audit shown.
  // Called as the bare export: ccall, in the middle of the run's wait, would
  // take the run's own promise for its own.
  var stopAsked = false;
  function stop() {
    if (!captured) return;
    stopAsked = true;
    Module._vandrel_playground_stop();
  }

  // The script box: the page's textarea until the editor has loaded (it
  // comes after the program, so as not to hold up Run), then the editor in
  // its place, with the text typed so far.
  var editor = null;

  function scriptText() {
    return editor ? editor.text() : scriptArea.value;
  }

  function setScriptText(text) {
    if (editor) editor.setText(text);
    else scriptArea.value = text;
  }

  // The editor is the page's largest script: it runs once the program is
  // ready (or has failed), so that parsing it does not hold up Run. Its
  // bytes are preloaded meanwhile.
  var editorAsked = false;
  function loadEditor() {
    if (editorAsked) return;
    editorAsked = true;
    var script = document.createElement('script');
    script.src = 'editor.js';
    document.body.appendChild(script);
  }

  function useEditor() {
    if (editor || !window.vandrelEditor) return;
    editor = window.vandrelEditor.replaceTextarea(scriptArea, { onChange: keepScript, onRun: runFromKeyboard });
  }

  function runFromKeyboard() {
    if (!runButton.disabled) runBox();
  }

  // For a driver: the script set as if pasted over the whole box.
  function setScript(text) {
    setScriptText(text);
    keepScript();
  }

  function runBox() {
    runButton.disabled = true;
    stopButton.disabled = false;
    output.scrollIntoView({ block: 'nearest' });
    return run(scriptText(), {
      trace: document.getElementById('trace').checked,
      sjisSystem: document.getElementById('sjis').checked,
      textEncoding: document.getElementById('text-encoding').value,
      here: hereField.value,
    }).then(function (result) {
      runButton.disabled = false;
      stopButton.disabled = true;
      return result;
    });
  }

  function loadExample(name) {
    if (!name) {
      showScriptState();
      return Promise.resolve();
    }
    return fetch(examples + name + '.vrun').then(function (response) {
      if (!response.ok) throw new Error('HTTP status ' + response.status);
      return response.text();
    }).then(function (text) {
      loaded = { name: name, text: text };
      setScriptText(text);
      keepScript();
      hereField.value = examples;
    }, function (error) {
      show('the example ' + name + ' could not be loaded: ' + error.message, 'error');
      showScriptState();
    });
  }

  // The script a person typed survives a reload, and travels in a link.
  var storedScript = 'vandrel.playground.script';
  var fragmentKey = 'script=';
  var exampleMenu = document.getElementById('example');
  // The example the box holds, as loaded, to tell an edit; no name for the
  // page's own first script.
  var loaded = { name: '', text: scriptArea.value };

  function isEdited() {
    return scriptText() !== loaded.text;
  }

  // The menu names the example while it is as loaded, and says when the
  // box holds an edit, whoever loaded it (the menu, a link or a driver).
  function showScriptState() {
    var edited = isEdited();
    exampleMenu.value = edited ? '' : loaded.name;
    exampleMenu.options[0].textContent = edited ? '(edited script)' : '(your own script)';
  }

  function keepScript() {
    try {
      window.localStorage.setItem(storedScript, scriptText());
    } catch (e) {
      // A page without storage keeps the script for this visit only.
    }
    showScriptState();
  }

  function shareLink() {
    var link = new URL(document.baseURI);
    link.hash = fragmentKey + encodeURIComponent(scriptText());
    return link.href;
  }

  function restoreScript() {
    var hash = window.location.hash.substring(1);
    if (hash.indexOf(fragmentKey) === 0) {
      try {
        setScriptText(decodeURIComponent(hash.substring(fragmentKey.length)));
        return;
      } catch (e) {
        show('the link holds no script that can be read: ' + e.message, 'error');
      }
    }
    var kept = null;
    try {
      kept = window.localStorage.getItem(storedScript);
    } catch (e) {
      kept = null;
    }
    if (kept !== null) setScriptText(kept);
  }

  restoreScript();
  loaded.text = scriptText();
  scriptArea.addEventListener('input', keepScript);

  runButton.addEventListener('click', runBox);
  stopButton.addEventListener('click', stop);
  document.getElementById('share').addEventListener('click', function () {
    var link = shareLink();
    window.history.replaceState(null, '', link);
    var shown = document.getElementById('share-link');
    shown.value = link;
    shown.hidden = false;
    shown.select();
  });
  scriptArea.addEventListener('keydown', function (event) {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      runFromKeyboard();
    }
  });
  document.addEventListener('vandrel-editor-loaded', useEditor);
  ready.then(loadEditor);
  exampleMenu.addEventListener('change', function (event) {
    var name = event.target.value;
    if (isEdited() && !window.confirm('Replace your edited script with the example ' + name + '?')) {
      showScriptState();
      return;
    }
    loadExample(name);
  });

  // The frame #vandrel-page stands in for the page that embeds the movie;
  // its caption says what the movie last opened, and where.
  function showOpenedPage(event) {
    var opened = event.detail;
    // Empty, the frame would be a blank page in the way.
    if (opened.inFrame) document.getElementById('vandrel-page').hidden = false;
    document.getElementById('page-caption').textContent = opened.inFrame
      ? 'Opened in "' + opened.target + '": ' + opened.url
      : 'Opened in a new window: ' + opened.url;
  }
  document.addEventListener('vandrel-page', showOpenedPage);

  window.vandrelPlayground = {
    ready: ready, run: run, runBox: runBox, stop: stop, loadExample: loadExample, shareLink: shareLink,
    script: scriptText, setScript: setScript,
  };
})();
