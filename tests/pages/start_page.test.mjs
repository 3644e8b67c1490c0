// The start page's behaviour under a fake clock: the reachability probe, the
// hand-over to the service, the offline panel and its back-off.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { DEADLINE_MS, DEFAULT_SHELL_URL, launchBrowser } from './helpers.mjs';
import { FIRST_ATTEMPT, START_URL, openStartPage } from './start_page_fixture.mjs';

const SERVICE_PAGE = '<!doctype html><title>Service</title><p>service</p>';
const REHEARSAL_URL = 'https://staging.example.test:8443/app/';
const REHEARSAL_HOST = 'staging.example.test';

const probeUrl = (app) => new RegExp(
  `^${app.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}manifest\\.webmanifest\\?shell=(\\d+)$`);

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe('reachable service', () => {
  for (const status of [200, 404, 500]) {
    test(`a probe answered ${status} hands over to the service`, async (t) => {
      const f = await openStartPage(browser, t);
      const probe = await f.nextProbe();
      const [, shell] = probe.request().url().match(probeUrl(DEFAULT_SHELL_URL)) ?? [];
      assert.equal(Number(shell), FIRST_ATTEMPT, 'the probe carries the time of the attempt');
      assert.deepEqual(await f.page.evaluate(() => window.__record.fetches), [{
        url: probe.request().url(),
        method: 'GET',
        mode: 'no-cors',
        cache: 'no-store',
        credentials: 'omit',
        signal: true,
      }]);
      await probe.fulfill({ status, contentType: 'application/manifest+json', body: '{}' });

      const navigation = await f.nextNavigation();
      assert.equal(navigation.request().url(), DEFAULT_SHELL_URL);
      await navigation.fulfill({ contentType: 'text/html', body: SERVICE_PAGE });
      await f.page.waitForURL(DEFAULT_SHELL_URL);
      assert.equal(await f.page.title(), 'Service');
      await f.assertNoWayBack();
      assert.equal(f.probes.count, 1);
      assert.deepEqual(f.strays, []);
      assert.deepEqual(f.errors, []);
    });
  }

  // A navigation answered "204 No Content" ends without a new document: the
  // start page stays, as when a connection drops while the service loads.
  // (A navigation left hanging cannot be watched: the browser holds back
  // every script evaluation in the old document until it commits.)
  test('a navigation that never commits brings up the panel after 30 s', async (t) => {
    const f = await openStartPage(browser, t);
    await (await f.nextProbe()).fulfill({ status: 200, body: '' });
    await (await f.nextNavigation()).fulfill({ status: 204 });
    await f.tick(29_999);
    assert.deepEqual(await f.view(), { offline: false, hint: 'Connecting…', retryDisabled: true });
    assert.equal(f.page.url(), START_URL);
    await f.tick(1);
    assert.deepEqual(await f.view(), { offline: true, hint: 'Trying again in 3s', retryDisabled: false });
    // The panel retries on its own like after a failed probe.
    await f.tick(3000);
    assert.match((await f.nextProbe()).request().url(), probeUrl(DEFAULT_SHELL_URL));
  });
});

describe('unreachable service', () => {
  test('a hung probe is given up after 8 s', async (t) => {
    const f = await openStartPage(browser, t);
    await f.nextProbe();
    await f.tick(7999);
    assert.deepEqual(await f.view(), { offline: false, hint: 'Connecting…', retryDisabled: true });
    await f.tick(1);
    await f.waitForHint('Trying again in 3s');
    assert.deepEqual(await f.view(), { offline: true, hint: 'Trying again in 3s', retryDisabled: false });
    assert.equal(f.navigations.count, 0);
  });

  test('backs off 3, 5, 10, 20, 30, 30 s, counting down to 1s', async (t) => {
    const f = await openStartPage(browser, t);
    const waits = [3, 5, 10, 20, 30, 30];
    const expectedHints = ['Connecting…'];
    const probeTimes = [];
    for (const wait of waits) {
      const probe = await f.nextProbe();
      probeTimes.push(Number(probe.request().url().match(probeUrl(DEFAULT_SHELL_URL))[1]));
      await f.fail(probe);
      await f.waitForHint(`Trying again in ${wait}s`);
      assert.equal((await f.view()).retryDisabled, false);
      for (let left = wait - 1; left >= 1; left -= 1) {
        await f.tick(1000);
        assert.equal(await f.hint(), `Trying again in ${left}s`);
      }
      // The last second: the count never reaches zero, the retry comes first.
      await f.tick(999);
      assert.equal(await f.hint(), 'Trying again in 1s');
      assert.equal(await f.fetchCount(), probeTimes.length);
      await f.tick(1);
      assert.deepEqual(await f.view(), { offline: true, hint: 'Connecting…', retryDisabled: true });
      for (let left = wait; left >= 1; left -= 1) {
        expectedHints.push(`Trying again in ${left}s`);
      }
      expectedHints.push('Connecting…');
    }
    probeTimes.push(Number((await f.nextProbe()).request().url().match(probeUrl(DEFAULT_SHELL_URL))[1]));

    assert.deepEqual(await f.page.evaluate(() => window.__record.hints), expectedHints);
    // Each attempt's probe URL is its own, stamped with the attempt's time.
    const expectedTimes = [FIRST_ATTEMPT];
    for (const wait of waits) {
      expectedTimes.push(expectedTimes.at(-1) + wait * 1000);
    }
    assert.deepEqual(probeTimes, expectedTimes);
    assert.equal(f.navigations.count, 0);
    assert.deepEqual(f.errors, []);
  });

  const resets = [
    { name: '"Try again"', run: (page) => page.click('#retry') },
    { name: 'the "online" event', run: (page) => page.evaluate(() => window.dispatchEvent(new Event('online'))) },
  ];
  for (const reset of resets) {
    test(`${reset.name} retries at once and starts the back-off afresh`, async (t) => {
      const f = await openStartPage(browser, t);
      await f.fail(await f.nextProbe());
      await f.waitForHint('Trying again in 3s');
      await f.tick(3000);
      await f.fail(await f.nextProbe());
      await f.waitForHint('Trying again in 5s');
      await f.tick(1000);

      await reset.run(f.page);
      assert.equal(await f.hint(), 'Connecting…');
      await f.fail(await f.nextProbe());
      await f.waitForHint('Trying again in 3s');
      await f.tick(3000);
      await f.fail(await f.nextProbe());
      await f.waitForHint('Trying again in 5s');
      assert.equal(f.probes.count, 4);
    });
  }

  test('"?offline" shows the panel at once and waits for the user', async (t) => {
    const f = await openStartPage(browser, t, { query: '?offline' });
    await f.page.waitForFunction(() => document.readyState === 'complete', null, { timeout: DEADLINE_MS });
    assert.deepEqual(await f.view(), { offline: true, hint: '', retryDisabled: false });
    // No attempt of its own, however long the panel stays up.
    await f.tick(120000);
    assert.equal(await f.fetchCount(), 0);
    // "Try again" works as always: a probe, then the back-off from its start.
    await f.page.click('#retry');
    assert.equal(await f.hint(), 'Connecting…');
    await f.fail(await f.nextProbe());
    await f.waitForHint('Trying again in 3s');
    assert.deepEqual(f.errors, []);
  });

  // The window's return after failed loads: the panel first, then the
  // back-off from the step it names; anything else in the query is the
  // usual start.
  const returns = [
    { query: '?retry=1', waits: [5, 10] },
    { query: '?retry=4', waits: [30, 30] },
    { query: '?retry=99', waits: [30, 30] },
  ];
  for (const row of returns) {
    test(`"${row.query}" shows the panel and backs off ${row.waits.join(', ')} s`, async (t) => {
      const f = await openStartPage(browser, t, { query: row.query });
      await f.waitForHint(`Trying again in ${row.waits[0]}s`);
      assert.deepEqual(await f.view(), { offline: true, hint: `Trying again in ${row.waits[0]}s`, retryDisabled: false });
      await f.tick(row.waits[0] * 1000 - 1);
      assert.equal(await f.fetchCount(), 0);
      await f.tick(1);
      await f.fail(await f.nextProbe());
      await f.waitForHint(`Trying again in ${row.waits[1]}s`);
      // "online" retries at once, the back-off from its start.
      await f.page.evaluate(() => window.dispatchEvent(new Event('online')));
      await f.fail(await f.nextProbe());
      await f.waitForHint('Trying again in 3s');
      assert.deepEqual(f.errors, []);
    });
  }

  for (const query of ['?retry=', '?retry=x', '?retry=1&x', '?retry=1234']) {
    test(`"${query}" starts as usual, with a probe`, async (t) => {
      const f = await openStartPage(browser, t, { query });
      await f.fail(await f.nextProbe());
      await f.waitForHint('Trying again in 3s');
    });
  }

  test('"online" does nothing while the splash is up', async (t) => {
    const f = await openStartPage(browser, t);
    const probe = await f.nextProbe();
    await f.page.evaluate(() => window.dispatchEvent(new Event('online')));
    assert.equal(await f.fetchCount(), 1);
    await f.fail(probe);
    await f.waitForHint('Trying again in 3s');
    assert.equal(await f.fetchCount(), 1);
  });

  test('never runs two probes at once', async (t) => {
    const f = await openStartPage(browser, t);
    await f.fail(await f.nextProbe());
    await f.waitForHint('Trying again in 3s');
    await f.tick(3000);
    await f.fail(await f.nextProbe());
    await f.waitForHint('Trying again in 5s');
    await f.tick(5000);
    const hung = await f.nextProbe();

    // The panel is up and an attempt is under way: neither the system's
    // "online" nor the (disabled) button starts another one, and the attempt
    // keeps its place in the back-off.
    await f.page.evaluate(() => {
      window.dispatchEvent(new Event('online'));
      document.getElementById('retry').click();
    });
    await f.tick(2000);
    assert.equal(await f.fetchCount(), 3);
    assert.deepEqual(await f.view(), { offline: true, hint: 'Connecting…', retryDisabled: true });
    await f.fail(hung);
    await f.waitForHint('Trying again in 10s');
    assert.equal(await f.fetchCount(), 3);
  });
});

describe('start address', () => {
  test('a rehearsal address is opened at once, without probe', async (t) => {
    const f = await openStartPage(browser, t, { shellUrl: REHEARSAL_URL, shellHost: REHEARSAL_HOST });
    const navigation = await f.nextNavigation();
    assert.equal(navigation.request().url(), REHEARSAL_URL);
    await navigation.fulfill({ contentType: 'text/html', body: SERVICE_PAGE });
    await f.page.waitForURL(REHEARSAL_URL);
    await f.assertNoWayBack();
    assert.equal(f.probes.count, 0);
  });

  test('a rehearsal address that never loads leaves the splash up', async (t) => {
    const f = await openStartPage(browser, t, { shellUrl: REHEARSAL_URL, shellHost: REHEARSAL_HOST });
    await (await f.nextNavigation()).fulfill({ status: 204 });
    // No commit timer and no retry: nothing happens however long it takes.
    await f.tick(120_000);
    assert.deepEqual(await f.view(), { offline: false, hint: 'Connecting…', retryDisabled: true });
    assert.equal(await f.fetchCount(), 0);
    assert.equal(f.navigations.count, 1);
  });

  const addresses = [
    { shellUrl: undefined, app: DEFAULT_SHELL_URL },
    { shellUrl: '', app: DEFAULT_SHELL_URL },
    { shellUrl: 42, app: DEFAULT_SHELL_URL },
    { shellUrl: 'http://staging.example.test/', app: DEFAULT_SHELL_URL },
    { shellUrl: 'javascript:alert(1)//https://', app: DEFAULT_SHELL_URL },
    { shellUrl: 'https://staging.example.test/app/', app: 'https://staging.example.test/app/' },
  ];
  for (const row of addresses) {
    test(`shell URL ${JSON.stringify(row.shellUrl)} probes and opens ${row.app}`, async (t) => {
      const f = await openStartPage(browser, t, { shellUrl: row.shellUrl });
      const probe = await f.nextProbe();
      // The connection is opened ahead to the address that is then probed
      // and opened, and to no other (a refused override must not reach out).
      assert.deepEqual(
        await f.page.evaluate(() => [...document.querySelectorAll('link[rel~="preconnect"]')].map((l) => l.href)),
        [row.app]);
      assert.match(probe.request().url(), probeUrl(row.app));
      await probe.fulfill({ status: 204 });
      assert.equal((await f.nextNavigation()).request().url(), row.app);
    });
  }
});
