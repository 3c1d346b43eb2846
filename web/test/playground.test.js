// The playground as a person uses it: an example loaded into the script box
// and run with the button; its output, the audit, a download offered, and a
// screenshot kept for a person to look at.
'use strict';

const { before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  startWorld, openPlayground, runScript, assertCleanRun, artefacts, until, linesAfter, scriptText, typeIntoScript,
  replaceScript, editorContent, repository,
} = require('./support.js');

let world;
before(async () => { world = await startWorld(); });
after(async () => { if (world) await world.close(); });

test('the tour runs in the playground and shows its output', async () => {
  const page = await openPlayground(world);
  await page.setViewport({ width: 1100, height: 900 });
  await page.select('#example', 'tour');
  await until(async () => (await scriptText(page)).includes('# The tour'), 'the tour in the script box');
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
  await replaceScript(page, 'x = getNetTxt("a")');
  await page.click('#run');
  await until(() => page.$eval('#run', (button) => !button.disabled), 'the run to end');
  const errors = await page.$$eval('#output .error', (lines) => lines.map((l) => l.textContent.trimEnd()));
  assert.ok(errors.some((line) => /script\.vrun:1:5: unknown function getNetTxt \(did you mean getNetText\?\)$/.test(line)),
    errors.join('\n'));
  await page.close();
});

test('the progress line changes while bytes arrive, and the final figure stays in the output', async () => {
  const page = await openPlayground(world);
  await page.evaluate(() => {
    window.progressSeen = [];
    new MutationObserver(() => {
      const text = document.getElementById('progress').textContent;
      if (text !== '' && text !== window.progressSeen[window.progressSeen.length - 1]) window.progressSeen.push(text);
    }).observe(document.getElementById('progress'), { childList: true, characterData: true, subtree: true });
  });
  // 1000 bytes in ten pieces 150 ms apart.
  const result = await runScript(world, page, 'slow = preloadNetThing(here & "trickle.bin")\nwait slow\nprint netError(slow)');
  assertCleanRun(result);
  const seen = await page.evaluate(() => window.progressSeen);
  assert.ok(seen.length >= 3, `the line changed ${seen.length - 1} times: ${seen.join(' | ')}`);
  assert.equal(result.progress.length, 1, result.progress.join('\n'));
  assert.match(result.progress[0], /^progress: trickle\.bin: 1000 B of 1000 B \(100%\)/);
  await page.close();
});

test('Stop ends a sleep, an idle and a slow transfer: transfers aborted, the audit shown, the script kept', async () => {
  const page = await openPlayground(world);
  const cases = [
    ['sleep 60000', 0],
    ['idle 100000000', 0],
    ['slow = preloadNetThing(here & "slow.txt")\nwait slow', 1],
  ];
  for (const [script, aborted] of cases) {
    world.seen.slowClosed = undefined;
    await replaceScript(page, script);
    await page.$eval('#here', (field, here) => { field.value = here; }, world.here);
    await page.click('#run');
    await until(() => page.$eval('#stop', (button) => !button.disabled), 'the Stop button');
    await new Promise((resolve) => setTimeout(resolve, 300));
    await page.click('#stop');
    await until(() => page.$eval('#run', (button) => !button.disabled), `the run of ${script} to stop`);
    const lines = (await page.$eval('#output', (box) => box.textContent)).split('\n');
    assert.ok(lines.includes(`vandrel-run: interrupted; ${aborted} transfer${aborted === 1 ? '' : 's'} aborted`), lines.join('\n'));
    assert.ok(lines.includes('host audit: clean'), lines.join('\n'));
    assert.equal(await scriptText(page), script);
    assert.equal(await page.$eval('#stop', (button) => button.disabled), true);
    if (aborted) await until(() => world.seen.slowClosed === true, 'the server to see the slow request closed');
  }
  // The next run starts afresh.
  await replaceScript(page, 'print "again"');
  await page.click('#run');
  await until(() => page.$eval('#output', (box) => box.textContent.includes('host audit: clean')), 'the next run');
  assert.match(await page.$eval('#output', (box) => box.textContent), /^again$/m);
  await page.close();
});

test('the script survives a reload, and a shared link opens with it', async () => {
  const page = await openPlayground(world);
  const script = 'print "kept & shared: \\u00e9 #1"\nprint [1, 2]';
  await replaceScript(page, '');
  await typeIntoScript(page, 'print "typed"');
  await page.reload();
  await page.evaluate(() => window.vandrelPlayground.ready);
  await page.waitForSelector(editorContent);
  assert.equal(await scriptText(page), 'print "typed"');
  await replaceScript(page, script);
  await page.click('#share');
  const link = await page.$eval('#share-link', (field) => field.value);
  assert.ok(link.startsWith(world.url + 'index.html#script='), link);
  // Another profile (no stored script) opens the link.
  const other = await world.browser.createBrowserContext();
  const opened = await other.newPage();
  await opened.goto(link);
  await opened.evaluate(() => window.vandrelPlayground.ready);
  await opened.waitForSelector(editorContent);
  assert.equal(await scriptText(opened), script);
  // Choosing an example over an edited script asks first; saying no keeps it.
  await typeIntoScript(opened, ' ');
  assert.equal(await opened.$eval('#example option[value=""]', (option) => option.textContent), '(edited script)');
  const asked = [];
  opened.on('dialog', (dialog) => { asked.push(dialog.message()); dialog.dismiss(); });
  await opened.select('#example', 'tour');
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(asked.length, 1);
  assert.equal(await scriptText(opened), script + ' ');
  await other.close();
  await page.close();
});

test('the menu names the example in the box and shows an edit, whether a driver or the menu loaded it', async () => {
  const page = await openPlayground(world);
  const menu = () => page.$eval('#example', (select) => [select.value, select.options[0].textContent]);
  assert.deepEqual(await menu(), ['', '(your own script)']);
  const loaders = [
    ['transfers', (name) => page.evaluate((which) => window.vandrelPlayground.loadExample(which), name)],
    ['settings', (name) => page.select('#example', name)],
  ];
  for (const [name, load] of loaders) {
    const before = await scriptText(page);
    await load(name);
    await until(async () => (await scriptText(page)) !== before, `the example ${name} in the script box`);
    assert.deepEqual(await menu(), [name, '(your own script)'], `${name} as loaded`);
    await typeIntoScript(page, 'x');
    assert.deepEqual(await menu(), ['', '(edited script)'], `${name} edited`);
    // Taking the edit back gives the example as loaded again.
    await page.keyboard.press('Backspace');
    assert.deepEqual(await menu(), [name, '(your own script)'], `${name} with its edit taken back`);
  }
  await page.close();
});

test('the script box highlights the call language as its lexer reads it', async () => {
  const page = await openPlayground(world);
  // Each line, pasted alone, and the tokens that must show as their kind.
  const cases = [
    ['print getNetText(here & "a.txt")',
      [['statement', 'print'], ['function', 'getNetText'], ['kept', 'here'], ['operator', '&'], ['text', '"a.txt"']]],
    ['x = [#always: -3, 0x1F, :old, VOID] # a note',
      [['name', 'x'], ['symbol', '#always'], ['integer', '-3'], ['integer', '0x1F'], ['symbol', ':old'], ['void', 'VOID'],
        ['comment', '# a note']]],
    // A "#" inside a text, or after an escaped quote, starts no comment.
    ['print "a \\" # b", errorName(1)', [['statement', 'print'], ['text', '"a \\" # b"'], ['function', 'errorName']]],
    ['##!not a symbol', [['comment', '##!not a symbol']]],
    // A statement's word is a plain name after the start of the line.
    ['  wait print', [['statement', 'wait'], ['name', 'print']]],
  ];
  const tokens = () => page.$eval('#script', (host) => Array.from(host.shadowRoot.querySelectorAll('.cm-line [class*="tok-"]'))
    .map((span) => [span.className.replace(/^.*\btok-(\S+).*$/, '$1'), span.textContent]));
  for (const [line, expected] of cases) {
    await replaceScript(page, line);
    const shown = await tokens();
    for (const token of expected) assert.ok(shown.some(([kind, text]) => kind === token[0] && text === token[1]),
      `${line}: no ${token[0]} ${token[1]} in ${JSON.stringify(shown)}`);
  }
  // Every function of the module's, as the contract lists them, and vandrel-run's own two.
  const header = fs.readFileSync(path.join(repository, 'include', 'vandrel', 'functions.h'), 'utf8');
  const functions = [...header.matchAll(/^ *X\(([A-Za-z]+),/gm)].map((match) => match[1]).concat('errorName', 'errorDescription');
  await replaceScript(page, `print ${functions.map((name) => `${name}()`).join(', ')}`);
  const named = (await tokens()).filter(([kind]) => kind === 'function').map(([, text]) => text);
  assert.deepEqual(named, functions);
  // The kinds show in colours of their own, in light and in dark.
  await replaceScript(page, 'print "t" # c\nx = 1');
  for (const scheme of ['light', 'dark']) {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    const colours = await page.$eval('#script', (host) => ['statement', 'text', 'comment', 'name', 'integer'].map((kind) =>
      getComputedStyle(host.shadowRoot.querySelector(`.tok-${kind}`)).color));
    assert.equal(new Set(colours).size, colours.length, `${scheme}: ${colours.join(', ')}`);
  }
  await page.close();
});

test('in the script box Tab indents, Escape then Tab moves on, and Ctrl+Enter runs', async () => {
  const page = await openPlayground(world);
  const inEditor = () => page.$eval('#script', (host) => host.shadowRoot.activeElement !== null &&
    host.shadowRoot.activeElement.classList.contains('cm-content'));
  await replaceScript(page, 'print "from the keys"');
  await page.keyboard.press('Home');
  await page.keyboard.press('Tab');
  assert.equal(await scriptText(page), '  print "from the keys"');
  assert.equal(await inEditor(), true, 'Tab left the script box');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  assert.equal(await inEditor(), false, 'Escape then Tab stayed in the script box');
  assert.equal(await scriptText(page), '  print "from the keys"');
  await page.click(editorContent);
  await page.keyboard.down('Control');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Control');
  await until(() => page.$eval('#output', (box) => box.textContent.includes('host audit: ')), 'the run Ctrl+Enter started');
  assert.match(await page.$eval('#output', (box) => box.textContent), /^from the keys$/m);
  assert.equal(await scriptText(page), '  print "from the keys"', 'Ctrl+Enter changed the script');
  await page.close();
});

test('what a person typed before the editor arrived stays, with the caret where it was', async () => {
  const page = await world.browser.newPage();
  // The editor's script is held back until the person has typed.
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url().endsWith('/editor.js')) held.then(() => request.continue());
    else request.continue();
  });
  // The page's load waits for the editor: the person types while it goes on.
  const loading = page.goto(world.url + 'index.html');
  await page.waitForSelector('textarea#script');
  await page.click('textarea#script');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.type('print 1\nprint 3');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('End');
  release();
  await loading;
  await page.waitForSelector(editorContent);
  await page.keyboard.type('\nprint 2');
  assert.equal(await scriptText(page), 'print 1\nprint 2\nprint 3');
  assert.deepEqual(await page.$eval('#example', (select) => [select.value, select.options[0].textContent]),
    ['', '(edited script)']);
  await page.close();
});

test('the page fits a phone and a wide screen, in light and in dark, with text of 12 px or more', async () => {
  const page = await openPlayground(world);
  await page.evaluate(() => window.vandrelPlayground.loadExample('tour'));
  await until(async () => (await scriptText(page)).includes('# The tour'), 'the tour in the script box');
  await page.$eval('#here', (field, here) => { field.value = here; }, world.url + 'examples/');
  await page.click('#run');
  await until(() => page.$eval('#run', (button) => !button.disabled), 'the tour to end', 60000);
  fs.mkdirSync(artefacts, { recursive: true });
  // The tour opened a window in front of the page; a page behind is not drawn.
  await page.bringToFront();
  const sizes = [['wide', 1366, 768], ['phone', 390, 844]];
  for (const scheme of ['light', 'dark']) {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    for (const [name, width, height] of sizes) {
      await page.setViewport({ width, height });
      const fit = await page.evaluate(() => {
        const texts = Array.from(document.querySelectorAll('body *')).filter((element) =>
          Array.from(element.childNodes).some((node) => node.nodeType === 3 && node.textContent.trim() !== ''));
        const smallest = Math.min(...texts.map((element) => parseFloat(getComputedStyle(element).fontSize)));
        const script = document.getElementById('script').getBoundingClientRect();
        const output = document.getElementById('output').getBoundingClientRect();
        return {
          scrollsSideways: document.documentElement.scrollWidth > window.innerWidth,
          // The tour's long comment lines wrap rather than run out of sight.
          scriptScrollsSideways: (({ scrollWidth, clientWidth }) => scrollWidth > clientWidth)(
            document.getElementById('script').shadowRoot.querySelector('.cm-scroller')),
          smallest,
          sideBySide: output.left >= script.right,
          background: getComputedStyle(document.body).backgroundColor,
        };
      });
      assert.equal(fit.scrollsSideways, false, `${name} ${scheme}: the page scrolls sideways`);
      assert.equal(fit.scriptScrollsSideways, false, `${name} ${scheme}: the script scrolls sideways`);
      assert.ok(fit.smallest >= 12, `${name} ${scheme}: text of ${fit.smallest} px`);
      assert.equal(fit.sideBySide, name === 'wide', `${name} ${scheme}: script and output side by side`);
      assert.equal(fit.background, scheme === 'dark' ? 'rgb(13, 17, 23)' : 'rgb(255, 255, 255)');
      await page.screenshot({ path: path.join(artefacts, `playground-${name}-${scheme}.png`), fullPage: true });
    }
  }
  await page.close();
});
