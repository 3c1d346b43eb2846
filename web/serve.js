// A small HTTP server on loopback for the playground and its tests: the
// build's page folder, the repository's examples beside it, and, for the
// tests, replies made to order under /t/.
//
//   node web/serve.js build-web/page [port] [connect-sources]   # make web-serve
//
// Every reply is bounded; the server listens on 127.0.0.1 only.
//
// Every reply carries the Content-Security-Policy below: the page runs its
// own scripts and its WebAssembly, and nothing else. connect-src says where
// the page's movies may fetch from; by default the page's own server only
// (the test pages below add other loopback servers).
'use strict';

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.txt': 'text/plain',
  '.vrun': 'text/plain; charset=utf-8', '.bin': 'application/octet-stream', '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// The page's own files (those at the top of the folder) travel gzipped to a
// browser that takes it, and are checked again at each load (no-cache with
// an ETag: a rebuilt page is never served stale). Files a movie fetches
// (examples/) go as they are, so their Content-Length is their size.
const compressedTypes = new Set(['.html', '.js', '.css', '.wasm', '.data', '.svg']);
const compressed = new Map();  // file -> {tag, bytes}

function gzipped(file, stat) {
  const tag = `"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}"`;
  const kept = compressed.get(file);
  if (kept && kept.tag === tag) return kept;
  const made = { tag, bytes: zlib.gzipSync(fs.readFileSync(file), { level: 9 }) };
  compressed.set(file, made);
  return made;
}

// The fixed time the test replies were "last modified": 2026-12-24 12:00:00 UTC.
const lastModified = new Date(Date.UTC(2026, 11, 24, 12, 0, 0));

const testPages = path.join(__dirname, 'test', 'pages');

// scriptUrls: the page lets its movies' javascript: URLs run, which the
// browser checks against script-src as inline script.
function contentSecurityPolicy(connectSources, scriptUrls = false) {
  return [
    "default-src 'none'",
    // WebAssembly compiled from the page's own files; no eval, no inline script.
    `script-src 'self' 'wasm-unsafe-eval'${scriptUrls ? " 'unsafe-inline'" : ''}`,
    "style-src 'self'",
    "img-src 'self'",
    `connect-src ${connectSources}`,
    "frame-src 'self'",
    "base-uri 'none'",
    "form-action 'none'",
    "object-src 'none'",
    "frame-ancestors 'self'",
  ].join('; ');
}

function wait(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

// The replies of /t/, by path. Each records what it saw in `seen`.
function testRoutes(seen) {
  return {
    // Three pieces, well apart, each with another line end.
    '/t/pieces.txt': async (request, response) => {
      const pieces = ['first line\r\n', 'second line\n', 'third line\r'];
      response.writeHead(200, {
        'Content-Type': 'text/plain; charset=us-ascii',
        'Last-Modified': lastModified.toUTCString(),
        'Content-Length': Buffer.byteLength(pieces.join('')),
        'Cache-Control': 'no-store',
      });
      for (const piece of pieces) {
        response.write(piece);
        await wait(400);
      }
      response.end();
    },
    // A short text after ?ms milliseconds (at most 5000): a timer for a
    // script, which waits for it while other transfers go on.
    '/t/delay.txt': async (request, response) => {
      const ms = Math.min(Number(new URL(request.url, 'http://127.0.0.1').searchParams.get('ms')) || 0, 5000);
      await wait(ms);
      response.writeHead(200, { 'Content-Type': 'text/plain', 'Cache-Control': 'no-store' });
      response.end('waited\n');
    },
    // The body and the MIME type of a post, written back.
    '/t/echo': (request, response) => {
      const chunks = [];
      request.on('data', (chunk) => chunks.push(chunk));
      request.on('end', () => {
        const body = Buffer.concat(chunks).toString('latin1');
        response.writeHead(200, { 'Content-Type': 'text/plain', 'Cache-Control': 'no-store' });
        response.end(`${request.method} ${request.headers['content-type'] || '-'} ${body}`);
      });
    },
    // One piece, then nothing until the client gives up; `seen.slowClosed`
    // tells whether it did.
    '/t/slow.txt': (request, response) => {
      seen.slowClosed = false;
      response.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': 100000, 'Cache-Control': 'no-store' });
      response.write('the start of a slow reply\n');
      const gaveUp = () => { seen.slowClosed = true; clearTimeout(timer); };
      // Bounded: the reply is ended after 20 s in any case.
      const timer = setTimeout(() => response.destroy(), 20000);
      response.on('close', gaveUp);
    },
    // 1000 bytes in ten pieces, 150 ms apart.
    '/t/trickle.bin': async (request, response) => {
      response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': 1000, 'Cache-Control': 'no-store' });
      for (let piece = 0; piece < 10 && !response.destroyed; piece++) {
        response.write(Buffer.alloc(100, 0x30 + piece));
        await wait(150);
      }
      response.end();
    },
    // Half of the bytes at once, the rest after a while.
    '/t/halves.bin': async (request, response) => {
      const half = Buffer.alloc(5000, 0x61);
      response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': 10000, 'Cache-Control': 'no-store' });
      response.write(half);
      await wait(1500);
      response.end(half);
    },
    // The greeting as EUC-JP bytes, served by http.
    '/t/greeting-euc.txt': (request, response) => {
      const bytes = Buffer.from([0xA4, 0xB3, 0xA4, 0xF3, 0xA4, 0xCB, 0xA4, 0xC1, 0xA4, 0xCF, 0x0A]);
      response.writeHead(200, { 'Content-Type': 'text/plain; charset=euc-jp', 'Cache-Control': 'no-store' });
      response.end(bytes);
    },
    // ?bytes= bytes (at most 1 MB) of varied values, with their
    // Content-Length unless ?length=0.
    '/t/sized.bin': (request, response) => {
      const query = new URL(request.url, 'http://127.0.0.1').searchParams;
      const count = Math.min(Number(query.get('bytes')) || 0, 1 << 20);
      const body = Buffer.alloc(count);
      for (let i = 0; i < count; i++) body[i] = (i * 7 + 3) & 0xff;
      const headers = { 'Content-Type': 'application/octet-stream', 'Cache-Control': 'no-store' };
      if (query.get('length') !== '0') headers['Content-Length'] = count;
      response.writeHead(200, headers);
      response.end(body);
    },
    // Markup where a page might take text for HTML: in a body and in a
    // file name.
    '/t/markup.txt': (request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/plain', 'Cache-Control': 'no-store' });
      response.end('<img src="x" id="from-the-body"><b>bold</b> & more');
    },
    '/t/page.html': (request, response) => {
      seen.pageOpened = (seen.pageOpened || 0) + 1;
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<!doctype html><title>opened by the movie</title><p>opened by the movie</p>');
    },
  };
}

// Compressed once when the server starts, so that no visit waits for it.
function compressOwnFiles(root) {
  for (const name of fs.readdirSync(root)) {
    const file = path.join(root, name);
    const stat = fs.statSync(file);
    if (stat.isFile() && compressedTypes.has(path.extname(name))) gzipped(file, stat);
  }
}

function serveFile(root, urlPath, request, response) {
  const relative = path.normalize(decodeURIComponent(urlPath)).replace(/^([/\\])+/, '');
  const file = path.join(root, relative.endsWith('/') || relative === '' ? path.join(relative, 'index.html') : relative);
  if (!file.startsWith(root + path.sep) && file !== root) {
    response.writeHead(403).end();
    return;
  }
  fs.stat(file, (error, stat) => {
    if (error || !stat.isFile()) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    const ownFile = path.dirname(file) === root && compressedTypes.has(path.extname(file));
    if (ownFile && /\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
      const { tag, bytes } = gzipped(file, stat);
      const headers = { 'Cache-Control': 'no-cache', ETag: tag, Vary: 'Accept-Encoding' };
      if (request.headers['if-none-match'] === tag) return void response.writeHead(304, headers).end();
      response.writeHead(200, {
        ...headers, 'Content-Type': types[path.extname(file)], 'Content-Encoding': 'gzip', 'Content-Length': bytes.length,
      });
      response.end(bytes);
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Content-Length': stat.size,
      'Last-Modified': stat.mtime.toUTCString(),
    });
    fs.createReadStream(file).pipe(response);
  });
}

// Starts the server on 127.0.0.1 (port 0: any free one); resolves to
// {server, url, seen}.
function start(root, port = 0, connectSources = "'self'") {
  const policy = contentSecurityPolicy(connectSources);
  const trustingPolicy = contentSecurityPolicy(connectSources, true);
  const seen = {};
  const routes = testRoutes(seen);
  const sockets = new Set();
  const absolute = path.resolve(root);
  compressOwnFiles(absolute);
  const server = http.createServer((request, response) => {
    const urlPath = new URL(request.url, 'http://127.0.0.1').pathname;
    const embedding = urlPath.startsWith('/t/pages/');
    response.setHeader('Content-Security-Policy', embedding ? trustingPolicy : policy);
    response.setHeader('X-Content-Type-Options', 'nosniff');
    const route = routes[urlPath];
    if (route) return void route(request, response);
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { 'Content-Type': 'text/plain' }).end('only GET here\n');
      return;
    }
    // Pages that embed the program as another site would, for the tests.
    if (embedding) return void serveFile(testPages, urlPath.substring('/t/pages'.length), request, response);
    serveFile(absolute, urlPath, request, response);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.closeAll = () => new Promise((resolve) => {
    for (const socket of sockets) socket.destroy();
    server.close(() => resolve());
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/`, seen });
    });
  });
}

// A loopback port with nothing listening on it: bound, then closed again.
function unusedPort() {
  return new Promise((resolve, reject) => {
    const probe = http.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

module.exports = { start, unusedPort };

if (require.main === module) {
  const root = process.argv[2];
  if (!root || !fs.existsSync(path.join(root, 'index.html'))) {
    console.error(`serve.js: ${root || '(no folder)'} holds no built page; run make web first`);
    process.exit(1);
  }
  start(root, Number(process.argv[3] || 8022), process.argv[4] || undefined).then(({ url }) => {
    console.log(`the playground is at ${url} (Ctrl-C stops the server)`);
  }, (error) => {
    console.error(`serve.js: ${error.message}`);
    process.exit(1);
  });
}
