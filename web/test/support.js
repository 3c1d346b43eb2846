// What the browser tests share: the loopback server they start, headless
// Chromium from Debian driven by puppeteer-core, and a run of a call script
// in a fresh playground page.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const assert = require('node:assert/strict');
const puppeteer = require('puppeteer-core');
const { start } = require('../serve.js');

const repository = path.resolve(__dirname, '..', '..');
const build = process.env.VANDREL_WEB_BUILD || path.join(repository, 'build-web');
const pageFolder = path.join(build, 'page');
// Screenshots and other things a person may look at after the run.
const artefacts = process.env.VANDREL_WEB_ARTEFACTS || path.join(build, 'artefacts');
const chromium = process.env.VANDREL_CHROMIUM || '/usr/bin/chromium';

function chromiumArguments() {
  const args = ['--disable-gpu', '--disable-popup-blocking', '--no-first-run', '--disable-dev-shm-usage',
    // No name resolves: a page a test opens reaches the test's own servers
    // on 127.0.0.1 and nothing else, whatever a script names.
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'];
  // Chromium's sandbox refuses to start as root; anyone else keeps it.
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  return args;
}

// One server and one browser for a test file; each test opens a page.
async function startWorld() {
  assert.ok(fs.existsSync(path.join(pageFolder, 'vandrel-playground.js')),
    `${pageFolder} holds no built playground: run make web first`);
  // The tests' scripts also fetch from other loopback servers they start.
  const served = await start(pageFolder, 0, "'self' http://127.0.0.1:*");
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: chromiumArguments(),
    // Dates in the page read the same on every machine.
    env: { ...process.env, TZ: 'UTC' },
  });
  return {
    ...served,
    browser,
    pageFolder,
    here: served.url + 't/',
    async close() {
      await browser.close();
      await served.server.closeAll();
    },
  };
}

// A fresh page with the playground loaded; its console lines in page.consoleLines.
async function openPlayground(world) {
  const page = await world.browser.newPage();
  page.consoleLines = [];
  page.on('console', (message) => page.consoleLines.push(message.text()));
  page.on('pageerror', (error) => page.consoleLines.push('page error: ' + error.message));
  await page.goto(world.url + 'index.html');
  await page.evaluate(() => window.vandrelPlayground.ready);
  await page.waitForSelector(editorContent);
  return page;
}

// A page that embeds the host as another site would, with the policy of
// ?trust= (pages/embedding.js); its console lines in page.consoleLines.
async function openEmbedding(world, trust) {
  const page = await world.browser.newPage();
  page.consoleLines = [];
  page.on('console', (message) => page.consoleLines.push(message.text()));
  await page.goto(`${world.url}t/pages/embedding.html${trust ? '?trust=' + trust : ''}`);
  await page.evaluate(() => window.embedded.ready);
  return page;
}

// Runs the script in the page; {status, output, errors, progress}, the
// progress lines of file transfers apart. Scripts name the test server's
// replies through `here`.
async function runScript(world, page, script, options = {}) {
  const result = await page.evaluate((text, given) => window.vandrelPlayground.run(text, given),
    script, { here: world.here, ...options });
  const isProgress = (line) => line.startsWith('progress: ');
  return { ...result, output: result.output.filter((l) => !isProgress(l)), progress: result.output.filter(isProgress) };
}

// The run ended well and the host's audit found everything given back.
function assertCleanRun(result) {
  assert.deepEqual(result.errors, [], 'the run wrote errors');
  assert.equal(result.status, 0, 'the run failed:\n' + result.output.join('\n'));
  assert.equal(result.output[result.output.length - 1], 'host audit: clean');
}

// The lines after the one that is `marker`, up to the next "== " line or
// the audit.
function linesAfter(output, marker) {
  const at = output.indexOf(marker);
  assert.notEqual(at, -1, `no line ${marker} in\n${output.join('\n')}`);
  const rest = output.slice(at + 1);
  const end = rest.findIndex((line) => line.startsWith('== ') || line.startsWith('host audit: '));
  return end < 0 ? rest : rest.slice(0, end);
}

// The editor's text area, inside the shadow root that holds the editor.
const editorContent = '#script >>> .cm-content';

// The script in the page's script box.
function scriptText(page) {
  return page.evaluate(() => window.vandrelPlayground.script());
}

// Types at the end of the script box, key by key, as a person does.
async function typeIntoScript(page, text) {
  await page.click(editorContent);
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  await page.keyboard.type(text);
}

// Puts the text in place of the whole script, as a person who selects all
// and pastes.
async function replaceScript(page, text) {
  await page.click(editorContent);
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  if (text !== '') await page.keyboard.sendCharacter(text);
}

async function until(condition, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = await condition();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

module.exports = {
  repository, artefacts, startWorld, openPlayground, openEmbedding, runScript, assertCleanRun, linesAfter, until,
  scriptText, typeIntoScript, replaceScript, editorContent,
};
