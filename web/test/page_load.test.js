// What a first visit costs: the bytes that travel and the time until Run
// can be pressed, measured on loopback in fresh browser profiles. The time
// is the median of several visits, so that one visit slowed by a busy
// machine does not decide; make web-test runs this file alone, after the
// other browser tests, for the same reason.
'use strict';

const { before, after, test } = require('node:test');
const assert = require('node:assert/strict');
const { startWorld } = require('./support.js');

let world;
before(async () => { world = await startWorld(); });
after(async () => { if (world) await world.close(); });

const budgetBytes = 1.5e6;
const readyBudgetMs = 500;
const timedVisits = 5;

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
  // The browser asks for the favicon once the page has loaded, which may be after Run is ready.
  const favicon = () => statuses.some(([url]) => url.endsWith('/favicon.svg'));
  for (const deadline = Date.now() + 3000; !favicon() && Date.now() < deadline;) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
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
    // What the page preloads, its scripts take from the preload.
    const urls = first.statuses.map(([url]) => url);
    assert.deepEqual(urls.filter((url, at) => urls.indexOf(url) !== at), [], 'asked for twice');
    t.diagnostic(`first visit: ${first.bytes} bytes, Run ready after ${Math.round(first.readyMs)} ms`);
    // A second visit checks the files again and gets them from the cache.
    const second = await load(context);
    assert.ok(second.bytes < first.bytes / 10, `${second.bytes} bytes travelled again`);
  } finally {
    await context.close();
  }
});

test('Run can be pressed within 500 ms of the navigation, as the median of first visits', async (t) => {
  const times = [];
  for (let visit = 0; visit < timedVisits; visit++) {
    const context = await world.browser.createBrowserContext();
    try {
      times.push(Math.round((await load(context)).readyMs));
    } finally {
      await context.close();
    }
  }
  const median = [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
  t.diagnostic(`Run ready after ${times.join(', ')} ms; median ${median} ms`);
  assert.ok(median <= readyBudgetMs, `the median first visit waited ${median} ms for Run (${times.join(', ')})`);
});
