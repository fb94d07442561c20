// How the page fits the fixed 400 x 640 window, with the machine's fonts only (the web-font
// request is aborted), and the screenshot for a person to look at.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { describe, test } from 'node:test';
import { CHANGE_FAILED_TEXT, COLOURS, TIMEOUT, openPage } from './harness.mjs';

const FONT_REQUEST =
  'https://fonts.googleapis.com/css2?family=Noto+Sans+KR:wght@400;500;600;700' +
  '&family=Playfair+Display:wght@600;700&display=swap';
const BLOCKS = ['.status-card', '.presets', '.never-row', '.custom-row', '.footer'];

const near = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) < 0.5, `${what}: ${actual}, expected ${expected}`);

describe('the layout', () => {
  test('asks for the web fonts once and lays out without them', TIMEOUT, async (t) => {
    const shell = await openPage(t);
    assert.deepEqual(shell.blocked, [FONT_REQUEST]);
    const loaded = await shell.page.evaluate(() => [...document.fonts].filter((f) => f.status === 'loaded'));
    assert.deepEqual(loaded, []);
  });

  test('column, blocks and footer', TIMEOUT, async (t) => {
    const shell = await openPage(t, { minutes: 15 });
    for (const selector of ['body', '.app']) {
      near((await shell.box(selector)).height, 640, `${selector} height`);
    }
    for (const selector of BLOCKS) {
      const b = await shell.box(selector);
      near(b.width, 340, `${selector} width`);
      near(b.x, 30, `${selector} left`);
    }
    const header = await shell.box('.header');
    near(header.y, 36, 'header top');
    near(header.x + header.width / 2, 200, 'header centre');
    const logo = await shell.box('.logo-mark');
    near(logo.x + logo.width / 2, 200, 'logo centre');

    // Bottom margins between the blocks, top to bottom; the footer takes what is left.
    const order = ['.header', ...BLOCKS];
    const gaps = [28, 24, 10, 18];
    for (let i = 0; i < gaps.length; i++) {
      const upper = await shell.box(order[i]);
      const lower = await shell.box(order[i + 1]);
      near(lower.y - upper.bottom, gaps[i], `gap below ${order[i]}`);
    }
    const custom = await shell.box('.custom-row');
    const footer = await shell.box('.footer');
    assert.ok(footer.y - custom.bottom >= 24, `free height above the footer: ${footer.y - custom.bottom}`);
    near(footer.bottom, 616, 'footer bottom');
  });

  test('three equal preset columns', TIMEOUT, async (t) => {
    const shell = await openPage(t, { minutes: 15 });
    const buttons = await shell.page.$$eval('.preset-btn', (els) =>
      els.map((el) => el.getBoundingClientRect().toJSON()),
    );
    assert.equal(buttons.length, 3);
    for (const [i, b] of buttons.entries()) {
      near(b.width, 320 / 3, `preset ${i} width`);
      near(b.x, 30 + i * (320 / 3 + 10), `preset ${i} left`);
    }
  });

  test('custom row: field, unit and apply button', TIMEOUT, async (t) => {
    const shell = await openPage(t);
    const wrap = await shell.box('.custom-input-wrap');
    const field = await shell.box('#customMinutes');
    const unit = await shell.box('.input-unit');
    const apply = await shell.box('.apply-btn');
    near(apply.right, 370, 'apply button right');
    near(apply.x - wrap.right, 8, 'gap between field and button');
    near(apply.height, wrap.height, 'apply button height');
    near(field.width, wrap.width, 'field width');
    near(unit.right, wrap.right - 12, 'unit right');
    near(unit.y + unit.height / 2, wrap.y + wrap.height / 2, 'unit middle');
    // The apply text stays on one line.
    const lines = await shell.page.$eval('.apply-btn', (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return range.getClientRects().length;
    });
    assert.equal(lines, 1);
  });

  test('the never button holds both texts on one line', TIMEOUT, async (t) => {
    const shell = await openPage(t);
    const word = await shell.box('.never-btn .time');
    const unit = await shell.box('.never-btn .unit');
    assert.ok(unit.x >= word.right + 6, `unit starts at ${unit.x}, word ends at ${word.right}`);
    assert.ok(unit.y < word.bottom && word.y < unit.bottom, 'the two texts share a line');
  });

  test('a mark makes its row 2 px taller and leaves the footer in place', TIMEOUT, async (t) => {
    const shell = await openPage(t, { minutes: 15 });
    const before = { presets: await shell.box('.presets'), never: await shell.box('.never-row') };
    await shell.page.click('button[data-minutes="10"]');
    await shell.page.mouse.move(0, 0);
    await shell.finishTransitions();
    const presets = await shell.box('.presets');
    const never = await shell.box('.never-row');
    near(presets.height, before.presets.height + 2, 'preset row height');
    near(never.y, before.never.y + 2, 'never row top');
    near((await shell.box('.footer')).bottom, 616, 'footer bottom');
    const heights = await shell.page.$$eval('.preset-btn', (els) => els.map((el) => el.offsetHeight));
    assert.equal(new Set(heights).size, 1, `preset heights ${heights}`);
  });

  test('nothing scrolls', TIMEOUT, async (t) => {
    const shell = await openPage(t);
    const { page } = shell;
    const extent = await page.evaluate(() => {
      const root = document.scrollingElement;
      const app = document.querySelector('.app');
      return [root.scrollWidth, root.scrollHeight, app.scrollHeight - app.clientHeight];
    });
    assert.deepEqual(extent, [400, 640, 0]);
    await page.mouse.move(200, 320);
    await page.mouse.wheel(0, 400);
    await page.keyboard.press('End');
    assert.deepEqual(await page.evaluate(() => [scrollX, scrollY]), [0, 0]);
  });

  const toasts = [
    { name: 'short', text: 'program not found', lines: 1 },
    { name: 'long', text: CHANGE_FAILED_TEXT, lines: 2 },
  ];
  for (const c of toasts) {
    test(`a ${c.name} toast stays within 200 px, centred at the top`, TIMEOUT, async (t) => {
      const shell = await openPage(t, { script: { set_monitor_timeout: [{ err: c.text }] } });
      await shell.page.click('button[data-minutes="1"]');
      await shell.finishTransitions();
      const toast = await shell.box('#toast');
      assert.ok(toast.width <= 200, `toast width ${toast.width}`);
      near(toast.x + toast.width / 2, 200, 'toast centre');
      near(toast.y, 16, 'toast top');
      const lines = await shell.page.$eval('#toast', (el) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      });
      assert.ok(c.lines === 1 ? lines === 1 : lines >= 2, `${lines} lines`);
    });
  }

  test('the number field has no spin buttons', TIMEOUT, async (t) => {
    const shell = await openPage(t);
    const field = await shell.box('#customMinutes');
    // Where the up arrow would sit, at the end of the field's content box.
    for (const dx of [4, 8, 12]) {
      await shell.page.mouse.click(field.right - 1 - 36 - dx, field.y + field.height * 0.4);
    }
    assert.equal(await shell.page.inputValue('#customMinutes'), '');
  });

  test('texts cannot be selected, the field can be typed into', TIMEOUT, async (t) => {
    const shell = await openPage(t);
    await shell.page.click('.subtitle', { clickCount: 3 });
    assert.equal(await shell.page.evaluate(() => getSelection().toString()), '');
    await shell.page.locator('#customMinutes').pressSequentially('42');
    assert.equal(await shell.page.inputValue('#customMinutes'), '42');
  });
});

// Each state as the page computes it, after its transitions have ended and with the pointer away.
describe('the visual states', () => {
  const RING = 'rgba(212, 175, 55, 0.15) 0px 0px 0px 3px';
  const SELECTED_SHADOW = `${RING}, rgba(0, 0, 0, 0.1) 0px 2px 8px 0px`;
  const RESTING_SHADOW = 'rgba(0, 0, 0, 0.08) 0px 1px 3px 0px';
  const selected = { borderTopColor: COLOURS.accent, borderTopWidth: '2px', boxShadow: SELECTED_SHADOW };
  const resting = { borderTopColor: COLOURS.border, borderTopWidth: '1px', boxShadow: RESTING_SHADOW };
  const cases = [
    {
      name: 'a selected preset, beside one at rest',
      open: { minutes: 10 },
      styles: {
        'button[data-minutes="10"]': selected,
        'button[data-minutes="10"] .time': { color: COLOURS.gold },
        'button[data-minutes="60"]': resting,
        'button[data-minutes="60"] .time': { color: COLOURS.text },
      },
    },
    {
      name: 'the selected never button',
      open: { minutes: 0 },
      styles: { '.never-btn': selected, '.never-btn .time': { color: COLOURS.gold } },
    },
    {
      name: 'the error toast',
      open: { script: { set_monitor_timeout: [{ err: CHANGE_FAILED_TEXT }] } },
      act: (page) => page.click('button[data-minutes="1"]'),
      styles: { '#toast': { backgroundColor: COLOURS.red, color: 'rgb(255, 255, 255)', opacity: '1' } },
    },
    {
      name: 'the focused field: a ring in place of the shadow, no outline',
      act: (page) => page.focus('#customMinutes'),
      styles: {
        '#customMinutes': {
          borderTopColor: COLOURS.accent,
          borderTopWidth: '1px',
          boxShadow: RING,
          outlineStyle: 'none',
        },
      },
    },
    {
      name: 'the field at rest',
      styles: { '#customMinutes': { borderTopColor: COLOURS.border, boxShadow: RESTING_SHADOW } },
    },
  ];
  for (const c of cases) {
    test(c.name, TIMEOUT, async (t) => {
      const shell = await openPage(t, c.open);
      await c.act?.(shell.page);
      await shell.page.mouse.move(0, 0);
      await shell.finishTransitions();
      for (const [selector, expected] of Object.entries(c.styles)) {
        const actual = await shell.page.$eval(
          selector,
          (el, names) => Object.fromEntries(names.map((n) => [n, getComputedStyle(el)[n]])),
          Object.keys(expected),
        );
        assert.deepEqual(actual, expected, selector);
      }
    });
  }
});

test('screenshot at 400 x 640', TIMEOUT, async (t) => {
  const shell = await openPage(t);
  await shell.page.mouse.move(0, 0);
  await shell.finishTransitions();
  const path = join(process.env.DORUMI_BUILD_DIR ?? tmpdir(), 'page.png');
  const png = await shell.page.screenshot({ path, animations: 'disabled' });
  // The PNG header holds the size: width and height as 32-bit big-endian numbers.
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [400, 640]);
  t.diagnostic(`screenshot: ${path}`);
});
