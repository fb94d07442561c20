// Opens the page in Debian's chromium with a scripted stand-in for the shell's command bridge.
//
// The page bytes come from the asset tool when the build has one (DORUMI_ASSET_TOOL), so the
// tests see what the program serves; otherwise straight from the source file (DORUMI_PAGE_FILE).
// Every request but the page itself is aborted: the tests never reach the network, and the page
// has to lay out with the machine's own fonts.

import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after } from 'node:test';
import { chromium } from 'playwright-core';

export const ORIGIN = 'http://dorumi.localhost';
export const TIMEOUT = { timeout: 30_000 };

export const NEVER_OFF_TEXT = '모니터가 꺼지지 않도록 설정했습니다';
export const OFF_AFTER_TEXT = '분 후 모니터가 꺼지도록 설정했습니다';
export const CHANGE_FAILED_TEXT = '설정 변경에 실패했습니다. 관리자 권한이 필요할 수 있습니다';
export const UNKNOWN_TIMEOUT_TEXT = '알 수 없음';
export const BAD_ENTRY_TEXT = '올바른 숫자를 입력해주세요';

export const COLOURS = {
  gold: 'rgb(193, 155, 42)',
  grey: 'rgb(102, 102, 102)',
  dark: 'rgb(51, 51, 51)',
  accent: 'rgb(212, 175, 55)',
  text: 'rgb(30, 30, 30)',
  border: 'rgb(229, 229, 229)',
  red: 'rgb(217, 68, 68)',
};

const LAUNCH_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Read once, when a test file loads, so that a missing or failing source stops the file at once
// instead of leaving every page request unanswered.
function loadPage() {
  const tool = process.env.DORUMI_ASSET_TOOL;
  const file = process.env.DORUMI_PAGE_FILE ?? new URL('../../frontend/index.html', import.meta.url);
  const bytes = tool
    ? execFileSync(tool, ['/index.html'], { maxBuffer: 1 << 24 })
    : readFileSync(file);
  if (bytes.length === 0) throw new Error(`the page source gave no bytes (${tool ?? file})`);
  return bytes;
}

export const PAGE_BYTES = loadPage();

// Runs in the page before its own script. `bridge` says where the command-call function is put
// ('public', 'internal', 'both' or 'none'). `script` maps a command name to the answers of its
// calls in order: {ok: text} resolves, {err: text} rejects, {hold: true} keeps the call pending
// until the test releases it. Calls past the script are answered by a small fake back end that
// keeps `minutes` and answers with the program's own texts, refusing what the shell's argument
// reader refuses.
function installShell({ bridge, script, minutes, texts }) {
  const calls = [];
  const held = [];
  const U32_MAX = 4294967295;

  // The shell's JSON reader takes a number with a fraction or an exponent, or a whole number past
  // 2^64 - 1, as floating point, and names it in plain decimal.
  function refusal(m) {
    const floating =
      typeof m === 'number' && (!Number.isInteger(m) || /e/i.test(String(m)) || m >= 2 ** 64);
    const reason = floating
      ? `invalid type: floating point \`${Number.isInteger(m) ? BigInt(m) : m}\``
      : `invalid value: integer \`${m}\``;
    return { err: `invalid args \`minutes\` for command \`set_monitor_timeout\`: ${reason}, expected u32` };
  }

  function backEnd(name, args) {
    if (name === 'get_current_timeout') return { ok: String(minutes) };
    if (name === 'set_monitor_timeout') {
      const m = args && args.minutes;
      if (!Number.isInteger(m) || m < 0 || m > U32_MAX) return refusal(m);
      minutes = m;
      return { ok: m === 0 ? texts.never : m + texts.offAfter };
    }
    return { err: `Command ${name} not found` };
  }

  function settle(outcome, resolve, reject) {
    if ('ok' in outcome) resolve(outcome.ok);
    else reject(outcome.err);
  }

  // `via` tells the tests which of the two objects the page took the function from.
  const invokeVia = (via) => (name, args) => {
    // What the bridge would put on the wire: JSON, in which -0 is written 0.
    calls.push({ via, name, args: args === undefined ? null : JSON.stringify(args) });
    const queue = script[name];
    const step = queue && queue.length ? queue.shift() : backEnd(name, args);
    return new Promise((resolve, reject) => {
      if (step.hold) held.push({ name, args, resolve, reject });
      else settle(step, resolve, reject);
    });
  };

  function attach(where) {
    if (where === 'public' || where === 'both') {
      window.__SHELL__ = { core: { invoke: invokeVia('public') } };
    }
    if (where === 'internal' || where === 'both') {
      window.__SHELL_INTERNALS__ = { invoke: invokeVia('internal') };
    }
  }

  window.__shellFake = {
    calls,
    attach,
    heldCount: () => held.length,
    // Answers the oldest held call; without an outcome the fake back end answers it.
    release(outcome) {
      const call = held.shift();
      if (!call) throw new Error('no held call to release');
      settle(outcome ?? backEnd(call.name, call.args), call.resolve, call.reject);
    },
  };
  attach(bridge);
}

// One browser for each test file (Playwright gives it a fresh temporary profile of its own), and
// a fresh context for each test, closed when the test ends.
let browser;
after(() => browser?.close());

export async function openPage(t, { bridge = 'public', script = {}, minutes = 10 } = {}) {
  browser ??= await chromium.launch({
    executablePath: process.env.DORUMI_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: LAUNCH_ARGS,
  });
  const context = await browser.newContext({
    viewport: { width: 400, height: 640 },
    deviceScaleFactor: 1,
    locale: 'ko-KR',
  });
  t.after(() => context.close());

  const blocked = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url === `${ORIGIN}/` || url === `${ORIGIN}/index.html`) {
      return route.fulfill({ status: 200, contentType: 'text/html', body: PAGE_BYTES });
    }
    blocked.push(url);
    return route.abort('internetdisconnected');
  });

  // Timers only move when a test moves them, so toast and bridge timings are exact.
  await context.clock.install({ time: 0 });
  await context.clock.pauseAt(1000);

  await context.addInitScript(installShell, {
    bridge,
    script,
    minutes,
    texts: { never: NEVER_OFF_TEXT, offAfter: OFF_AFTER_TEXT },
  });

  const page = await context.newPage();
  await page.goto(`${ORIGIN}/`);
  await page.evaluate(() => document.fonts.ready);
  return new PageDriver(page, context, blocked);
}

export class PageDriver {
  constructor(page, context, blocked) {
    this.page = page;
    this.context = context;
    this.blocked = blocked;
  }

  // The calls as [name, args as JSON or null], in call order.
  calls() {
    return this.page.evaluate(() => window.__shellFake.calls.map((c) => [c.name, c.args]));
  }

  callsVia() {
    return this.page.evaluate(() => window.__shellFake.calls.map((c) => c.via));
  }

  release(outcome) {
    return this.page.evaluate((o) => window.__shellFake.release(o ?? undefined), outcome ?? null);
  }

  heldCount() {
    return this.page.evaluate(() => window.__shellFake.heldCount());
  }

  attach(where) {
    return this.page.evaluate((w) => window.__shellFake.attach(w), where);
  }

  // Moves the page's clock, firing the timers that fall due.
  advance(ms) {
    return this.context.clock.runFor(ms);
  }

  status() {
    return this.page.$eval('#currentStatus', (el) => ({
      text: el.textContent,
      className: el.className,
      colour: getComputedStyle(el).color,
    }));
  }

  // data-minutes of the marked buttons, in document order.
  marked() {
    return this.page.$$eval('.preset-btn.selected, .never-btn.selected', (els) =>
      els.map((el) => el.dataset.minutes),
    );
  }

  toast() {
    return this.page.$eval('#toast', (el) => ({
      text: el.textContent,
      className: el.className,
      elements: el.childElementCount,
    }));
  }

  // Ends the buttons' and the toast's transitions, so that boxes and colours are final.
  finishTransitions() {
    return this.page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));
  }

  box(selector) {
    return this.page.$eval(selector, (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, right: r.right, bottom: r.bottom };
    });
  }
}
