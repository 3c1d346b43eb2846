// What the output of a run shows: received text in the encoding the script
// works in, the figures a wait leaves, and the lines of standard output and
// standard error in the order they were written.
'use strict';

const { before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const { start } = require('../serve.js');
const { startWorld, openPlayground, runScript, assertCleanRun, until } = require('./support.js');

let world;
before(async () => { world = await startWorld(); });
after(async () => { if (world) await world.close(); });

// The lines of the output as shown, each with its kind ('' for printed text).
function shownLines(page) {
  return page.$$eval('#output > span', (lines) => lines.map((line) => [line.textContent.trimEnd(), line.className]));
}

test('received Japanese text shows as characters, its literal as the bytes the script holds', async () => {
  const greeting = 'こんにちは、世界';
  const cases = [
    // On a Shift-JIS system the module hands the script Shift-JIS.
    { file: 'greeting-sjis.txt', options: { sjisSystem: true }, literal: '["\\x82\\xB1\\x82\\xF1' },
    { file: 'greeting-euc.txt', charSet: 'EUC', options: { sjisSystem: true }, literal: '["\\x82\\xB1\\x82\\xF1' },
    // The script's own options line may ask for the system as well.
    { file: 'greeting-jis.txt', charSet: 'AUTO', optionsLine: true, options: {}, literal: '["\\x82\\xB1\\x82\\xF1' },
    // Elsewhere the bytes are the server's, read as the person says.
    { file: 'greeting-euc.txt', options: { textEncoding: 'euc-jp' }, literal: '["\\xA4\\xB3\\xA4\\xF3' },
    { file: 'greeting-jis.txt', options: { textEncoding: 'iso-2022-jp' }, literal: '["\\x1B$B$3$s' },
  ];
  for (const { file, charSet, optionsLine, options, literal } of cases) {
    // The module asks once in a page whether the system is Shift-JIS.
    const page = await openPlayground(world);
    const url = `${world.url}examples/data/${file}`;
    const result = await runScript(world, page, [
      optionsLine ? '# options: --sjis-system' : '',
      `t = getNetText("${url}"${charSet ? `, "${charSet}"` : ''})`,
      'wait t',
      'print netTextResult(t)',
      'print [netTextResult(t)]',
    ].join('\n'), options);
    const what = `${file} with ${JSON.stringify(options)}${optionsLine ? ' and an options line' : ''}`;
    assertCleanRun(result);
    assert.deepEqual(result.output.slice(0, 2).map((line) => line.substring(0, literal.length)), [greeting, literal], what);
    assert.match(await page.$eval('#output', (box) => box.textContent), new RegExp(`^${greeting}$`, 'm'), what);
    await page.close();
  }
});

test('a wait leaves the last figure when it ends well, none when it fails or counts nothing, in the order of the writes', async () => {
  const page = await openPlayground(world);
  const missing = `${world.here}nothing.txt`;
  await runScript(world, page, [
    'print "first"',
    'missing = getNetText(here & "nothing.txt")',
    'wait missing',
    'print "second"',
    // 1000 bytes in ten pieces 150 ms apart.
    'slow = preloadNetThing(here & "trickle.bin")',
    'wait slow',
    'again = getNetText(here & "nothing.txt")',
    'wait again',
    // A movie's bytes are the host's navigator's: its wait counts none.
    'movie = gotoNetMovie(here & "delay.txt?ms=0")',
    'wait movie',
    'print "third"',
  ].join('\n'));
  const lines = await shownLines(page);
  const figure = lines.findIndex(([text]) => text.startsWith('progress: '));
  assert.notEqual(figure, -1, lines.join('\n'));
  assert.match(lines[figure][0], /^progress: trickle\.bin: 1000 B of 1000 B \(100%\)/);
  lines[figure][0] = 'progress: trickle.bin';
  assert.deepEqual(lines, [
    ['first', ''],
    [`transfer 1 (${missing}): 8596 NetHttpStatus404: HTTP status 404`, 'error'],
    ['second', ''],
    ['progress: trickle.bin', 'progress'],
    [`transfer 3 (${missing}): 8596 NetHttpStatus404: HTTP status 404`, 'error'],
    [`movie: loaded movie ${world.here}delay.txt?ms=0 (7 bytes), no destination`, ''],
    ['third', ''],
    ['host audit: clean', 'audit'],
  ]);
  assert.equal(await page.$eval('#progress', (line) => line.textContent), '');
  await page.close();
});

test('a stopped wait leaves no figure behind', async () => {
  const page = await openPlayground(world);
  const running = runScript(world, page, 'slow = preloadNetThing(here & "slow.txt")\nwait slow');
  await until(() => page.$eval('#progress', (line) => line.textContent.startsWith('slow.txt: ')), 'the progress line');
  await page.evaluate(() => window.vandrelPlayground.stop());
  const result = await running;
  assert.deepEqual(result.progress, []);
  const said = [...result.output, ...result.errors];
  assert.ok(said.includes('vandrel-run: interrupted; 1 transfer aborted'), said.join('\n'));
  assert.equal(await page.$eval('#progress', (line) => line.textContent), '');
  await page.close();
});

test('a fetch the browser refuses says its likely causes in the page, before the transfer\'s error', async () => {
  // Another origin: a reply without CORS headers the page may not read.
  const other = await start(world.pageFolder);
  try {
    const cases = [
      { url: `${other.url}t/delay.txt?ms=0`, first: /likely causes: a reply from another origin without CORS headers/ },
      { url: 'http://127.0.0.1:6000/x', first: /likely causes: the browser never connects to port 6000, for any page/ },
      { url: `${world.here}delay.txt?ms=0`, offline: true, first: /likely causes: the browser is offline/ },
      // Nothing is sent: the page says what it fetches, and file: is not among them.
      { url: 'ftp://127.0.0.1/a.txt', first: /cannot fetch ftp:\/\/127\.0\.0\.1\/a\.txt: a page fetches http:, https:, data:, blob: URLs only$/ },
    ];
    for (const { url, offline, first } of cases) {
      const page = await openPlayground(world);
      if (offline) await page.setOfflineMode(true);
      const result = await runScript(world, page, `t = getNetText("${url}")\nwait t`);
      assert.equal(result.warnings.length, 1, `${url}: ${result.warnings.join('\n')}`);
      assert.match(result.warnings[0], first);
      const lines = await shownLines(page);
      const warned = lines.findIndex(([text, kind]) => kind === 'warning' && text === result.warnings[0]);
      const failed = lines.findIndex(([text, kind]) => kind === 'error' && text.startsWith(`transfer 1 (${url}): `));
      assert.ok(warned >= 0 && warned < failed, `${url}:\n${lines.join('\n')}`);
      assert.ok(!/\bfile\b/.test(result.warnings[0] + lines[failed][0]), lines[failed][0]);
      await page.close();
    }
  } finally {
    await other.server.closeAll();
  }
});
