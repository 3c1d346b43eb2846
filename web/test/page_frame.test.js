// The playground stands in for the page that embeds a movie: the pages the
// movie opens in "_self" and in named targets land in its sandboxed frame,
// and the playground, with its script and its output, stays.
'use strict';

const { before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const {
  startWorld, openPlayground, openEmbedding, runScript, assertCleanRun, until, replaceScript, scriptText,
} = require('./support.js');

let world;
before(async () => { world = await startWorld(); });
after(async () => { if (world) await world.close(); });

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function frameOf(page) {
  return page.frames().find((frame) => frame.parentFrame() === page.mainFrame());
}

// The answers of gotoNetPage, apart from the host's "browser: " lines.
function answers(result) {
  return result.output.filter((line) => !line.startsWith('browser: ') && !line.startsWith('host audit: '));
}

test('_self and a named target open in the frame; the playground, its script and its output stay', async () => {
  const page = await openPlayground(world);
  const script = 'print "kept"';
  await replaceScript(page, script);
  await page.evaluate(() => { window.stillThisPage = true; });
  const playground = page.url();
  const frameHidden = () => page.$eval('#vandrel-page', (frame) => frame.hidden);
  assert.equal(await frameHidden(), true, 'an empty frame is shown');
  for (const target of ['_self', 'helpFrame']) {
    const url = `${world.here}page.html?${target}`;
    const result = await runScript(world, page, `print gotoNetPage("${url}", "${target}")\nprint "after"`);
    assertCleanRun(result);
    assert.deepEqual(answers(result), ['1', 'after'], target);
    await until(() => frameOf(page).url() === url, `${url} in the frame`);
    await until(() => frameOf(page).evaluate(() => document.title === 'opened by the movie'), 'the page drawn');
    assert.equal(page.url(), playground, target);
    assert.equal(await page.evaluate(() => window.stillThisPage), true, `${target} replaced the playground`);
    assert.equal(await scriptText(page), script);
    assert.match(await page.$eval('#output', (box) => box.textContent), /^after$/m);
    assert.equal(await page.$eval('#page-caption', (line) => line.textContent), `Opened in "${target}": ${url}`);
    assert.equal(await frameHidden(), false, target);
  }
  // The frame's pages have an origin of their own: the playground's storage
  // and document are out of their reach.
  assert.equal(await frameOf(page).evaluate(() => window.origin), 'null');
  await page.close();
});

test('a new window still opens apart, without an opener, and script URLs reach neither', async () => {
  const page = await openPlayground(world);
  const framed = `${world.here}page.html?framed`;
  assertCleanRun(await runScript(world, page, `gotoNetPage("${framed}", "_self")`));
  await until(() => frameOf(page).url() === framed, 'the first page in the frame');
  const fresh = world.browser.waitForTarget((target) => target.url() === world.here + 'page.html?new', { timeout: 10000 });
  const result = await runScript(world, page, [
    'print gotoNetPage(here & "page.html?new", "_new")',
    'print gotoNetPage("javascript:document.title=\'owned\'", "_self")',
    'print gotoNetPage("javascript:document.title=\'owned\'", "helpFrame")',
  ].join('\n'));
  assertCleanRun(result);
  assert.deepEqual(answers(result), ['1', '0', '0']);
  const opened = await (await fresh).page();
  assert.equal(await opened.evaluate(() => window.opener === null), true);
  assert.equal(await page.$eval('#page-caption', (line) => line.textContent),
    `Opened in a new window: ${world.here}page.html?new`);
  await opened.close();
  await pause(300);
  assert.equal(frameOf(page).url(), framed);
  assert.equal(await frameOf(page).evaluate(() => document.title), 'opened by the movie');
  const refusals = page.consoleLines.filter((line) => line.startsWith('vandrel: gotoNetPage refused javascript:'));
  assert.equal(refusals.length, 2, page.consoleLines.join('\n'));
  await page.close();
});

test('the browser example opens only pages served beside the playground', async () => {
  const page = await openPlayground(world);
  const beside = `${world.url}examples/data/`;
  const fresh = world.browser.waitForTarget((target) => target.url() === beside + 'page.html', { timeout: 10000 });
  await page.evaluate(() => window.vandrelPlayground.loadExample('browser'));
  await page.click('#run');
  await until(() => page.$eval('#output', (box) => box.textContent.includes('host audit: clean')), 'the example to end');
  await until(() => frameOf(page).url() === beside + 'help.html', 'the named frame\'s page in the frame');
  await (await (await fresh).page()).close();
  const elsewhere = world.browser.targets().map((target) => target.url())
    .filter((url) => /^[a-z]+:\/\//.test(url) && !url.startsWith(world.url) && !url.startsWith('chrome://'));
  assert.deepEqual(elsewhere, []);
  await page.close();
});

test('a frame for the embedding page that could lift its sandbox is not used', async () => {
  for (const sandbox of [null, 'allow-scripts allow-same-origin']) {
    const page = await openEmbedding(world);
    await page.evaluate((tokens) => {
      const frame = document.createElement('iframe');
      frame.id = 'vandrel-page';
      if (tokens !== null) frame.setAttribute('sandbox', tokens);
      document.body.appendChild(frame);
      window.stillThisPage = true;
    }, sandbox);
    const result = await page.evaluate((here) => window.embedded.run(`print gotoNetPage("${here}page.html?unsafe", "_self")`),
      world.here);
    const answer = result.lines.filter((line) => !line.startsWith('browser: '))[0];
    assert.equal(answer, '0', `sandbox ${sandbox}: ${result.lines.join('\n')}`);
    await pause(300);
    assert.equal(frameOf(page).url(), 'about:blank', `sandbox ${sandbox}`);
    assert.equal(await page.evaluate(() => window.stillThisPage), true, `sandbox ${sandbox}`);
    assert.ok(page.consoleLines.some((line) => /gotoNetPage refused .*needs a sandbox attribute/.test(line)),
      page.consoleLines.join('\n'));
    await page.close();
  }
});
