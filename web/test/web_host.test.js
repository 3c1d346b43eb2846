// The web host in a real browser: the module's transfers on fetch(), its
// browser functions on the page. Each test runs a call script in a fresh
// playground page against the server the test file started on loopback, and
// ends with the host's audit.
'use strict';

const { before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const { start, unusedPort } = require('../serve.js');
const { startWorld, openPlayground, openEmbedding, runScript, assertCleanRun, linesAfter, until } = require('./support.js');

let world;
before(async () => { world = await startWorld(); });
after(async () => { if (world) await world.close(); });

async function run(script, options) {
  const page = await openPlayground(world);
  const result = await runScript(world, page, script, options);
  return { page, result };
}

test('a text arrives in pieces over idle ticks, with its line ends, type and date', async () => {
  // The server sends three pieces 400 ms apart; the first status is read
  // while the later ones are still on their way.
  const { page, result } = await run([
    't = getNetText(here & "pieces.txt")',
    'timer = getNetText(here & "delay.txt?ms=150")',
    'wait timer',
    'print "== early"',
    'print getStreamStatus(t)',
    'wait t',
    'print "== done"',
    'print [netTextResult(t)]',
    'print netMime(t)',
    'print netLastModDate(t)',
  ].join('\n'));
  assertCleanRun(result);
  // A text transfer counts the text it holds so far.
  const early = linesAfter(result.output, '== early')[0];
  assert.match(early, /state: "InProgress"/);
  const soFar = Number(/bytesSoFar: (\d+)/.exec(early)[1]);
  assert.ok(soFar > 0 && soFar < 34, `not the first piece alone: ${early}`);
  assert.deepEqual(linesAfter(result.output, '== done'), [
    '["first line\\rsecond line\\rthird line\\r"]',
    'text/plain; charset=us-ascii',
    'Thu Dec 24 12:00:00 2026',
  ]);
  await page.close();
});

test('a post sends its form and MIME type and reads the echo', async () => {
  const { page, result } = await run([
    'p = postNetText(here & "echo", {name: "Ada Lovelace", topic: "engines & numbers"})',
    'typed = postNetText(here & "echo", "a=1 as it stands", "Unix", "ASCII", "text/x-vandrel")',
    'wait p',
    'wait typed',
    'print netError(p)',
    'print netTextResult(p)',
    'print netTextResult(typed)',
  ].join('\n'));
  assertCleanRun(result);
  assert.deepEqual(result.output.slice(0, 3), [
    'OK',
    // A property list is sent as a form; a text as it stands, with the
    // MIME type the script gave.
    'POST application/x-www-form-urlencoded name=Ada+Lovelace&topic=engines+%26+numbers',
    'POST text/x-vandrel a=1 as it stands',
  ]);
  await page.close();
});

test('a relative URL resolves against the page', async () => {
  const { page, result } = await run('r = getNetText("t/delay.txt?ms=0")\nwait r\nprint [netTextResult(r)]\nprint getStreamStatus(r)');
  assertCleanRun(result);
  assert.equal(result.output[0], '["waited\\r"]');
  assert.match(result.output[1], new RegExp(`^\\[#URL: "t/delay.txt\\?ms=0", #state: "Complete"`));
  await page.close();
});

test('a 404 and a port where nothing listens end with their codes and a console line', async () => {
  const port = await unusedPort();
  const { page, result } = await run([
    'gone = getNetText(here & "no-such-file.txt")',
    `nobody = getNetText("http://127.0.0.1:${port}/x.txt")`,
    'wait gone',
    'wait nobody',
    'print netError(gone)',
    'print netError(nobody)',
  ].join('\n'));
  // Each failure is named on standard error as its wait sees it end.
  assert.deepEqual(result.errors, [
    `transfer 1 (${world.here}no-such-file.txt): 8596 NetHttpStatus404: HTTP status 404`,
    `transfer 2 (http://127.0.0.1:${port}/x.txt): 8207 NetTransferFailed: the transfer failed`,
  ]);
  assertCleanRun({ ...result, errors: [] });
  // net_errors.h: 8192 + the status; 8207 for a fetch the browser refused.
  assert.deepEqual(result.output.slice(0, 2), ['8596', '8207']);
  assert.ok(page.consoleLines.some((line) => line.includes(`127.0.0.1:${port}/x.txt`) && line.includes('could not fetch')),
    page.consoleLines.join('\n'));
  await page.close();
});

test('a cross-origin reply the browser blocks ends with the refused-fetch code and a console line', async () => {
  // A second loopback server: another origin, whose replies allow no other.
  const other = await start(world.pageFolder);
  try {
    const url = `${other.url}t/delay.txt?ms=0`;
    const { page, result } = await run(`x = getNetText("${url}")\nwait x\nprint netError(x)`);
    assert.deepEqual(result.errors, [`transfer 1 (${url}): 8207 NetTransferFailed: the transfer failed`]);
    assertCleanRun({ ...result, errors: [] });
    assert.equal(result.output[0], '8207');
    assert.ok(page.consoleLines.some((line) => line.includes(`could not fetch ${url}`)), page.consoleLines.join('\n'));
    await page.close();
  } finally {
    await other.server.closeAll();
  }
});

test('a URL the browser cannot fetch ends at once with a clear code, never a hang', async () => {
  const { page, result } = await run([
    'f = getNetText("gopher://127.0.0.1/x")',
    'wait f',
    'print netError(f)',
  ].join('\n'));
  assert.deepEqual(result.errors,
    ['transfer 1 (gopher://127.0.0.1/x): 8199 NetBadUrl: URL cannot be parsed or its scheme is not one this host transfers']);
  assertCleanRun({ ...result, errors: [] });
  assert.equal(result.output[0], '8199');
  assert.ok(page.consoleLines.some((line) => line.includes('cannot fetch gopher://127.0.0.1/x')),
    page.consoleLines.join('\n'));
  await page.close();
});

test('netAbort of a slow transfer aborts its fetch', async () => {
  world.seen.slowClosed = undefined;
  const { page, result } = await run([
    'slow = preloadNetThing(here & "slow.txt")',
    'timer = getNetText(here & "delay.txt?ms=300")',
    'wait timer',
    'print getStreamStatus(slow)',
    'netAbort(slow)',
    'print netDone(slow)',
  ].join('\n'));
  assertCleanRun(result);
  assert.match(result.output[0], /#state: "InProgress", #bytesSoFar: 26, #bytesTotal: 100000, #error: ""/);
  assert.equal(result.output[1], '1');
  await until(() => world.seen.slowClosed === true, 'the server to see the slow request closed');
  await page.close();
});

test('getStreamStatus of a transfer in flight, then once it is complete', async () => {
  const { page, result } = await run([
    'h = preloadNetThing(here & "halves.bin")',
    'timer = getNetText(here & "delay.txt?ms=500")',
    'wait timer',
    'print getStreamStatus(h)',
    'wait h',
    'print getStreamStatus(h)',
  ].join('\n'));
  assertCleanRun(result);
  assert.match(result.output[0], /#state: "InProgress", #bytesSoFar: 5000, #bytesTotal: 10000, #error: ""/);
  assert.match(result.output[1], /#state: "Complete", #bytesSoFar: 10000, #bytesTotal: 10000, #error: "OK"/);
  await page.close();
});

test('on a Shift-JIS system a received EUC text becomes Shift-JIS', async () => {
  const { page, result } = await run([
    'e = getNetText(here & "greeting-euc.txt", "EUC")',
    'wait e',
    'print [netTextResult(e)]',
    'print urlEncode("\\x82\\xB1\\x82\\xF1", "JIS")',
  ].join('\n'), { sjisSystem: true });
  assertCleanRun(result);
  assert.deepEqual(result.output.slice(0, 2), ['["\\x82\\xB1\\x82\\xF1\\x82\\xC9\\x82\\xBF\\x82\\xCD\\r"]', '%1bK$3$s%1bH']);
  await page.close();
});

// In a page without a frame for the embedding page, as a site embeds the host.
test('gotoNetPage opens windows the driver sees, a new one and a named one, each without an opener', async () => {
  const opened = (name) => world.browser.waitForTarget(
    (target) => target.url() === world.here + name, { timeout: 10000 });
  const page = await openEmbedding(world);
  const result = await page.evaluate((here) => window.embedded.run([
    `gotoNetPage("${here}page.html?new", "_new")`,
    `gotoNetPage("${here}page.html?named", "movieWindow")`,
  ].join('\n')), world.here);
  assert.equal(result.status, 0, result.lines.join('\n'));
  assert.equal(result.lines[result.lines.length - 1], 'host audit: clean');
  const fresh = await (await opened('page.html?new')).page();
  const named = await (await opened('page.html?named')).page();
  assert.equal(await named.evaluate(() => window.name), 'movieWindow');
  assert.notEqual(await fresh.evaluate(() => window.name), 'movieWindow');
  // Neither can reach back into the page that opened it.
  assert.deepEqual(await Promise.all([fresh, named].map((opened) => opened.evaluate(() => window.opener === null))),
    [true, true]);
  await fresh.close();
  await named.close();
  await page.close();
});

test('netStatus sets the status line and externalEvent reaches a listener of the page', async () => {
  const page = await openPlayground(world);
  await page.evaluate(() => {
    window.heard = [];
    document.addEventListener('vandrel-external-event', (event) => window.heard.push(event.detail.text));
  });
  const result = await runScript(world, page, [
    'netStatus("loading the second reel")',
    'externalEvent("reelTwo")',
    'externalEvent("with a \\"quote\\"")',
  ].join('\n'));
  assertCleanRun(result);
  assert.equal(await page.$eval('#vandrel-status', (line) => line.textContent), 'loading the second reel');
  assert.deepEqual(await page.evaluate(() => window.heard), ['reelTwo', 'with a "quote"']);
  await page.close();
});

test('settings a page has no use for answer as a host without them, and the rest persist', async () => {
  const page = await openPlayground(world);
  const result = await runScript(world, page, [
    'proxyServer(:http, "proxy.example", 3128)',
    'print [proxyServer(:http)]',
    'print proxyServer(:http, :port)',
    'browserName("/usr/bin/firefox")',
    'print [browserName()]',
    'print cacheSize(2048)',
  ].join('\n'));
  assertCleanRun(result);
  assert.deepEqual(result.output.slice(0, 4), ['[""]', '0', '[""]', '2048']);
  // In local storage, so a run in a new page reads them back.
  const again = await runScript(world, await openPlayground(world), 'print cacheSize()');
  assertCleanRun(again);
  assert.equal(again.output[0], '2048');
  await page.close();
});

test('the host-call trace on request shows the module\'s calls and its records\' states', async () => {
  const { page, result } = await run([
    't = getNetText(here & "delay.txt?ms=10")',
    'wait t',
  ].join('\n'), { trace: true });
  assertCleanRun(result);
  const trace = result.output.filter((line) => line.startsWith('trace: '));
  // State changes and host calls stand indented under the module call that made them.
  assert.ok(trace.some((line) => /^trace: +state: transfer 1 \(getNetText\) in progress -> done$/.test(line)),
    trace.join('\n'));
  assert.ok(trace.some((line) => /^trace: +StreamAccess\.read\(/.test(line)), trace.join('\n'));
  assert.ok(trace.includes('trace: netDone(1)'), trace.join('\n'));
  const quiet = await runScript(world, page, 't = getNetText(here & "delay.txt?ms=10")\nwait t');
  assertCleanRun(quiet);
  assert.deepEqual(quiet.output.filter((line) => line.startsWith('trace: ')), []);
  await page.close();
});
