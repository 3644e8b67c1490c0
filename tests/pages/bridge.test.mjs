// The notification bridge script in a real page: which documents it takes
// over, what MurvoNotification sends through the script bridge, and how the
// page's view of the permission follows the answers.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  BRIDGE_SCRIPT, DEADLINE_MS, DEFAULT_SHELL_URL, SERVICE_DOMAIN, launchBrowser, shellScript,
} from './helpers.mjs';

const SERVICE_PAGE = '<!doctype html><html><head><title>Service</title></head><body><p>service</p></body></html>';
const SHELL_HOST = 'staging.example.test';

let browser;
let scratch;

before(async () => {
  browser = await launchBrowser();
  scratch = mkdtempSync(path.join(os.tmpdir(), 'murvo-bridge-'));
  writeFileSync(path.join(scratch, 'page.html'), SERVICE_PAGE);
});

after(async () => {
  await browser?.close();
  if (scratch) {
    rmSync(scratch, { recursive: true, force: true });
  }
});

// Runs in the page before the shell's script, as the runtime's own scripts
// do: it puts a constructor of the notification service in
// window.Notification and installs a script bridge that records every call
// and answers as the test says. An answer is {kind: 'resolve', value},
// {kind: 'reject'}, {kind: 'throw'} (invoke throws at once) or
// {kind: 'hold'} (settled later by the test through settle()).
function fakeRuntime({ bridge, answers, notification, presetFlag }) {
  function ServiceNotification() {}
  if (notification === 'plain') {
    window.Notification = ServiceNotification;
  } else {
    Object.defineProperty(window, 'Notification', {
      value: ServiceNotification,
      configurable: false,
      writable: notification === 'fixed',
    });
  }
  if (presetFlag !== undefined) {
    window.__murvoShell = presetFlag;
  }
  if (bridge === 'none') {
    return;
  }
  if (bridge === 'no-invoke') {
    window.__murvoBridge = { invoke: 'not a function' };
    return;
  }
  const defaults = {
    'notification.is_permission_granted': { kind: 'resolve', value: true },
    'notification.notify': { kind: 'resolve', value: null },
    'notification.request_permission': { kind: 'resolve', value: 'granted' },
  };
  const calls = [];
  window.__murvoBridge = {
    calls,
    invoke(command, args) {
      const call = {
        command,
        args: args === undefined ? 'undefined' : JSON.parse(JSON.stringify(args)),
        settled: false,
      };
      calls.push(call);
      const answer = answers[command] || defaults[command] || { kind: 'reject' };
      if (answer.kind === 'throw') {
        throw new Error('refused at once');
      }
      return new Promise((resolve, reject) => {
        call.settle = (kind, value) => {
          call.settled = true;
          if (kind === 'resolve') {
            resolve(value);
          } else {
            reject(new Error('refused'));
          }
        };
        if (answer.kind !== 'hold') {
          call.settle(answer.kind, answer.value);
        }
      });
    },
    settle(command, kind, value) {
      const call = calls.find((c) => c.command === command && !c.settled);
      if (!call || !call.settle) {
        throw new Error(`no pending ${command} call`);
      }
      call.settle(kind, value);
    },
  };
}

async function openPage(t, {
  url = `https://${SERVICE_DOMAIN}/`,
  shellHost = '',
  bridge = 'fake',
  answers = {},
  notification = 'plain',
  presetFlag,
  between,
  runs = 1,
} = {}) {
  const context = await browser.newContext();
  t.after(() => context.close());
  await context.route('**/*', (route) => route.fulfill({ contentType: 'text/html', body: SERVICE_PAGE }));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.addInitScript(fakeRuntime, { bridge, answers, notification, presetFlag });
  await page.addInitScript({ content: shellScript(DEFAULT_SHELL_URL, shellHost) });
  for (let run = 1; run < runs; run += 1) {
    if (between) {
      await page.addInitScript({ content: between });
    }
    await page.addInitScript({ content: BRIDGE_SCRIPT });
  }
  await page.goto(url);
  return { page, errors };
}

const calls = (page, command) => page.evaluate(
  (name) => window.__murvoBridge.calls.filter((c) => !name || c.command === name).map((c) => c.args),
  command);

function takenOver(page) {
  return page.evaluate(() => ({
    flag: window.__murvoShell,
    notification: window.Notification.name,
    calls: window.__murvoBridge ? window.__murvoBridge.calls.map((c) => c.command) : null,
  }));
}

describe('origin test', () => {
  const dotless = SERVICE_DOMAIN.replace(/\./g, 'x');
  const rows = [
    { url: `https://${SERVICE_DOMAIN}/`, active: true },
    { url: `https://chat.${SERVICE_DOMAIN}/c/1?x=2`, active: true },
    { url: `https://a.b.${SERVICE_DOMAIN}:8443/`, active: true },
    { url: `http://${SERVICE_DOMAIN}/`, active: false },
    { url: `http://chat.${SERVICE_DOMAIN}/`, active: false },
    { url: `https://evil${SERVICE_DOMAIN}/`, active: false },
    { url: `https://${SERVICE_DOMAIN}.evil.test/`, active: false },
    // A dot of the domain that the regular expression took as "any
    // character" would let this host in.
    ...(dotless !== SERVICE_DOMAIN ? [{ url: `https://${dotless}/`, active: false }] : []),
    { url: `https://${SHELL_HOST}/`, shellHost: SHELL_HOST, active: true },
    { url: `https://${SHELL_HOST}:8443/app/`, shellHost: SHELL_HOST, active: true },
    { url: `https://${SHELL_HOST}/`, shellHost: '', active: false },
    { url: `https://www.${SHELL_HOST}/`, shellHost: SHELL_HOST, active: false },
    { url: `https://${SHELL_HOST}/`, shellHost: `www.${SHELL_HOST}`, active: false },
    { url: `http://${SHELL_HOST}/`, shellHost: SHELL_HOST, active: false },
    { url: `https://${SHELL_HOST}/`, shellHost: [SHELL_HOST], active: false },
    // The packaged start page on Windows, and a page on another scheme.
    { url: 'https://murvo.localhost/index.html', active: false },
    { url: 'file', active: false },
  ];

  for (const row of rows) {
    const label = `${row.url}${row.shellHost !== undefined ? ` with shell host ${JSON.stringify(row.shellHost)}` : ''}`;
    test(`${row.active ? 'takes over' : 'leaves alone'} ${label}`, async (t) => {
      const url = row.url === 'file' ? pathToFileURL(path.join(scratch, 'page.html')).href : row.url;
      const { page, errors } = await openPage(t, { url, shellHost: row.shellHost ?? '' });
      assert.equal(new URL(page.url()).protocol, new URL(url).protocol, 'the browser kept the scheme');
      const state = await takenOver(page);
      if (row.active) {
        assert.deepEqual(state, {
          flag: true,
          notification: 'MurvoNotification',
          calls: ['notification.is_permission_granted'],
        });
      } else {
        assert.deepEqual(state, { flag: undefined, notification: 'ServiceNotification', calls: [] });
      }
      assert.deepEqual(errors, []);
    });
  }
});

describe('once per document', () => {
  const rows = [
    { name: 'without a bridge', options: { bridge: 'none' } },
    { name: 'with a bridge whose invoke is not a function', options: { bridge: 'no-invoke' } },
  ];
  for (const row of rows) {
    test(`sets the flag and replaces nothing ${row.name}`, async (t) => {
      const { page, errors } = await openPage(t, row.options);
      assert.deepEqual(await page.evaluate(() => [window.__murvoShell, window.Notification.name]),
        [true, 'ServiceNotification']);
      assert.deepEqual(errors, []);
    });
  }

  test('a second run in the same document changes nothing', async (t) => {
    const { page } = await openPage(t, {
      runs: 2,
      between: 'window.__murvoBridge.first = window.Notification;',
    });
    assert.equal(await page.evaluate(() => window.Notification === window.__murvoBridge.first), true);
    assert.equal(await page.evaluate(() => window.Notification.name), 'MurvoNotification');
    assert.equal((await calls(page)).length, 1, 'a single permission query');
  });

  test('a page that already raised the flag keeps its Notification', async (t) => {
    const { page } = await openPage(t, { presetFlag: 'yes' });
    assert.deepEqual(await takenOver(page), { flag: 'yes', notification: 'ServiceNotification', calls: [] });
  });

  test('leaves no global behind except the flag and Notification', async (t) => {
    const context = await browser.newContext();
    t.after(() => context.close());
    await context.route('**/*', (route) => route.fulfill({ contentType: 'text/html', body: SERVICE_PAGE }));
    const page = await context.newPage();
    await page.addInitScript(fakeRuntime, { bridge: 'fake', answers: {}, notification: 'plain' });
    await page.addInitScript({
      content: 'window.__murvoBridge.before = Object.getOwnPropertyNames(window);',
    });
    await page.addInitScript({ content: BRIDGE_SCRIPT });
    await page.goto(`https://${SERVICE_DOMAIN}/`);
    const added = await page.evaluate(() => {
      const seen = new Set(window.__murvoBridge.before);
      return Object.getOwnPropertyNames(window).filter((name) => !seen.has(name));
    });
    assert.deepEqual(added, ['__murvoShell']);
    assert.deepEqual(
      await page.evaluate(() => {
        const d = Object.getOwnPropertyDescriptor(window, 'Notification');
        return { named: d.value.name, configurable: d.configurable, writable: d.writable, enumerable: d.enumerable };
      }),
      { named: 'MurvoNotification', configurable: true, writable: true, enumerable: false });
  });

  test('replaces a non-configurable Notification by assignment', async (t) => {
    const { page, errors } = await openPage(t, { notification: 'fixed' });
    assert.equal(await page.evaluate(() => window.Notification.name), 'MurvoNotification');
    assert.deepEqual(errors, []);
  });

  test('throws nothing at a page that froze Notification', async (t) => {
    const { page, errors } = await openPage(t, { notification: 'frozen' });
    assert.deepEqual(await page.evaluate(() => [window.__murvoShell, window.Notification.name]),
      [true, 'ServiceNotification']);
    assert.deepEqual(errors, []);
  });
});

describe('MurvoNotification', () => {
  const rows = [
    { args: [], title: 'Murvo', body: '', tag: '' },
    { args: [''], title: 'Murvo', body: '', tag: '' },
    { args: [0], title: 'Murvo', body: '', tag: '' },
    { args: [null, null], title: 'Murvo', body: '', tag: '' },
    { args: [7, { body: 42 }], title: '7', body: '42', tag: '' },
    { args: ['Ann', { body: 0, tag: '' }], title: 'Ann', body: '', tag: '' },
    { args: ['Ann', { body: '' }], title: 'Ann', body: '', tag: '' },
    {
      args: ['Ann', { body: 'Lunch?', tag: 5, icon: 'https://x.test/i.png', data: { id: 1 }, silent: true, requireInteraction: true }],
      title: 'Ann', body: 'Lunch?', tag: 5,
    },
    { args: ['Ann', { body: 'Hi', tag: 'thread-1' }], title: 'Ann', body: 'Hi', tag: 'thread-1' },
  ];

  for (const row of rows) {
    test(`new Notification(${row.args.map((a) => JSON.stringify(a)).join(', ')})`, async (t) => {
      const { page } = await openPage(t);
      const made = await page.evaluate((args) => {
        const n = new Notification(...args);
        return {
          fields: Object.fromEntries(Object.getOwnPropertyNames(n).map((k) => [k, n[k]])),
          methods: ['close', 'addEventListener', 'removeEventListener']
            .map((m) => !Object.hasOwn(n, m) && n[m]('click', () => {}) === undefined),
        };
      }, row.args);
      assert.deepEqual(made.fields, {
        title: row.title, body: row.body, tag: row.tag,
        onclick: null, onclose: null, onerror: null, onshow: null,
      });
      assert.deepEqual(made.methods, [true, true, true]);
      // Exactly the two text fields go out; the tag and the rest stay here.
      assert.deepEqual(await calls(page, 'notification.notify'),
        [{ options: { title: row.title, body: row.body } }]);
    });
  }

  test('is sent whatever the cached permission says', async (t) => {
    const { page } = await openPage(t, {
      answers: { 'notification.is_permission_granted': { kind: 'resolve', value: false } },
    });
    await page.waitForFunction(() => Notification.permission === 'denied');
    await page.evaluate(() => new Notification('Ann', { body: 'Hi' }));
    assert.deepEqual(await calls(page, 'notification.notify'), [{ options: { title: 'Ann', body: 'Hi' } }]);
  });

  const outcomes = [
    { answer: 'resolve', handler: 'onshow' },
    { answer: 'reject', handler: 'onerror' },
    { answer: 'throw', handler: 'onerror' },
  ];
  for (const row of outcomes) {
    test(`calls only ${row.handler} when the show command ${row.answer === 'resolve' ? 'succeeds' : `fails (${row.answer})`}`, async (t) => {
      const hold = row.answer !== 'throw';
      const { page, errors } = await openPage(t, {
        answers: { 'notification.notify': hold ? { kind: 'hold' } : { kind: 'throw' } },
      });
      // The handlers go on after the constructor has returned, as pages do.
      await page.evaluate(() => {
        const n = new Notification('Ann');
        window.events = [];
        window.firstEvent = new Promise((resolve) => {
          for (const name of ['onshow', 'onerror', 'onclick', 'onclose']) {
            n[name] = function (...args) {
              window.events.push({ name, self: this === n, args: args.length });
              resolve();
            };
          }
        });
      });
      if (hold) {
        await page.evaluate((kind) => window.__murvoBridge.settle('notification.notify', kind), row.answer);
      }
      await page.evaluate((deadline) => Promise.race([
        window.firstEvent,
        new Promise((resolve, reject) => setTimeout(() => reject(new Error('no handler was called')), deadline)),
      ]), DEADLINE_MS);
      assert.deepEqual(await page.evaluate(() => window.events), [{ name: row.handler, self: true, args: 0 }]);
      assert.deepEqual(errors, []);
    });
  }
});

describe('permission', () => {
  test('reads "default" until the query answers', async (t) => {
    const { page } = await openPage(t, {
      answers: { 'notification.is_permission_granted': { kind: 'hold' } },
    });
    assert.equal(await page.evaluate(() => Notification.permission), 'default');
    assert.deepEqual(await calls(page, 'notification.is_permission_granted'), [{}]);
    await page.evaluate(() => window.__murvoBridge.settle('notification.is_permission_granted', 'resolve', true));
    await page.waitForFunction(() => Notification.permission === 'granted');
  });

  const queries = [
    { answer: { kind: 'resolve', value: true }, permission: 'granted' },
    { answer: { kind: 'resolve', value: false }, permission: 'denied' },
    { answer: { kind: 'resolve', value: 'true' }, permission: 'default' },
    { answer: { kind: 'resolve', value: 1 }, permission: 'default' },
    { answer: { kind: 'resolve', value: null }, permission: 'default' },
    { answer: { kind: 'reject' }, permission: 'default' },
    { answer: { kind: 'throw' }, permission: 'default' },
  ];
  for (const row of queries) {
    test(`query answered ${JSON.stringify(row.answer)} gives "${row.permission}"`, async (t) => {
      const { page, errors } = await openPage(t, {
        answers: { 'notification.is_permission_granted': row.answer },
      });
      // The fake answers at once, so the answer has been taken in before the
      // page's first task ends.
      assert.equal(await page.evaluate(() => Notification.permission), row.permission);
      assert.deepEqual(errors, []);
    });
  }

  const query = {
    granted: { kind: 'resolve', value: true },
    denied: { kind: 'resolve', value: false },
    default: { kind: 'reject' },
  };
  const requests = [
    { from: 'granted', answer: { kind: 'resolve', value: 'prompt' }, permission: 'default' },
    { from: 'granted', answer: { kind: 'resolve', value: 'default' }, permission: 'default' },
    { from: 'granted', answer: { kind: 'resolve', value: true }, permission: 'default' },
    { from: 'denied', answer: { kind: 'resolve', value: 'granted' }, permission: 'granted' },
    { from: 'granted', answer: { kind: 'resolve', value: 'denied' }, permission: 'denied' },
    { from: 'granted', answer: { kind: 'reject' }, permission: 'granted' },
    { from: 'denied', answer: { kind: 'throw' }, permission: 'denied' },
    // A shell host without the grants: every command is refused.
    { from: 'default', answer: { kind: 'reject' }, permission: 'default' },
  ];
  for (const row of requests) {
    test(`requestPermission from "${row.from}" answered ${JSON.stringify(row.answer)} gives "${row.permission}"`, async (t) => {
      const { page, errors } = await openPage(t, {
        answers: {
          'notification.is_permission_granted': query[row.from],
          'notification.request_permission': row.answer,
        },
      });
      assert.equal(await page.evaluate(() => Notification.permission), row.from);
      const seen = await page.evaluate(async () => {
        const order = [];
        const state = await Notification.requestPermission((s) => order.push(`callback ${s}`));
        order.push(`resolved ${state}`);
        return { order, permission: Notification.permission };
      });
      assert.deepEqual(seen, {
        order: [`callback ${row.permission}`, `resolved ${row.permission}`],
        permission: row.permission,
      });
      assert.deepEqual(await calls(page, 'notification.request_permission'), [{}]);
      assert.deepEqual(errors, []);
    });
  }

  test('requestPermission resolves without a usable callback and despite a throwing one', async (t) => {
    const { page } = await openPage(t);
    const reported = page.waitForEvent('pageerror', { timeout: DEADLINE_MS });
    const states = await page.evaluate(() => Promise.all([
      Notification.requestPermission(),
      Notification.requestPermission('not a function'),
      Notification.requestPermission(() => {
        throw new Error('a fault of the page');
      }),
    ]));
    assert.deepEqual(states, ['granted', 'granted', 'granted']);
    // The page's own fault is still reported to it, not swallowed.
    assert.match((await reported).message, /a fault of the page/);
  });

  test('is a getter without a setter, not enumerable', async (t) => {
    const { page } = await openPage(t, {
      answers: { 'notification.is_permission_granted': { kind: 'hold' } },
    });
    const seen = await page.evaluate(() => {
      const d = Object.getOwnPropertyDescriptor(Notification, 'permission');
      let strict;
      try {
        (function () {
          'use strict';
          Notification.permission = 'granted';
        })();
        strict = 'no error';
      } catch (error) {
        strict = error instanceof TypeError ? 'TypeError' : String(error);
      }
      const sloppy = new Function('Notification.permission = "granted"; return Notification.permission;')();
      return {
        getter: typeof d.get, setter: d.set, enumerable: d.enumerable,
        keys: Object.keys(Notification), strict, sloppy, after: Notification.permission,
      };
    });
    assert.deepEqual(seen, {
      getter: 'function', setter: undefined, enumerable: false,
      keys: [], strict: 'TypeError', sloppy: 'default', after: 'default',
    });
  });
});
