// Shared pieces of the page tests: the files under test, the browser, the
// text that the shell injects at document start, and a small queue for
// requests that a test answers by hand.
import { chromium } from 'playwright-core';
import { accessSync, constants, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

function required(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set. Run these tests through ctest (ctest -R pages), which ` +
      'points them at the build\'s expanded start page and bridge script.');
  }
  return value;
}

export const SERVICE_DOMAIN = required('MURVO_SERVICE_DOMAIN');
export const DEFAULT_SHELL_URL = required('MURVO_DEFAULT_SHELL_URL');
export const START_PAGE = readFileSync(required('MURVO_START_PAGE'), 'utf8');
export const BRIDGE_SCRIPT = readFileSync(required('MURVO_BRIDGE_SCRIPT'), 'utf8');

// How long a test waits for something that should happen at once. Generous,
// because a loaded two-core machine can be slow to start a page.
export const DEADLINE_MS = 10_000;

export function outputDir() {
  const dir = required('MURVO_TEST_OUTPUT');
  mkdirSync(dir, { recursive: true });
  return dir;
}

// Debian's Chromium, never a downloaded build.
function findChromium() {
  if (process.env.MURVO_CHROMIUM) {
    return process.env.MURVO_CHROMIUM;
  }
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir || '.', 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // Not in this directory; keep looking.
    }
  }
  throw new Error('chromium was not found on PATH; install Debian\'s chromium or set MURVO_CHROMIUM');
}

export async function launchBrowser() {
  const args = [
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  // Chromium refuses to start its sandbox as root.
  if (process.getuid?.() === 0) {
    args.push('--no-sandbox');
  }
  return chromium.launch({ executablePath: findChromium(), headless: true, args });
}

// The document-start script exactly as the shell builds it: the two page
// globals, a line feed, then the bridge script verbatim. A global whose value
// is undefined is left out, to see how the pages cope without it.
export function shellScript(shellUrl, shellHost) {
  let text = '';
  if (shellUrl !== undefined) {
    text += `window.__MURVO_SHELL_URL=${JSON.stringify(shellUrl)};`;
  }
  if (shellHost !== undefined) {
    text += `window.__MURVO_SHELL_HOST=${JSON.stringify(shellHost)};`;
  }
  return `${text}\n${BRIDGE_SCRIPT}`;
}

// Items (routes, mostly) that arrive on their own and that a test takes one
// at a time, waiting with a deadline.
export class Queue {
  #items = [];
  #waiters = [];
  count = 0;

  push(item) {
    this.count += 1;
    const waiter = this.#waiters.shift();
    if (waiter) {
      waiter(item);
    } else {
      this.#items.push(item);
    }
  }

  get pending() {
    return this.#items.length;
  }

  next(what = 'item', timeout = DEADLINE_MS) {
    if (this.#items.length > 0) {
      return Promise.resolve(this.#items.shift());
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.#waiters.splice(this.#waiters.indexOf(done), 1);
        reject(new Error(`no ${what} arrived within ${timeout} ms`));
      }, timeout);
      const done = (item) => {
        clearTimeout(timer);
        resolve(item);
      };
      this.#waiters.push(done);
    });
  }
}
