// A page that embeds the web host as another site would: no playground, its
// own functions for the movie to call, and the policy from its query string
// (?trust=javascript lets the movie's javascript: URLs run here).
//
// window.embedded.run(script) runs a call script and resolves to its exit
// status; window.pageCalls holds what reached movieCalledPage.
(function () {
  'use strict';

  var trust = new URLSearchParams(window.location.search).get('trust');
  window.pageCalls = [];
  window.movieCalledPage = function (text) { window.pageCalls.push(String(text)); };

  var resolveReady;
  var ready = new Promise(function (resolve) { resolveReady = resolve; });
  var lines = [];
  window.Module = {
    vandrelPagePolicy: { allowJavaScriptUrls: trust === 'javascript' },
    print: function (text) { lines.push(text); },
    printErr: function (text) { lines.push(text); },
    onRuntimeInitialized: function () { resolveReady(); },
    // The program's files lie beside the playground, not beside this page.
    locateFile: function (name) { return new URL('../../' + name, document.baseURI).href; },
  };

  function run(script) {
    return ready.then(function () {
      lines.length = 0;
      Module.FS.writeFile('/embedded.vrun', script);
      return Module.ccall('vandrel_playground_run', 'number', ['string', 'string', 'string'],
        ['/embedded.vrun', '--in-browser --audit --module /vandrel.wasm', document.baseURI], { async: true });
    }).then(function (status) {
      return { status: status, lines: lines.slice() };
    });
  }

  window.embedded = { ready: ready, run: run };
})();
