// The status card and the marks on the buttons, as the queries' answers arrive.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { COLOURS, UNKNOWN_TIMEOUT_TEXT, TIMEOUT, openPage } from './harness.mjs';

const GET = ['get_current_timeout', null];

describe('the start-up query', () => {
  const cases = [
    { answer: { hold: true }, text: '확인 중...', colour: COLOURS.dark, marked: [] },
    { answer: { ok: '10' }, text: '10분 후 꺼짐', colour: COLOURS.gold, marked: ['10'] },
    { answer: { ok: '15' }, text: '15분 후 꺼짐', colour: COLOURS.gold, marked: [] },
    { answer: { ok: '0' }, text: '안꺼짐', colour: COLOURS.grey, marked: ['0'] },
    { answer: { ok: UNKNOWN_TIMEOUT_TEXT }, text: UNKNOWN_TIMEOUT_TEXT, colour: COLOURS.dark, marked: [] },
    { answer: { err: 'program not found' }, text: '확인 실패', colour: COLOURS.dark, marked: [] },
  ];
  for (const c of cases) {
    test(`answered ${JSON.stringify(c.answer)}`, TIMEOUT, async (t) => {
      const shell = await openPage(t, { script: { get_current_timeout: [c.answer] } });
      const status = await shell.status();
      assert.equal(status.text, c.text);
      assert.equal(status.colour, c.colour);
      assert.deepEqual(await shell.marked(), c.marked);
      // The query shows nothing in the toast, whatever it answers.
      assert.equal((await shell.toast()).className, 'toast');
      assert.deepEqual(await shell.calls(), [GET]);
    });
  }
});

// A change reads the setting back; these cases script what that second query answers.
describe('the query after a change', () => {
  const cases = [
    {
      name: 'rejected after 10: the gold colour and the mark stay',
      first: '10', click: '10', requery: { err: 'program not found' },
      text: '확인 실패', colour: COLOURS.gold, marked: ['10'],
    },
    {
      name: 'rejected after never: the grey colour and the mark stay',
      first: '0', click: '0', requery: { err: 'program not found' },
      text: '확인 실패', colour: COLOURS.grey, marked: ['0'],
    },
    {
      name: 'unknown: plain colour, the mark of the change stays',
      first: '10', click: '60', requery: { ok: UNKNOWN_TIMEOUT_TEXT },
      text: UNKNOWN_TIMEOUT_TEXT, colour: COLOURS.dark, marked: ['60'],
    },
    {
      name: 'a value of no button: the mark of the change goes',
      first: '10', click: '60', requery: { ok: '15' },
      text: '15분 후 꺼짐', colour: COLOURS.gold, marked: [],
    },
    {
      name: 'another value than requested: the mark follows the value read back',
      first: '10', click: '60', requery: { ok: '1' },
      text: '1분 후 꺼짐', colour: COLOURS.gold, marked: ['1'],
    },
  ];
  for (const c of cases) {
    test(c.name, TIMEOUT, async (t) => {
      const shell = await openPage(t, {
        script: { get_current_timeout: [{ ok: c.first }, c.requery] },
      });
      await shell.page.click(`[data-minutes="${c.click}"]`);
      const status = await shell.status();
      assert.equal(status.text, c.text);
      assert.equal(status.colour, c.colour);
      assert.deepEqual(await shell.marked(), c.marked);
      assert.deepEqual(await shell.calls(), [
        GET,
        ['set_monitor_timeout', `{"minutes":${c.click}}`],
        GET,
      ]);
    });
  }
});

test('the answer that arrives last decides, not the query made last', TIMEOUT, async (t) => {
  const shell = await openPage(t, {
    script: { get_current_timeout: [{ hold: true }, { ok: '60' }] },
  });
  await shell.page.click('[data-minutes="60"]');
  assert.equal((await shell.status()).text, '60분 후 꺼짐');
  assert.deepEqual(await shell.marked(), ['60']);

  await shell.release({ ok: '10' });
  assert.equal((await shell.status()).text, '10분 후 꺼짐');
  assert.deepEqual(await shell.marked(), ['10']);
});
