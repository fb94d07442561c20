// Changing the setting: the preset buttons, the custom entry, the Enter key and the toasts.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  BAD_ENTRY_TEXT,
  CHANGE_FAILED_TEXT,
  COLOURS,
  NEVER_OFF_TEXT,
  OFF_AFTER_TEXT,
  TIMEOUT,
  openPage,
} from './harness.mjs';

const GET = ['get_current_timeout', null];
const set = (minutes) => ['set_monitor_timeout', `{"minutes":${minutes}}`];
const confirmation = (minutes) => (minutes === 0 ? NEVER_OFF_TEXT : `${minutes}${OFF_AFTER_TEXT}`);
const fieldValue = (shell) => shell.page.inputValue('#customMinutes');

describe('a preset button', () => {
  for (const minutes of [1, 10, 60, 0]) {
    test(`${minutes} succeeds: toast, mark, then the value read back`, TIMEOUT, async (t) => {
      const shell = await openPage(t, { minutes: 15 });
      await shell.page.click(`button[data-minutes="${minutes}"]`);
      assert.deepEqual(await shell.calls(), [GET, set(minutes), GET]);
      assert.deepEqual(await shell.toast(), {
        text: confirmation(minutes),
        className: 'toast show',
        elements: 0,
      });
      assert.deepEqual(await shell.marked(), [String(minutes)]);
      assert.equal(
        (await shell.status()).text,
        minutes === 0 ? '안꺼짐' : `${minutes}분 후 꺼짐`,
      );
    });
  }

  test('marks the requested value before the value is read back', TIMEOUT, async (t) => {
    const shell = await openPage(t, {
      script: { get_current_timeout: [{ ok: '15' }, { hold: true }] },
    });
    await shell.page.click('button[data-minutes="60"]');
    assert.equal((await shell.toast()).text, confirmation(60));
    assert.deepEqual(await shell.marked(), ['60']);
    assert.equal((await shell.status()).text, '15분 후 꺼짐');

    await shell.release({ ok: '60' });
    assert.equal((await shell.status()).text, '60분 후 꺼짐');
  });

  // The change may have failed after part of it took effect (mains power set, battery power
  // refused), so the value is read again; until it arrives nothing but the toast changes.
  const rejections = [
    { text: CHANGE_FAILED_TEXT, readBack: { ok: '60' }, status: '60분 후 꺼짐', marked: ['60'] },
    // Without a tool the query fails as the change did.
    {
      text: 'program not found',
      readBack: { err: 'program not found' },
      status: '확인 실패',
      marked: ['10'],
    },
    // A rejection text is shown as text, never read as markup.
    {
      text: '<img src=x onerror="document.title=1">실패',
      readBack: { ok: '10' },
      status: '10분 후 꺼짐',
      marked: ['10'],
    },
  ];
  for (const c of rejections) {
    test(`rejected with ${JSON.stringify(c.text)}: red toast, then the value read back`, TIMEOUT, async (t) => {
      const shell = await openPage(t, {
        script: {
          set_monitor_timeout: [{ err: c.text }],
          get_current_timeout: [{ ok: '10' }, { hold: true }],
        },
      });
      const errorToast = { text: c.text, className: 'toast show error', elements: 0 };
      await shell.page.click('button[data-minutes="60"]');
      assert.deepEqual(await shell.toast(), errorToast);
      assert.deepEqual(await shell.calls(), [GET, set(60), GET]);
      // The requested value is never marked for a rejected change.
      assert.deepEqual(await shell.marked(), ['10']);
      assert.equal((await shell.status()).text, '10분 후 꺼짐');

      await shell.release(c.readBack);
      assert.equal((await shell.status()).text, c.status);
      assert.deepEqual(await shell.marked(), c.marked);
      assert.deepEqual(await shell.toast(), errorToast);
      assert.equal(await shell.page.title(), '도르미');
    });
  }
});

describe('the custom entry', () => {
  const refusal = (reason) =>
    `invalid args \`minutes\` for command \`set_monitor_timeout\`: ${reason}, expected u32`;
  // The shell's own texts, as its argument reader words them.
  const TOO_LARGE = refusal('invalid value: integer `5000000000`');
  const ONE_TOO_LARGE = refusal('invalid value: integer `4294967296`');
  const FLOATING = refusal('invalid type: floating point `123456789012345677877719597056`');
  // `sent` is the minutes on the wire, or null when nothing may be sent; `left` what the field
  // holds afterwards.
  const cases = [
    { entry: '', sent: null, toast: BAD_ENTRY_TEXT, error: true, left: '' },
    { entry: '-5', sent: null, toast: BAD_ENTRY_TEXT, error: true, left: '-5' },
    { entry: '10', sent: 10, toast: confirmation(10), error: false, left: '', marked: ['10'] },
    { entry: '0', sent: 0, toast: NEVER_OFF_TEXT, error: false, left: '', marked: ['0'] },
    { entry: '-0', sent: 0, toast: NEVER_OFF_TEXT, error: false, left: '', marked: ['0'] },
    // Below 0 before its fraction is dropped.
    { entry: '-0.5', sent: null, toast: BAD_ENTRY_TEXT, error: true, left: '-0.5' },
    { entry: '1.5', sent: 1, toast: confirmation(1), error: false, left: '', marked: ['1'] },
    { entry: '1e3', sent: 1000, toast: confirmation(1000), error: false, left: '', marked: [] },
    { entry: '10000', sent: 10000, toast: confirmation(10000), error: false, left: '', marked: [] },
    { entry: '5000000000', sent: 5000000000, toast: TOO_LARGE, error: true, left: '', marked: ['10'] },
    { entry: '4294967295', sent: 4294967295, toast: confirmation(4294967295), error: false, left: '', marked: [] },
    { entry: '4294967296', sent: 4294967296, toast: ONE_TOO_LARGE, error: true, left: '', marked: ['10'] },
    // Above 0 yet under a minute: dropping the fraction would turn a short time-out into never.
    { entry: '0.5', sent: null, toast: BAD_ENTRY_TEXT, error: true, left: '0.5' },
    { entry: '0.9', sent: null, toast: BAD_ENTRY_TEXT, error: true, left: '0.9' },
    { entry: '.5', sent: null, toast: BAD_ENTRY_TEXT, error: true, left: '.5' },
    { entry: '00010', sent: 10, toast: confirmation(10), error: false, left: '', marked: ['10'] },
    // Past 10^21 the number goes on the wire with an exponent, which the shell reads as floating point.
    {
      entry: '123456789012345678901234567890',
      sent: '1.2345678901234568e+29',
      toast: FLOATING,
      error: true,
      left: '',
      marked: ['10'],
    },
  ];
  for (const c of cases) {
    test(`entry ${JSON.stringify(c.entry)}`, TIMEOUT, async (t) => {
      const shell = await openPage(t);
      await shell.page.locator('#customMinutes').pressSequentially(c.entry);
      await shell.page.click('.apply-btn');

      // A change is read back whether it succeeded or not.
      const expected = c.sent === null ? [GET] : [GET, set(c.sent), GET];
      assert.deepEqual(await shell.calls(), expected);
      assert.deepEqual(await shell.toast(), {
        text: c.toast,
        className: c.error ? 'toast show error' : 'toast show',
        elements: 0,
      });
      assert.equal(await fieldValue(shell), c.left);
      assert.deepEqual(await shell.marked(), c.marked ?? ['10']);
    });
  }

  test('typing that is no number keeps its text and sends nothing', TIMEOUT, async (t) => {
    const shell = await openPage(t);
    const field = shell.page.locator('#customMinutes');
    await field.pressSequentially('1e');
    await shell.page.click('.apply-btn');
    assert.deepEqual(await shell.calls(), [GET]);
    assert.equal((await shell.toast()).text, BAD_ENTRY_TEXT);
    // The field reports '' for an entry it cannot read, yet still shows what was typed.
    assert.equal(await field.evaluate((el) => el.validity.badInput), true);
  });

  for (const outcome of [{ ok: confirmation(10) }, { err: CHANGE_FAILED_TEXT }]) {
    test(`is emptied only once its change has ended (${Object.keys(outcome)[0]})`, TIMEOUT, async (t) => {
      const shell = await openPage(t, { script: { set_monitor_timeout: [{ hold: true }] } });
      await shell.page.locator('#customMinutes').pressSequentially('10');
      await shell.page.click('.apply-btn');
      assert.equal(await shell.heldCount(), 1);
      assert.equal(await fieldValue(shell), '10');

      await shell.release(outcome);
      assert.equal(await fieldValue(shell), '');
    });
  }
});

describe('the Enter key in the field', () => {
  test('applies the entry as the apply button does', TIMEOUT, async (t) => {
    const shell = await openPage(t);
    const field = shell.page.locator('#customMinutes');
    await field.pressSequentially('60');
    await field.press('Tab');
    assert.deepEqual(await shell.calls(), [GET]);

    await field.focus();
    await field.press('Enter');
    assert.deepEqual(await shell.calls(), [GET, set(60), GET]);
    assert.equal((await shell.toast()).text, confirmation(60));
    assert.equal(await fieldValue(shell), '');
  });

  test('pressed again before the change ends sends the number again', TIMEOUT, async (t) => {
    const shell = await openPage(t, {
      script: { set_monitor_timeout: [{ hold: true }, { hold: true }] },
    });
    const field = shell.page.locator('#customMinutes');
    await field.pressSequentially('10');
    await field.press('Enter');
    await field.press('Enter');
    assert.deepEqual(await shell.calls(), [GET, set(10), set(10)]);

    await shell.release();
    await shell.release();
    assert.equal(await fieldValue(shell), '');
    await field.press('Enter');
    assert.deepEqual(await shell.toast(), {
      text: BAD_ENTRY_TEXT,
      className: 'toast show error',
      elements: 0,
    });
    assert.equal((await shell.calls()).filter(([name]) => name === 'set_monitor_timeout').length, 2);
  });

  test('held down sends the number once per auto-repeat until the field is emptied', TIMEOUT, async (t) => {
    const shell = await openPage(t, {
      script: { set_monitor_timeout: [{ hold: true }, { hold: true }, { hold: true }] },
    });
    const field = shell.page.locator('#customMinutes');
    await field.evaluate((el) => {
      window.enterRepeats = [];
      el.addEventListener('keydown', (e) => e.key === 'Enter' && window.enterRepeats.push(e.repeat));
    });
    await field.pressSequentially('10');
    const { keyboard } = shell.page;
    for (let i = 0; i < 3; i++) await keyboard.down('Enter');
    assert.deepEqual(await shell.calls(), [GET, set(10), set(10), set(10)]);
    assert.equal(await fieldValue(shell), '10');

    // The first change ends and empties the field; the next repeat finds nothing to send.
    await shell.release();
    assert.equal(await fieldValue(shell), '');
    await keyboard.down('Enter');
    await keyboard.up('Enter');
    assert.deepEqual(await shell.toast(), {
      text: BAD_ENTRY_TEXT,
      className: 'toast show error',
      elements: 0,
    });
    assert.deepEqual(await shell.calls(), [GET, set(10), set(10), set(10), GET]);
    // Real repeats: one press, then key-downs without a key-up in between.
    assert.deepEqual(await shell.page.evaluate(() => window.enterRepeats), [false, true, true, true]);
  });
});

describe('two toasts 1 s apart: the earlier timer hides the later toast', () => {
  const NORMAL = { outcome: { ok: confirmation(1) }, text: confirmation(1), className: 'toast show' };
  const ERROR = { outcome: { err: CHANGE_FAILED_TEXT }, text: CHANGE_FAILED_TEXT, className: 'toast show error' };
  const BACKGROUND = { 'toast show': COLOURS.dark, 'toast show error': COLOURS.red };
  const look = (shell) =>
    shell.page.$eval('#toast', (el) => {
      const style = getComputedStyle(el);
      return { opacity: style.opacity, background: style.backgroundColor };
    });
  // Makes the change the 10-minute button makes and returns the toast's colour changes that this
  // starts, as [duration, easing]. Transitions run on real time, not on the test's clock, but
  // within one task the animation timeline stands still: read in the same task, none has ended.
  const changeAndColourChanges = (shell) =>
    shell.page.evaluate(async () => {
      await applyPreset(10);
      return document
        .getElementById('toast')
        .getAnimations()
        .filter((a) => a.transitionProperty === 'background-color')
        .map((a) => [a.effect.getTiming().duration, a.effect.getTiming().easing]);
    });

  for (const [first, second] of [[NORMAL, ERROR], [ERROR, NORMAL]]) {
    const name = (toast) => (toast === ERROR ? 'error' : 'normal');
    test(`${name(first)}, then ${name(second)}`, TIMEOUT, async (t) => {
      const shell = await openPage(t, {
        script: { set_monitor_timeout: [first.outcome, second.outcome] },
      });
      await shell.page.click('button[data-minutes="1"]');
      assert.equal((await shell.toast()).className, first.className);
      await shell.finishTransitions();

      await shell.advance(1000);
      // The shown toast changes colour, easing as every property of the toast does.
      assert.deepEqual(await changeAndColourChanges(shell), [[300, 'cubic-bezier(0.16, 1, 0.3, 1)']]);
      assert.deepEqual(await shell.toast(), { text: second.text, className: second.className, elements: 0 });
      await shell.finishTransitions();
      assert.deepEqual(await look(shell), { opacity: '1', background: BACKGROUND[second.className] });

      await shell.advance(1499);
      assert.equal((await shell.toast()).className, second.className);
      await shell.advance(1);
      // Hidden 1.5 s after it appeared; the hidden toast keeps its text and is dark again.
      assert.deepEqual(await shell.toast(), { text: second.text, className: 'toast', elements: 0 });
      await shell.finishTransitions();
      assert.deepEqual(await look(shell), { opacity: '0', background: COLOURS.dark });

      // The second toast's own timer finds it hidden already.
      await shell.advance(1000);
      assert.equal((await shell.toast()).className, 'toast');
    });
  }
});
