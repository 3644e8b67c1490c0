// How the start page looks and what assistive technology sees: the splash
// and the offline panel at the window's first size, in light and dark, with
// screenshots kept for a person to look at.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { DEADLINE_MS, launchBrowser, outputDir } from './helpers.mjs';
import { openStartPage } from './start_page_fixture.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// Brings the page to the offline panel: the first probe is refused.
async function offline(f) {
  await f.fail(await f.nextProbe());
  await f.waitForHint('Trying again in 3s');
}

const MOTION = ['.mark', '.glow', '.ripple:not(.late)', '.ripple.late', '.heart'];

function motion(page) {
  return page.evaluate((selectors) => Object.fromEntries(selectors.map((selector) => {
    const style = getComputedStyle(document.querySelector(selector));
    return [selector, `${style.animationName} ${style.visibility}`];
  })), MOTION);
}

function shown(page) {
  return page.evaluate(() => Object.fromEntries(['.panel', '#status'].map((selector) => [
    selector, getComputedStyle(document.querySelector(selector)).display,
  ])));
}

// Infinite animations are held at their start and finite ones at their end,
// so that each picture shows the resting state.
async function screenshot(page, name) {
  const file = path.join(outputDir(), `${name}.png`);
  await page.screenshot({ path: file, animations: 'disabled' });
  return file;
}

describe('splash', () => {
  for (const colorScheme of ['light', 'dark']) {
    test(`${colorScheme}: beating mark and status line, panel hidden`, async (t) => {
      const f = await openStartPage(browser, t, { contextOptions: { colorScheme } });
      await f.nextProbe();
      assert.deepEqual(await motion(f.page), {
        '.mark': 'enter visible',
        '.glow': 'glow visible',
        '.ripple:not(.late)': 'ripple visible',
        '.ripple.late': 'ripple-late visible',
        '.heart': 'heart visible',
      });
      assert.deepEqual(await shown(f.page), { '.panel': 'none', '#status': 'block' });
      const background = await f.page.evaluate(() => getComputedStyle(document.documentElement).backgroundImage);
      const stops = colorScheme === 'light'
        ? ['oklch(0.62 0.24 355)', 'oklch(0.6 0.24 15)', 'oklch(0.56 0.23 30)']
        : ['oklch(0.27 0.06 355)', 'oklch(0.235 0.055 10)', 'oklch(0.22 0.045 25)'];
      assert.match(background, /^radial-gradient\(/);
      for (const stop of stops) {
        assert.ok(background.includes(stop), `${stop} in ${background}`);
      }
      await screenshot(f.page, `splash-${colorScheme}`);
      // The height of a beat (16 % of 1.2 s): glow at full strength, the
      // first ripple at its brightest, the heart grown.
      await f.page.evaluate(() => {
        for (const animation of document.getAnimations()) {
          animation.pause();
          animation.currentTime = animation.animationName === 'enter' || animation.animationName === 'rise' ? 1000 : 192;
        }
      });
      await f.page.screenshot({ path: path.join(outputDir(), `splash-beat-${colorScheme}.png`) });
    });
  }

  test('reduced motion stops every animation of the mark', async (t) => {
    const f = await openStartPage(browser, t, { contextOptions: { reducedMotion: 'reduce' } });
    await f.nextProbe();
    assert.deepEqual(Object.values(await motion(f.page)), Array(MOTION.length).fill('none visible'));
  });

  test('offers the status line and nothing else to assistive technology', async (t) => {
    const f = await openStartPage(browser, t);
    await f.nextProbe();
    assert.equal(await f.page.locator('body').ariaSnapshot(), '- status: Opening Murvo…');
    assert.deepEqual(await f.page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name=viewport]').content,
      title: document.title,
      live: document.getElementById('status').getAttribute('aria-live'),
      ellipsis: document.getElementById('status').textContent.endsWith('\u2026'),
    })), {
      lang: 'en',
      charset: 'UTF-8',
      viewport: 'width=device-width, initial-scale=1',
      title: 'Murvo',
      live: 'polite',
      ellipsis: true,
    });
  });
});

describe('offline panel', () => {
  for (const colorScheme of ['light', 'dark']) {
    test(`${colorScheme}: panel shown, mark still, ripples hidden`, async (t) => {
      const f = await openStartPage(browser, t, { contextOptions: { colorScheme } });
      await offline(f);
      assert.deepEqual(await shown(f.page), { '.panel': 'block', '#status': 'none' });
      assert.deepEqual(await motion(f.page), {
        '.mark': 'enter visible',
        '.glow': 'none visible',
        '.ripple:not(.late)': 'none hidden',
        '.ripple.late': 'none hidden',
        '.heart': 'none visible',
      });
      await screenshot(f.page, `offline-${colorScheme}`);
    });
  }

  test('is an alert with a heading, the advice, the button and the hint', async (t) => {
    const f = await openStartPage(browser, t);
    await offline(f);
    assert.equal(await f.page.locator('body').ariaSnapshot(), [
      '- alert:',
      '  - heading "Can\'t reach Murvo" [level=1]',
      '  - paragraph: Check your internet connection. Murvo will reconnect on its own as soon as it can.',
      '  - button "Try again"',
      '  - paragraph: Trying again in 3s',
    ].join('\n'));
    assert.equal(await f.page.getAttribute('#retry', 'type'), 'button');
  });

  test('spaces the panel as designed', async (t) => {
    const f = await openStartPage(browser, t);
    await offline(f);
    const layout = await f.page.evaluate(() => {
      // Settle the entrance and the fade-in, which move the boxes while they run.
      for (const animation of document.getAnimations()) {
        if (animation.effect.getComputedTiming().endTime !== Infinity) {
          animation.finish();
        }
      }
      const box = (selector) => document.querySelector(selector).getBoundingClientRect();
      const [mark, panel, heading, advice, button, hint] =
        ['.mark', '.panel', '.panel h1', '.panel p', '#retry', '#hint'].map(box);
      return {
        mark: `${mark.width}x${mark.height}`,
        panelWidth: panel.width,
        gaps: [panel.top - mark.bottom, advice.top - heading.bottom, button.top - advice.bottom, hint.top - button.bottom]
          .map((gap) => Math.round(gap * 100) / 100),
        centred: Math.abs((mark.left + mark.right) / 2 - innerWidth / 2) < 0.5
          && Math.abs((mark.top + hint.bottom) / 2 - innerHeight / 2) < 0.5,
      };
    });
    assert.deepEqual(layout, { mark: '96x96', panelWidth: 340, gaps: [36, 6, 20, 12], centred: true });
  });

  test('the button dims while an attempt is under way', async (t) => {
    const f = await openStartPage(browser, t);
    await offline(f);
    const button = () => f.page.evaluate(() => {
      const style = getComputedStyle(document.getElementById('retry'));
      return { opacity: style.opacity, cursor: style.cursor };
    });
    assert.deepEqual(await button(), { opacity: '1', cursor: 'pointer' });
    await f.tick(3000);
    await f.nextProbe();
    // The change of opacity is a short transition; wait for its end.
    await f.page.waitForFunction(() => getComputedStyle(document.getElementById('retry')).opacity === '0.6',
      null, { timeout: DEADLINE_MS });
    assert.deepEqual(await button(), { opacity: '0.6', cursor: 'default' });
  });

  test('keyboard focus rings the button', async (t) => {
    const f = await openStartPage(browser, t);
    await offline(f);
    await f.page.keyboard.press('Tab');
    assert.deepEqual(await f.page.evaluate(() => {
      const button = document.getElementById('retry');
      const style = getComputedStyle(button);
      return {
        focused: document.activeElement === button,
        outline: `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}`,
        offset: style.outlineOffset,
      };
    }), { focused: true, outline: 'solid 2px rgba(255, 255, 255, 0.9)', offset: '3px' });
    await screenshot(f.page, 'offline-focus');
  });
});
