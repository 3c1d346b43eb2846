// What bounds a movie's transfers in a page: the text limit of the
// preferences, downloads kept in a folder of their own, and downloads
// offered to the person rather than started. A server of its own, so the
// preferences this file changes are another origin's.
'use strict';

const { before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const { startWorld, openPlayground, runScript, assertCleanRun } = require('./support.js');

let world;
before(async () => { world = await startWorld(); });
after(async () => { if (world) await world.close(); });

test('every transfer of a page stops at the text limit of the preferences', async () => {
  const page = await openPlayground(world);
  await page.evaluate(() => localStorage.setItem('vandrel.preferences', 'text.limit 4096\n'));
  const cases = [
    // [what the script starts, netError]
    ['getNetText(here & "sized.bin?bytes=4096")', 'OK'],
    ['getNetText(here & "sized.bin?bytes=5000")', '8208'],
    ['getNetText(here & "sized.bin?bytes=5000&length=0")', '8208'],
    ['downloadNetThing(here & "sized.bin?bytes=300000", "big.bin")', '8208'],
    ['downloadNetThing(here & "sized.bin?bytes=300000&length=0", "big.bin")', '8208'],
  ];
  const script = cases.map(([start], i) => `t${i} = ${start}\nwait t${i}\nprint netError(t${i})`).join('\n');
  try {
    const result = await runScript(world, page, script);
    assertCleanRun({ ...result, errors: [] });
    assert.deepEqual(result.output.slice(0, cases.length), cases.map(([, error]) => error));
    assert.ok(result.errors.every((line) => / 8208 NetTextTooLarge: /.test(line)), result.errors.join('\n'));
    assert.ok(page.consoleLines.some((line) => /passed the text limit of 4096 bytes/.test(line)), page.consoleLines.join('\n'));
  } finally {
    await page.evaluate(() => localStorage.removeItem('vandrel.preferences'));
    await page.close();
  }
});

test('a download lands in the downloads folder under its file name, never over the page\'s own files', async () => {
  const page = await openPlayground(world);
  const before = await page.evaluate(() => Module.FS.readFile('/vandrel.wasm').length);
  const result = await runScript(world, page, [
    'a = downloadNetThing(here & "delay.txt?ms=0", "/vandrel.wasm")',
    'b = downloadNetThing(here & "delay.txt?ms=0", "/tmp/deep/folder/copy.txt")',
    'wait a',
    'wait b',
    'print netError(a), netError(b)',
    'check = getNetText(scratchUrl & "copy.txt")',
    'wait check',
    'print [netTextResult(check)]',
  ].join('\n'));
  assertCleanRun(result);
  assert.deepEqual(result.output.slice(0, 2), ['OK OK', '["waited\\r"]']);
  assert.deepEqual(await page.evaluate(() => [
    Module.FS.readFile('/vandrel.wasm').length,
    Module.FS.readFile('/downloads/vandrel.wasm', { encoding: 'utf8' }),
    Module.FS.readFile('/downloads/copy.txt', { encoding: 'utf8' }),
    Module.FS.analyzePath('/tmp/deep').exists,
  ]), [before, 'waited\n', 'waited\n', false]);
  await page.close();
});

test('a file: URL names the page\'s own files only with no host or "localhost"', async () => {
  const page = await openPlayground(world);
  const cases = [
    // [URL, netError]
    ['file:///downloads/named.txt', 'OK'],
    ['file://localhost/downloads/named.txt', 'OK'],
    ['file://LocalHost/downloads/named.txt', 'OK'],
    ['file://local/downloads/named.txt', '8199'],
    ['file://localhost.example/downloads/named.txt', '8199'],
    ['file://127.0.0.1/downloads/named.txt', '8199'],
  ];
  const script = ['d = downloadNetThing(here & "delay.txt?ms=0", "named.txt")', 'wait d']
    .concat(cases.map(([url], i) => `f${i} = getNetText("${url}")\nwait f${i}\nprint netError(f${i})`)).join('\n');
  const result = await runScript(world, page, script);
  assertCleanRun({ ...result, errors: [] });
  assert.deepEqual(result.output.slice(0, cases.length), cases.map(([, error]) => error));
  await page.close();
});

test('thirty downloads in a run are offered in the page\'s list, and none starts by itself', async () => {
  const session = await world.browser.target().createCDPSession();
  const started = [];
  session.on('Browser.downloadWillBegin', (event) => started.push(event.suggestedFilename));
  await session.send('Browser.setDownloadBehavior', { behavior: 'deny', eventsEnabled: true });
  const page = await openPlayground(world);
  await page.evaluate(() => {
    window.offered = [];
    document.addEventListener('vandrel-download', (event) => window.offered.push(event.detail.name));
  });
  const names = Array.from({ length: 30 }, (_, i) => `file-${i}.txt`);
  const script = names.map((name, i) => `d${i} = downloadNetThing(here & "delay.txt?ms=0", "${name}")`)
    .concat(names.map((_, i) => `wait d${i}`)).join('\n');
  assertCleanRun(await runScript(world, page, script));
  // The same file saved again is offered once, as it is now.
  assertCleanRun(await runScript(world, page, 'again = downloadNetThing(here & "sized.bin?bytes=3", "file-0.txt")\nwait again'));
  const links = await page.$$eval('#vandrel-downloads a', (all) => all.map((a) => a.download));
  assert.deepEqual([...links].sort(), [...names].sort());
  assert.equal((await page.evaluate(() => window.offered)).length, 31);
  assert.equal(await page.evaluate(() => Module.FS.readFile('/downloads/file-0.txt').length), 3);
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual(started, [], 'a browser download started');
  await session.detach();
  await page.close();
});
