// The playground for a person who uses a screen reader or the keyboard:
// axe-core (from the lockfile) finds no violation in the page's main states.
'use strict';

const { before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startWorld, until, replaceScript, editorContent } = require('./support.js');

let world;
before(async () => { world = await startWorld(); });
after(async () => { if (world) await world.close(); });

const axeScript = path.join(path.dirname(require.resolve('axe-core')), 'axe.min.js');

async function violations(page) {
  const found = await page.evaluate(() => window.axe.run(document).then((result) => result.violations.map((v) =>
    `${v.id}: ${v.help} (${v.nodes.map((node) => node.target.join(' ')).join(', ')})`)));
  return found;
}

test('axe-core finds no violation when the page opens, after a run, with the share link, and in dark', async () => {
  const page = await world.browser.newPage();
  // axe is put in the page by the test; the page's own policy would refuse it.
  await page.setBypassCSP(true);
  page.on('dialog', (dialog) => dialog.accept());
  await page.goto(world.url + 'index.html');
  await page.evaluate(() => window.vandrelPlayground.ready);
  await page.waitForSelector(editorContent);
  await page.addScriptTag({ path: axeScript });
  assert.deepEqual(await violations(page), [], 'as it opens');
  // A run that prints, fails a transfer and shows its progress and audit.
  await replaceScript(page, 'print "hello"\nt = getNetText(here & "no-such-file.txt")\nwait t\nprint netError(t)');
  await page.$eval('#here', (field, here) => { field.value = here; }, world.here);
  await page.click('#run');
  await until(() => page.$eval('#output', (box) => box.textContent.includes('host audit: ')), 'the run to end');
  assert.deepEqual(await violations(page), [], 'after a run');
  await page.click('#share');
  assert.deepEqual(await violations(page), [], 'with the share link');
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  assert.deepEqual(await violations(page), [], 'in the dark scheme');
  await page.close();
});
