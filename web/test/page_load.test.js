// What a first visit costs: the bytes that travel and the time until Run
// can be pressed, measured on loopback in a fresh browser profile. The time
// is reported, not judged: the goal of 500 ms is not met yet (compiling the
// program's WebAssembly takes most of it).
'use strict';

const { before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const { startWorld } = require('./support.js');

let world;
before(async () => { world = await startWorld(); });
after(async () => { if (world) await world.close(); });

const budgetBytes = 1.5e6;

// Loads the page in the context and resolves to {bytes, statuses, readyMs}.
async function load(context) {
  const page = await context.newPage();
  const session = await page.createCDPSession();
  await session.send('Network.enable');
  let bytes = 0;
  const statuses = [];
  session.on('Network.responseReceived', (event) => statuses.push([event.response.url, event.response.status]));
  session.on('Network.loadingFinished', (event) => { bytes += event.encodedDataLength; });
  await page.goto(world.url + 'index.html');
  await page.waitForFunction(() => !document.getElementById('run').disabled);
  const readyMs = await page.evaluate(() => performance.getEntriesByName('vandrel-run-ready')[0].startTime);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));  // the favicon's request
  await page.close();
  return { bytes, statuses, readyMs };
}

test('a first visit moves at most 1.5 MB and asks for nothing missing; a second is served from the cache', async (t) => {
  const context = await world.browser.createBrowserContext();
  try {
    const first = await load(context);
    assert.ok(first.bytes <= budgetBytes, `${first.bytes} bytes travelled`);
    assert.deepEqual(first.statuses.filter(([, status]) => status >= 400), []);
    assert.ok(first.statuses.some(([url]) => url.endsWith('/favicon.svg')), 'no favicon was asked for');
    t.diagnostic(`first visit: ${first.bytes} bytes, Run ready after ${Math.round(first.readyMs)} ms`);
    // A second visit checks the files again and gets them from the cache.
    const second = await load(context);
    assert.ok(second.bytes < first.bytes / 10, `${second.bytes} bytes travelled again`);
  } finally {
    await context.close();
  }
});
