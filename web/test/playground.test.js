// The playground as a person uses it: an example loaded into the script box
// and run with the button; its output, the audit, a download offered, and a
// screenshot kept for a person to look at.
'use strict';

const { before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startWorld, openPlayground, artefacts, until, linesAfter } = require('./support.js');

let world;
before(async () => { world = await startWorld(); });
after(async () => { if (world) await world.close(); });

test('the tour runs in the playground and shows its output', async () => {
  const page = await openPlayground(world);
  await page.setViewport({ width: 1100, height: 900 });
  await page.select('#example', 'tour');
  await until(() => page.$eval('#script', (box) => box.value.includes('# The tour')), 'the tour in the script box');
  await page.click('#run');
  await until(() => page.$eval('#run', (button) => !button.disabled), 'the run to end', 60000);
  const shown = (await page.$eval('#output', (box) => box.textContent)).split('\n').filter((l) => l !== '');
  // The last progress text of each file transfer stays in the output.
  assert.ok(shown.some((line) => line.startsWith('progress: ')), shown.join('\n'));
  const output = shown.filter((line) => !line.startsWith('progress: '));
  const here = world.url + 'examples/';
  assert.equal(output[output.length - 1], 'host audit: clean', output.join('\n'));
  assert.deepEqual(linesAfter(output, '== a text by its file URL').slice(0, 4), [
    'started transfer 1; getLatestNetID: 1', 'netDone once it arrived: 1', 'netError: OK',
    'netTextResult: ["Hello from vandrel.\\rThis file travels by a file URL.\\r"]',
  ]);
  // Over http the served file has a type, and a missing one is a 404,
  // named on standard error as the wait sees it end.
  assert.deepEqual(linesAfter(output, '== a text by its file URL')[4], 'netMime: ["text/plain"]');
  assert.deepEqual(linesAfter(output, '== a file that is not there'), [
    `transfer 2 (${here}data/no-such-file.txt): 8596 NetHttpStatus404: HTTP status 404`,
    'netError of a missing file: 8596 (HTTP status 404)',
  ]);
  // The server of the page refuses a post to a file it serves.
  assert.deepEqual(linesAfter(output, '== a post needs http: to a file URL it fails'), [
    `transfer 3 (${here}data/hello.txt): 8597 NetHttpStatus405: HTTP status 405`,
    'netError of a post to a file: 8597 (NetHttpStatus405)',
  ]);
  const download = linesAfter(output, '== a preload, then a download into the scratch folder');
  assert.match(download[0], /#state: "Complete", #bytesSoFar: 300000, #bytesTotal: 300000/);
  assert.deepEqual(download.slice(-2),
    ['netError of the download: OK', 'the copy, read back: ["Hello from vandrel.\\rThis file travels by a file URL.\\r"]']);
  assert.ok(output.includes(`browser: openPage "${here}data/page.html" in "_new"`), output.join('\n'));
  // The movie was fetched like any transfer.
  assert.deepEqual(linesAfter(output, '== a movie, with a place inside it'),
    [`movie: loaded movie ${here}data/hello.txt (53 bytes), destination "start"`, 'netError of the movie: OK']);
  // The host has no proxies and no browser program of its own.
  assert.deepEqual(linesAfter(output, "== the host's preferences"), ['cacheSize in KB: 1024', 'cacheDocVerify: #always',
    'proxyServer(#http) and its port: :0', 'browserName: ', 'tellStreamStatus: 1']);
  assert.ok(output.includes('== done'));
  // The download was offered to the person.
  assert.deepEqual(await page.$$eval('#vandrel-downloads a', (links) => links.map((a) => a.download)), ['hello-copy.txt']);
  assert.equal(await page.$eval('#vandrel-status', (line) => line.textContent), 'tour: half way');
  fs.mkdirSync(artefacts, { recursive: true });
  const shot = path.join(artefacts, 'playground-tour.png');
  await page.screenshot({ path: shot, fullPage: true });
  assert.ok(fs.statSync(shot).size > 10000, 'the screenshot is empty');
  await page.close();
});

test('an error in the script is shown in words with its place', async () => {
  const page = await openPlayground(world);
  await page.$eval('#script', (box) => { box.value = 'x = getNetTxt("a")'; });
  await page.click('#run');
  await until(() => page.$eval('#run', (button) => !button.disabled), 'the run to end');
  const errors = await page.$$eval('#output .error', (lines) => lines.map((l) => l.textContent.trimEnd()));
  assert.ok(errors.some((line) => /script\.vrun:1:5: unknown function getNetTxt \(did you mean getNetText\?\)$/.test(line)),
    errors.join('\n'));
  await page.close();
});
