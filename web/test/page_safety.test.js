// What a movie nobody vetted can do to the page that plays it: open no page
// that runs in the page's origin unless the page allows it, reach no page
// through window.opener, and put no markup into the page's document.
'use strict';

const { before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const {
  startWorld, openPlayground, openEmbedding, runScript, assertCleanRun, until, replaceScript,
} = require('./support.js');

let world;
before(async () => { world = await startWorld(); });
after(async () => { if (world) await world.close(); });

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Each of these would run with the page's origin if it were opened.
const scriptedPages = [
  ['javascript:document.title=\'owned\'', '_self'],
  ['javascript:document.title=\'owned\'', '_new'],
  ['javascript:document.title=\'owned\'', 'movieWindow'],
  ['  JavaScript:document.title=\'owned\'', '_self'],
  ['data:text/html,<script>opener.document.title=\'owned\'</script>', '_new'],
  ['blob:http://127.0.0.1/00000000-0000-0000-0000-000000000000', '_new'],
  ['vbscript:document.title=\'owned\'', '_self'],
];

test('script URLs are refused by default in every target, with a console line saying how to allow them', async () => {
  const page = await openPlayground(world);
  const title = await page.title();
  const windowsBefore = world.browser.targets().length;
  const script = scriptedPages.map(([url, target]) => `print gotoNetPage("${url}", "${target}")`).join('\n');
  const result = await runScript(world, page, script);
  assertCleanRun(result);
  // The page was not handed over: the call answers 0.
  const answers = result.output.filter((line) => !line.startsWith('browser: '));
  assert.deepEqual(answers.slice(0, scriptedPages.length), scriptedPages.map(() => '0'));
  const refusals = page.consoleLines.filter((line) => line.startsWith('vandrel: gotoNetPage refused '));
  assert.equal(refusals.length, scriptedPages.length, page.consoleLines.join('\n'));
  for (const line of refusals.filter((l) => /refused javascript:/i.test(l)))
    assert.match(line, /Module\.vandrelPagePolicy = \{allowJavaScriptUrls: true\}/);
  await pause(300);
  assert.equal(await page.title(), title);
  assert.equal(world.browser.targets().length, windowsBefore, 'a window was opened');
  await page.close();
});

test('a page that trusts its movie lets javascript: URLs call its functions; other script URLs stay refused', async () => {
  for (const trust of ['javascript', '']) {
    const page = await openEmbedding(world, trust);
    const outcome = await page.evaluate(() => window.embedded.run([
      'print gotoNetPage("javascript:movieCalledPage(\'reel two\')")',
      'print gotoNetPage("data:text/html,hello", "_new")',
    ].join('\n')));
    const trusted = trust === 'javascript';
    const answers = outcome.lines.filter((line) => !line.startsWith('browser: '));
    assert.deepEqual(answers.slice(0, 2), [trusted ? '1' : '0', '0'], `trust=${trust}: ${outcome.lines.join('\n')}`);
    if (trusted) {
      await until(() => page.evaluate(() => window.pageCalls.length > 0), 'the page function to be called');
    } else {
      await pause(300);
    }
    assert.deepEqual(await page.evaluate(() => window.pageCalls), trusted ? ['reel two'] : [], `trust=${trust}`);
    await page.close();
  }
});

test('texts from the script, the server and the host are shown as text, never as markup', async () => {
  const page = await openPlayground(world);
  const markup = (id) => `<img src=\\"x\\" id=\\"${id}\\"><b>bold</b>`;
  await replaceScript(page, [
    `print "${markup('from-the-script')}"`,
    'body = getNetText(here & "markup.txt")',
    'wait body',
    'print netTextResult(body)',
    `netStatus("${markup('from-the-status')}")`,
    `missing = getNetText(here & "${markup('from-the-error')}")`,
    'wait missing',
  ].join('\n'));
  await page.$eval('#here', (field, here) => { field.value = here; }, world.here);
  await page.click('#run');
  await until(() => page.$eval('#run', (button) => !button.disabled), 'the run to end');
  const output = await page.$eval('#output', (box) => box.textContent);
  assert.match(output, /^<img src="x" id="from-the-script"><b>bold<\/b>$/m);
  assert.match(output, /^<img src="x" id="from-the-body"><b>bold<\/b> & more$/m);
  assert.match(output, /id="from-the-error"/);
  assert.equal(await page.$eval('#vandrel-status', (line) => line.textContent),
    '<img src="x" id="from-the-status"><b>bold</b>');
  const inserted = await page.evaluate(() => Array.from(document.querySelectorAll('img, b')).map((e) => e.outerHTML));
  assert.deepEqual(inserted, [], 'markup from the run became elements of the page');
  await page.close();
});

test('the page is served with a policy that runs only its own scripts and its WebAssembly', async () => {
  const page = await world.browser.newPage();
  const violations = [];
  page.on('console', (message) => { if (/Content Security Policy/.test(message.text())) violations.push(message.text()); });
  const response = await page.goto(world.url + 'index.html');
  const policy = response.headers()['content-security-policy'];
  assert.match(policy, /default-src 'none'/);
  assert.match(policy, /script-src 'self' 'wasm-unsafe-eval'(;|$)/);
  assert.match(policy, /style-src 'self'(;|$)/);
  await page.evaluate(() => window.vandrelPlayground.ready);
  // The editor, in place of the textarea, draws with styles of its own.
  await page.waitForFunction(() => document.getElementById('script').localName !== 'textarea');
  // What the page needs, the policy allows: a run fetches, prints and ends.
  assertCleanRun(await runScript(world, page, 't = getNetText(here & "delay.txt?ms=0")\nwait t\nprint netError(t)'));
  // An inline script, as injected markup would bring, does not run.
  const ran = await page.evaluate(() => {
    const script = document.createElement('script');
    script.textContent = 'window.injectedRan = true';
    document.body.appendChild(script);
    return window.injectedRan === true;
  });
  assert.equal(ran, false);
  // It alone was refused (once by the header, once by the page's own meta tag).
  assert.ok(violations.length > 0 && violations.every((line) => /^Executing inline script/.test(line)), violations.join('\n'));
  await page.close();
});
