// The web host's side in the page: fetch() transfers, the browser functions,
// downloads, local storage. Linked with --js-library; the C++ side declares
// these functions in web_calls.h.
//
// A transfer's response body is read from its stream as the browser delivers
// it; the pieces wait here until the host's next idle tick takes them.
//
// A movie may come from anyone, so the page that embeds the host says what
// its movies may do, once, before the program loads:
//   Module.vandrelPagePolicy = {
//     allowJavaScriptUrls: false,  // true: gotoNetPage("javascript:...") runs in this page
//   };
// Whatever it says, data:, blob:, vbscript: and file: pages are never opened,
// and every window opens with noopener.
//
// A page that stands in for the one embedding the movie (the playground)
// holds a frame of id "vandrel-page": the pages of "_self" and of named
// targets open in it, and the page itself stays. The frame must be
// sandboxed, and not with allow-scripts and allow-same-origin together, with
// which a page of the same origin could lift its own sandbox. Every page
// opened is told to the page with a CustomEvent "vandrel-page" on its
// document, detail {url, target, inFrame}.
//
// What the codes of a failed transfer or a refused page cannot say (why the
// browser refused a fetch, why a page was not opened) goes to the console
// and to the page, with a CustomEvent "vandrel-warning" on its document,
// detail {text}, so that a page can show it to the person.

var VandrelWebHostLibrary = {
  $VandrelWeb: {
    transfers: {},
    // The codes of net_errors.h, as signed 32-bit integers.
    codes: {
      httpStatusBase: 0x80042000 | 0,
      badUrl: 0x80042007 | 0,
      connectionLost: 0x8004200A | 0,
      aborted: 0x8004200C | 0,
      transferFailed: 0x8004200F | 0,
      pageUrlRefused: 0x80042100 | 0,
    },
    policy: { allowJavaScriptUrls: false },
    // Taken when the program starts, so that later changes to Module (by a
    // page script the movie reached, say) do not widen it.
    takePolicy: function () {
      var given = Module['vandrelPagePolicy'] || {};
      VandrelWeb.policy = Object.freeze({ allowJavaScriptUrls: given.allowJavaScriptUrls === true });
    },
    // Pages whose URL carries code or content of the movie's own making: in
    // a window of this page they would run with its origin.
    scriptedSchemes: ['javascript:', 'data:', 'blob:', 'vbscript:'],
    // A short form of a URL for a console line; a script URL can be long.
    shortened: function (url) { return url.length > 80 ? url.substring(0, 77) + '...' : url; },
    refusePage: function (url, why) {
      VandrelWeb.tell('vandrel: gotoNetPage refused ' + VandrelWeb.shortened(url.href) + ': ' + why);
      return VandrelWeb.codes.pageUrlRefused;
    },
    refuseScriptedPage: function (url) {
      var why = 'this page does not let movies open ' + VandrelWeb.scriptedSchemes.join(', ') +
        ' URLs, which would run in its origin.';
      if (url.protocol === 'javascript:') {
        why += ' A page that trusts its movies allows javascript: URLs by setting ' +
          'Module.vandrelPagePolicy = {allowJavaScriptUrls: true} before the program loads.';
      }
      return VandrelWeb.refusePage(url, why);
    },
    frameId: 'vandrel-page',
    // The frame for a target other than a new window, or null.
    frameFor: function (target) {
      if (target === '_blank') return null;
      var frame = document.getElementById(VandrelWeb.frameId);
      return frame instanceof HTMLIFrameElement ? frame : null;
    },
    safelySandboxed: function (frame) {
      var tokens = frame.sandbox;
      return frame.hasAttribute('sandbox') && !(tokens.contains('allow-scripts') && tokens.contains('allow-same-origin'));
    },
    openInFrame: function (frame, page, target) {
      if (!VandrelWeb.safelySandboxed(frame)) {
        return VandrelWeb.refusePage(page, 'the frame #' + VandrelWeb.frameId + ' of this page, where it would open, ' +
          'needs a sandbox attribute without allow-scripts and allow-same-origin together.');
      }
      frame.src = page.href;
      VandrelWeb.tellOpened(page, target, true);
      return 0;
    },
    tellOpened: function (page, target, inFrame) {
      document.dispatchEvent(new CustomEvent('vandrel-page', { detail: { url: page.href, target: target, inFrame: inFrame } }));
    },
    fetchableSchemes: ['http:', 'https:', 'data:', 'blob:'],
    warn: function (text) { console.warn(text); },
    tell: function (text) {
      console.warn(text);
      document.dispatchEvent(new CustomEvent('vandrel-warning', { detail: { text: text } }));
    },
    // Ports the browser never connects to, for any page (the bad ports of
    // the Fetch standard): a fetch there fails as if nothing listened.
    blockedPorts: [1, 7, 9, 11, 13, 15, 17, 19, 20, 21, 22, 23, 25, 37, 42, 43, 53, 69, 77, 79, 87, 95, 101, 102,
      103, 104, 109, 110, 111, 113, 115, 117, 119, 123, 135, 137, 139, 143, 161, 179, 389, 427, 465, 512, 513, 514,
      515, 526, 530, 531, 532, 540, 548, 554, 556, 563, 587, 601, 636, 989, 990, 993, 995, 1719, 1720, 1723, 2049,
      3659, 4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080],
    portOf: function (url) {
      if (url.port !== '') return Number(url.port);
      return url.protocol === 'https:' ? 443 : 80;
    },
    // A browser tells a page nothing of why it refused a fetch: the causes
    // that the URL and the browser's state leave, the likeliest first.
    refusalCauses: function (url) {
      if (!navigator.onLine) return ['the browser is offline (no network)'];
      var port = VandrelWeb.portOf(url);
      if (VandrelWeb.blockedPorts.indexOf(port) >= 0) {
        return ['the browser never connects to port ' + port + ', for any page: the server needs another port'];
      }
      var causes = [];
      if (url.origin !== window.location.origin) {
        causes.push('a reply from another origin without CORS headers for this page ' +
          '(Access-Control-Allow-Origin: ' + window.location.origin + ')');
        causes.push('a Content-Security-Policy of this page whose connect-src leaves out ' + url.origin);
      }
      causes.push('nothing listening at ' + url.host);
      causes.push('no network');
      return causes;
    },
    // Writes text as UTF-8 into buffer when it fits; its length in bytes.
    give: function (text, buffer, capacity) {
      var length = lengthBytesUTF8(text);
      if (buffer && capacity > length) stringToUTF8(text, buffer, capacity);
      return length;
    },
    readBody: function (transfer, response) {
      var reader = response.body.getReader();
      function pump() {
        return reader.read().then(function (piece) {
          if (transfer.released) return;
          if (piece.done) {
            transfer.ended = true;
            return;
          }
          transfer.pieces.push(piece.value);
          transfer.pending += piece.value.length;
          return pump();
        });
      }
      return pump();
    },
  },

  $VandrelWeb__postset: 'VandrelWeb.takePolicy();',

  vandrel_fetch_start__deps: ['$VandrelWeb'],
  vandrel_fetch_start: function (id, url, post, body, bodySize, mimeType) {
    var requested = UTF8ToString(url);
    var resolved;
    try {
      resolved = new URL(requested, document.baseURI);
    } catch (e) {
      VandrelWeb.tell('vandrel: ' + requested + ' is not a URL the page can resolve');
      return VandrelWeb.codes.badUrl;
    }
    if (VandrelWeb.fetchableSchemes.indexOf(resolved.protocol) < 0) {
      VandrelWeb.tell('vandrel: the browser cannot fetch ' + resolved.href + ': a page fetches ' +
        VandrelWeb.fetchableSchemes.join(', ') + ' URLs only');
      return VandrelWeb.codes.badUrl;
    }
    var transfer = {
      pieces: [], pending: 0, ended: false, error: 0, length: -1, headers: null,
      released: false, controller: new AbortController(),
    };
    VandrelWeb.transfers[id] = transfer;
    var init = { signal: transfer.controller.signal, credentials: 'same-origin' };
    if (post) {
      init.method = 'POST';
      init.body = HEAPU8.slice(body, body + bodySize);
      init.headers = { 'Content-Type': mimeType ? UTF8ToString(mimeType) : 'application/x-www-form-urlencoded' };
    }
    fetch(resolved.href, init).then(function (response) {
      if (transfer.released) return;
      transfer.headers = response.headers;
      var length = response.headers.get('content-length');
      if (length !== null && /^[0-9]+$/.test(length)) transfer.length = Number(length);
      if (response.status >= 400) {
        transfer.error = (VandrelWeb.codes.httpStatusBase + Math.min(response.status, 999)) | 0;
        transfer.ended = true;
        VandrelWeb.warn('vandrel: ' + resolved.href + ' answered HTTP status ' + response.status);
        response.body && response.body.cancel();
        return;
      }
      if (!response.body) {
        transfer.ended = true;
        return;
      }
      return VandrelWeb.readBody(transfer, response).catch(function (e) {
        if (transfer.released) return;
        transfer.error = VandrelWeb.codes.connectionLost;
        transfer.ended = true;
        VandrelWeb.tell('vandrel: the body of ' + resolved.href + ' was cut short: ' + e);
      });
    }, function (e) {
      if (transfer.released) return;
      transfer.error = e && e.name === 'AbortError' ? VandrelWeb.codes.aborted : VandrelWeb.codes.transferFailed;
      transfer.ended = true;
      if (transfer.error === VandrelWeb.codes.aborted) return;
      VandrelWeb.tell('vandrel: the browser could not fetch ' + resolved.href + ' (' + e + '); likely causes: ' +
        VandrelWeb.refusalCauses(resolved).join('; '));
    });
    return 0;
  },

  vandrel_fetch_pending__deps: ['$VandrelWeb'],
  vandrel_fetch_pending: function (id) {
    var transfer = VandrelWeb.transfers[id];
    return transfer ? transfer.pending : 0;
  },

  vandrel_fetch_take__deps: ['$VandrelWeb'],
  vandrel_fetch_take: function (id, buffer, capacity) {
    var transfer = VandrelWeb.transfers[id];
    if (!transfer) return 0;
    var taken = 0;
    while (transfer.pieces.length > 0 && taken < capacity) {
      var piece = transfer.pieces[0];
      var count = Math.min(piece.length, capacity - taken);
      HEAPU8.set(piece.subarray(0, count), buffer + taken);
      taken += count;
      if (count === piece.length) transfer.pieces.shift();
      else transfer.pieces[0] = piece.subarray(count);
    }
    transfer.pending -= taken;
    return taken;
  },

  vandrel_fetch_ended__deps: ['$VandrelWeb'],
  vandrel_fetch_ended: function (id) {
    var transfer = VandrelWeb.transfers[id];
    return !transfer || transfer.ended ? 1 : 0;
  },

  vandrel_fetch_error__deps: ['$VandrelWeb'],
  vandrel_fetch_error: function (id) {
    var transfer = VandrelWeb.transfers[id];
    return transfer ? transfer.error : VandrelWeb.codes.transferFailed;
  },

  vandrel_fetch_length__deps: ['$VandrelWeb'],
  vandrel_fetch_length: function (id) {
    var transfer = VandrelWeb.transfers[id];
    return transfer ? transfer.length : -1;
  },

  vandrel_fetch_header__deps: ['$VandrelWeb'],
  vandrel_fetch_header: function (id, name, buffer, capacity) {
    var transfer = VandrelWeb.transfers[id];
    if (!transfer || !transfer.headers) return -1;
    var value = transfer.headers.get(UTF8ToString(name));
    if (value === null) return -1;
    return VandrelWeb.give(value, buffer, capacity);
  },

  vandrel_fetch_modified__deps: ['$VandrelWeb'],
  vandrel_fetch_modified: function (id) {
    var transfer = VandrelWeb.transfers[id];
    if (!transfer || !transfer.headers) return 0;
    var sent = transfer.headers.get('last-modified');
    var time = sent === null ? NaN : Date.parse(sent);
    return isNaN(time) ? 0 : Math.floor(time / 1000);
  },

  vandrel_fetch_release__deps: ['$VandrelWeb'],
  vandrel_fetch_release: function (id) {
    var transfer = VandrelWeb.transfers[id];
    if (!transfer) return;
    transfer.released = true;
    if (!transfer.ended) transfer.controller.abort();
    delete VandrelWeb.transfers[id];
  },

  vandrel_page_url__deps: ['$VandrelWeb'],
  vandrel_page_url: function (buffer, capacity) {
    return VandrelWeb.give(document.baseURI, buffer, capacity);
  },

  vandrel_browser_open__deps: ['$VandrelWeb'],
  vandrel_browser_open: function (url, target) {
    var name = UTF8ToString(target);
    if (name === '' || name === '_new') name = '_blank';
    var page;
    try {
      // Opened as the browser resolves it, so the scheme checked is the one used.
      page = new URL(UTF8ToString(url), document.baseURI);
    } catch (e) {
      VandrelWeb.tell('vandrel: gotoNetPage: ' + UTF8ToString(url) + ' is not a URL the page can resolve');
      return VandrelWeb.codes.badUrl;
    }
    if (page.protocol === 'javascript:' && VandrelWeb.policy.allowJavaScriptUrls) {
      // A window opened without its opener cannot reach this page's
      // functions, which is what such a URL is for: it runs here.
      window.location.href = page.href;
      return 0;
    }
    if (VandrelWeb.scriptedSchemes.indexOf(page.protocol) >= 0) return VandrelWeb.refuseScriptedPage(page);
    // The module takes a text it cannot read as a URL for a local path; a
    // page may not open files of the computer, and the browser would not.
    if (page.protocol === 'file:') {
      return VandrelWeb.refusePage(page, 'a page cannot open files of this computer (the module read the text as a ' +
        'local path: a URL it does not know the scheme of, say)');
    }
    var frame = VandrelWeb.frameFor(name);
    if (frame) return VandrelWeb.openInFrame(frame, page, name);
    // With noopener the browser answers null whether or not it opened one.
    window.open(page.href, name, 'noopener');
    VandrelWeb.tellOpened(page, name, false);
    return 0;
  },

  vandrel_browser_status: function (text) {
    var line = UTF8ToString(text);
    var shown = document.getElementById('vandrel-status');
    if (shown) shown.textContent = line;
    window.status = line;
    return 0;
  },

  vandrel_browser_event: function (text) {
    document.dispatchEvent(new CustomEvent('vandrel-external-event', { detail: { text: UTF8ToString(text) } }));
    return 0;
  },

  // A saved download is offered, never started: a movie that saves thirty
  // files must not start thirty browser downloads. The page is told with a
  // CustomEvent "vandrel-download" on its document, detail {name, path, url}
  // (url: a blob: URL of the bytes), and a page with an element of id
  // "vandrel-downloads" gets a link in it, one per file, the latest kept.
  vandrel_offer_download: function (path) {
    var name = UTF8ToString(path);
    var bytes;
    try {
      bytes = FS.readFile(name);
    } catch (e) {
      return;
    }
    var fileName = name.substring(name.lastIndexOf('/') + 1);
    var url = URL.createObjectURL(new Blob([bytes]));
    var list = document.getElementById('vandrel-downloads');
    if (list) {
      var items = list.querySelectorAll('a[data-vandrel-download]');
      for (var i = 0; i < items.length; i++) {
        if (items[i].dataset.vandrelDownload !== name) continue;
        URL.revokeObjectURL(items[i].href);
        items[i].parentNode.remove();
      }
      var link = document.createElement('a');
      link.href = url;
      link.download = fileName;
      link.dataset.vandrelDownload = name;
      link.textContent = fileName;
      var item = document.createElement('li');
      item.appendChild(link);
      list.appendChild(item);
    }
    document.dispatchEvent(new CustomEvent('vandrel-download', { detail: { name: fileName, path: name, url: url } }));
  },

  vandrel_storage_get__deps: ['$VandrelWeb'],
  vandrel_storage_get: function (key, buffer, capacity) {
    var value = null;
    try {
      value = window.localStorage.getItem(UTF8ToString(key));
    } catch (e) {
      // Storage the page may not use reads as empty.
    }
    if (value === null) return -1;
    return VandrelWeb.give(value, buffer, capacity);
  },

  vandrel_storage_set: function (key, value) {
    try {
      window.localStorage.setItem(UTF8ToString(key), UTF8ToString(value));
    } catch (e) {
      console.warn('vandrel: the preferences could not be stored: ' + e);
    }
  },

  vandrel_console_warn: function (text) {
    console.warn(UTF8ToString(text));
  },
};

mergeInto(LibraryManager.library, VandrelWebHostLibrary);
