// Loads the start page the way the shell does (the page globals and the
// bridge script at document start) under a fake clock, with every request
// intercepted: the probe and the navigation to the service wait in queues
// until the test answers, refuses or keeps them hanging.
import assert from 'node:assert/strict';
import { DEADLINE_MS, DEFAULT_SHELL_URL, Queue, START_PAGE, shellScript } from './helpers.mjs';

export const START_URL = 'https://start.test/index.html';
export const VIEWPORT = { width: 1320, height: 860 };
// The fake clock reads this at the first attempt; probe URLs carry it.
export const T0 = Date.UTC(2030, 0, 1);
export const FIRST_ATTEMPT = T0 + 1000;

// Runs in the page before the shell's script: counts every fetch the page
// starts (synchronously, so a test can tell that none was started) with the
// request's settings, and keeps the history of the hint line.
function recorder() {
  const fetches = [];
  const hints = [];
  const realFetch = window.fetch;
  window.fetch = function (input, init) {
    const request = new Request(input, init);
    fetches.push({
      url: request.url,
      method: request.method,
      mode: request.mode,
      cache: request.cache,
      credentials: request.credentials,
      signal: Boolean(init && init.signal),
    });
    return realFetch.call(this, input, init);
  };
  Object.defineProperty(window, '__record', { value: { fetches, hints } });
  new MutationObserver(() => {
    const hint = document.getElementById('hint');
    const text = hint ? hint.textContent : '';
    if (text !== '' && text !== hints[hints.length - 1]) {
      hints.push(text);
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

export async function openStartPage(browser, t, {
  shellUrl = DEFAULT_SHELL_URL,
  shellHost = '',
  contextOptions = {},
  query = '',
} = {}) {
  const context = await browser.newContext({ viewport: VIEWPORT, ...contextOptions });
  t.after(() => context.close());
  // Paused from the start: no page timer runs unless the test moves time.
  await context.clock.install({ time: T0 });
  await context.clock.pauseAt(FIRST_ATTEMPT);

  const probes = new Queue();
  const navigations = new Queue();
  const strays = [];
  await context.route('**/*', (route) => {
    const request = route.request();
    if (request.url() === START_URL + query) {
      return route.fulfill({ contentType: 'text/html; charset=utf-8', body: START_PAGE });
    }
    if (new URL(request.url()).pathname.endsWith('/manifest.webmanifest')) {
      return probes.push(route);
    }
    if (request.isNavigationRequest()) {
      return navigations.push(route);
    }
    strays.push(request.url());
    return route.abort();
  });

  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.addInitScript(recorder);
  await page.addInitScript({ content: shellScript(shellUrl, shellHost) });
  // Only the commit is awaited: with a rehearsal address the page navigates
  // away while it is still being parsed, and its load event never comes.
  await page.goto(START_URL + query, { waitUntil: 'commit' });

  const fixture = {
    context,
    page,
    probes,
    navigations,
    strays,
    errors,
    nextProbe: () => probes.next('probe'),
    nextNavigation: () => navigations.next('navigation'),
    // A refused probe: the network is down.
    fail: (route) => route.abort('internetdisconnected'),
    tick: (ms) => page.clock.runFor(ms),
    hint: () => page.textContent('#hint'),
    fetchCount: () => page.evaluate(() => window.__record.fetches.length),
    view: () => page.evaluate(() => ({
      offline: document.body.classList.contains('offline'),
      hint: document.getElementById('hint').textContent,
      retryDisabled: document.getElementById('retry').disabled,
    })),
    // The start page replaces itself, so going back from the service never
    // lands on it again.
    assertNoWayBack: async () => {
      await page.goBack({ waitUntil: 'commit' });
      assert.notEqual(page.url(), START_URL, 'the start page left a back entry');
    },
    waitForHint: (text) => page.waitForFunction(
      (expected) => document.getElementById('hint').textContent === expected, text, { timeout: DEADLINE_MS }),
  };
  return fixture;
}
