// Finding the shell's command-call function, early, late or never.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { COLOURS, TIMEOUT, openPage } from './harness.mjs';

describe('the page finds the command-call function', () => {
  const cases = [
    { bridge: 'public', via: 'public' },
    { bridge: 'internal', via: 'internal' },
    { bridge: 'both', via: 'public' },
  ];
  for (const c of cases) {
    test(c.bridge === 'both' ? 'on both objects: the public one wins' : `on the ${c.bridge} object`, TIMEOUT, async (t) => {
      const shell = await openPage(t, { bridge: c.bridge });
      await shell.page.click('button[data-minutes="60"]');
      assert.deepEqual(await shell.callsVia(), [c.via, c.via, c.via]);
      assert.equal((await shell.status()).text, '60분 후 꺼짐');
    });
  }

  test('when it appears late, however late', TIMEOUT, async (t) => {
    const shell = await openPage(t, { bridge: 'none' });
    await shell.advance(60_000);
    assert.deepEqual(await shell.calls(), []);

    await shell.attach('public');
    await shell.advance(50);
    assert.deepEqual(await shell.calls(), [['get_current_timeout', null]]);
    assert.equal((await shell.status()).text, '10분 후 꺼짐');
  });
});

describe('without any bridge', () => {
  const triggers = [
    { name: 'a preset button', act: (page) => page.click('button[data-minutes="60"]') },
    {
      name: 'a custom entry',
      act: async (page) => {
        await page.locator('#customMinutes').pressSequentially('10');
        await page.click('.apply-btn');
      },
    },
  ];
  for (const trigger of triggers) {
    test(`${trigger.name} shows the script error in a red toast`, TIMEOUT, async (t) => {
      const shell = await openPage(t, { bridge: 'none' });
      await shell.advance(5_000);
      await trigger.act(shell.page);

      const toast = await shell.toast();
      assert.equal(toast.className, 'toast show error');
      assert.match(toast.text, /^TypeError: .*not a function/);
      // The failed change is read back, and that query fails in the same way.
      assert.deepEqual(await shell.status(), {
        text: '확인 실패',
        className: 'status-value',
        colour: COLOURS.dark,
      });
      assert.deepEqual(await shell.marked(), []);
      assert.equal(await shell.page.inputValue('#customMinutes'), '');
    });
  }
});
