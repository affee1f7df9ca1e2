// The page bridge in a real browser (Debian chromium through playwright-core): the built script runs
// at document start after a stand-in of the shell's command channel, on pages of the configured CRM
// origin and of other origins. Every page and image is answered by the browser's own request
// interception, so nothing leaves the machine.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../../web/package.json'));
const { chromium } = require('playwright-core');

const CRM = new URL(process.env.ZAVO_CRM_ORIGIN || 'https://crm.zavo.example').origin;
const API = new URL(process.env.ZAVO_API_ORIGIN || 'https://api.zavo.example').origin;
const NATIVE = '{"platform":"windows","version":"1.0.112"}';
const BRIDGE = readFileSync(process.env.ZAVO_BRIDGE_JS, 'utf8').replace('__ZAVO_NATIVE__', NATIVE);

// The shell's channel as the bridge finds it: records every call; answers from window.__answers.
const STAND_IN = `
  window.__calls = [];
  window.__answers = {};
  Object.defineProperty(window, '__ZAVO_IPC__', {
    value: Object.freeze({
      invoke(cmd, args) {
        window.__calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
        const a = window.__answers[cmd];
        if (a && a.error) return Promise.reject(a.error);
        return Promise.resolve(a ? a.value : null);
      },
    }),
    writable: false, configurable: false, enumerable: false,
  });`;

// 1 x 1 transparent PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);
const PNG_DATA_URL = `data:image/png;base64,${PNG.toString('base64')}`;

let browser;
let context;
const requested = [];

before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
  context = await browser.newContext();
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    requested.push(url.href);
    const cors = { 'access-control-allow-origin': CRM };
    const page = (lang) => ({
      status: 200,
      contentType: 'text/html',
      body: `<!doctype html><html lang="${lang}"><head></head><body><iframe src="${CRM}/frame"></iframe></body></html>`,
    });
    if (url.pathname === '/' || url.pathname === '/page') return route.fulfill(page(url.searchParams.get('lang') || 'ru'));
    if (url.pathname === '/frame') return route.fulfill({ status: 200, contentType: 'text/html', body: '<p>frame</p>' });
    if (url.pathname === '/logo.png') return route.fulfill({ status: 200, contentType: 'image/png', body: PNG, headers: cors });
    if (url.pathname === '/missing.png') return route.fulfill({ status: 404, body: 'no', headers: cors });
    if (url.pathname === '/text.png') return route.fulfill({ status: 200, contentType: 'text/plain', body: 'hello', headers: cors });
    if (url.pathname === '/huge.png')
      return route.fulfill({ status: 200, contentType: 'image/png', body: Buffer.alloc(1_000_001, 1), headers: cors });
    if (url.pathname === '/slow.png') {
      await new Promise((r) => setTimeout(r, 6000));
      return route.fulfill({ status: 200, contentType: 'image/png', body: PNG, headers: cors }).catch(() => {});
    }
    return route.fulfill({ status: 404, body: '' });
  });
});

after(async () => {
  await browser?.close();
});

async function open(url) {
  const page = await context.newPage();
  await page.addInitScript({ content: STAND_IN });
  await page.addInitScript({ content: BRIDGE });
  await page.goto(url);
  return page;
}

const calls = (page) => page.evaluate(() => window.__calls);

describe('where the bridge exists', () => {
  it('defines frozen, fixed zavoNative and electronAPI on the CRM origin', async () => {
    const page = await open(`${CRM}/`);
    const seen = await page.evaluate(() => {
      'use strict';
      const d = (n) => Object.getOwnPropertyDescriptor(window, n);
      let replaced = false;
      let deleted = false;
      try {
        window.electronAPI = {};
        replaced = true;
      } catch (e) {
        // A strict-mode assignment to a read-only property throws.
      }
      try {
        deleted = delete window.zavoNative;
      } catch (e) {
        // So does deleting a property that cannot be configured.
      }
      return {
        native: window.zavoNative,
        nativeFrozen: Object.isFrozen(window.zavoNative),
        apiFrozen: Object.isFrozen(window.electronAPI),
        members: Object.keys(window.electronAPI),
        api: [d('electronAPI').writable, d('electronAPI').enumerable, d('electronAPI').configurable],
        native3: [d('zavoNative').writable, d('zavoNative').enumerable, d('zavoNative').configurable],
        deleted,
        replaced,
      };
    }).catch((e) => ({ error: String(e) }));
    assert.deepEqual(seen.native, { platform: 'windows', version: '1.0.112' });
    assert.equal(seen.nativeFrozen, true);
    assert.equal(seen.apiFrozen, true);
    assert.deepEqual(seen.members, [
      'printReceipt', 'printStatus', 'autoPrintNote', 'openSettings', 'getAppVersion', 'toggleFullscreen',
      'isFullscreen', 'openExternal',
    ]);
    assert.deepEqual(seen.api, [false, false, false]);
    assert.deepEqual(seen.native3, [false, false, false]);
    assert.equal(seen.replaced, false);
    assert.equal(seen.deleted, false);
    assert.equal(await page.evaluate(() => typeof window.zavoNative), 'object');
    // A frame of the CRM origin inside the CRM page gets nothing.
    const frame = page.frames().find((f) => f !== page.mainFrame());
    assert.equal(await frame.evaluate(() => typeof window.electronAPI), 'undefined');
    await page.close();
  });

  for (const url of ['https://other.zavo.example/', `${CRM.replace('https:', 'http:')}/`, `${CRM}:8443/`]) {
    it(`defines nothing on ${url}`, async () => {
      const page = await open(url);
      assert.deepEqual(await page.evaluate(() => [typeof window.electronAPI, typeof window.zavoNative]), [
        'undefined',
        'undefined',
      ]);
      await page.close();
    });
  }
});

describe('printReceipt', () => {
  let page;
  before(async () => {
    page = await open(`${CRM}/`);
  });
  after(() => page.close());
  const print = (html, options) =>
    page.evaluate(([h, o]) => window.electronAPI.printReceipt(h, o).then((r) => ({ r, calls: window.__calls.splice(0) })), [
      html,
      options,
    ]);

  it('keeps only the known options in their known forms', async () => {
    const { r, calls: sent } = await print('<p>x</p>', {
      kind: 'bar',
      jobKey: 12,
      auto: 'yes',
      label: 'ABCDEFGHIJKLMNOPQRST',
      copies: 3,
    });
    assert.deepEqual(r, { ok: true, skipped: false });
    assert.equal(sent.length, 1);
    assert.equal(sent[0].cmd, 'print_receipt');
    assert.deepEqual(sent[0].args.options, { label: 'ABCDEFGHIJKLMNOP' });
    const all = await print('<p>x</p>', { kind: 'kitchen', jobKey: 'k-1', auto: true, label: 'T4' });
    assert.deepEqual(all.calls[0].args.options, { kind: 'kitchen', jobKey: 'k-1', auto: true, label: 'T4' });
    const none = await print('<p>x</p>', null);
    assert.deepEqual(none.calls[0].args.options, {});
  });

  it('answers skipped only for a true skipped member, and turns refusals into ok false', async () => {
    await page.evaluate(() => (window.__answers.print_receipt = { value: { skipped: true } }));
    assert.deepEqual((await print('<p>x</p>')).r, { ok: true, skipped: true });
    await page.evaluate(() => (window.__answers.print_receipt = { value: { skipped: 'yes' } }));
    assert.deepEqual((await print('<p>x</p>')).r, { ok: true, skipped: false });
    await page.evaluate(() => (window.__answers.print_receipt = { error: 'Printer queue timed out' }));
    assert.deepEqual((await print('<p>x</p>')).r, { ok: false, error: 'Printer queue timed out' });
    await page.evaluate(() => delete window.__answers.print_receipt);
  });

  it('refuses more than ten images before anything is sent', async () => {
    const html = `<div>${'<img src="data:image/png;base64,AA==">'.repeat(11)}</div>`;
    const { r, calls: sent } = await print(html);
    assert.deepEqual(r, { ok: false, error: 'Error: Too many receipt images' });
    assert.equal(sent.length, 0);
  });

  it('always sends a whole document that starts with the doctype', async () => {
    const { calls: sent } = await print('Total: 5');
    assert.match(sent[0].args.html, /^<!doctype html><html><head><\/head><body>Total: 5<\/body><\/html>$/);
  });

  // (A redirected image is tested end to end against a real https server: the browser's request
  // interception cannot answer with a redirect that a page's fetch would follow.)
  it('inlines the images of the two origins and drops every other one', async () => {
    const images = {
      data: PNG_DATA_URL,
      relative: '/logo.png',
      crm: `${CRM}/logo.png`,
      api: `${API}/logo.png`,
      third: 'https://images.elsewhere.example/logo.png',
      credentials: `${CRM.replace('https://', 'https://user:secret@')}/logo.png`,
      missing: `${CRM}/missing.png`,
      text: `${CRM}/text.png`,
      huge: `${CRM}/huge.png`,
    };
    const html = Object.entries(images)
      .map(([id, src]) => `<img alt="${id}" src="${src}">`)
      .join('');
    const before = requested.length;
    const { r, calls: sent } = await print(html);
    assert.equal(r.ok, true);
    const doc = sent[0].args.html;
    const kept = await page.evaluate((h) => {
      const d = new DOMParser().parseFromString(h, 'text/html');
      return Object.fromEntries([...d.images].map((i) => [i.alt, i.getAttribute('src')]));
    }, doc);
    assert.deepEqual(Object.keys(kept).sort(), ['api', 'crm', 'data', 'relative']);
    for (const id of ['api', 'crm', 'relative']) assert.equal(kept[id], PNG_DATA_URL, id);
    assert.equal(kept.data, PNG_DATA_URL);
    const fetched = requested.slice(before);
    assert.ok(!fetched.some((u) => u.includes('elsewhere.example')), 'the third host is never asked');
    assert.ok(!fetched.some((u) => u.includes('secret')), 'a source with credentials is never asked');
  });

  it('drops an image that takes longer than 4000 ms', async () => {
    const { r, calls: sent } = await print(`<img alt="slow" src="${CRM}/slow.png"><p>after</p>`);
    assert.equal(r.ok, true);
    assert.doesNotMatch(sent[0].args.html, /<img/);
    assert.match(sent[0].args.html, /<p>after<\/p>/);
  });
});

describe('the other members, keys and events', () => {
  it('send the commands with their cleaned arguments', async () => {
    const page = await open(`${CRM}/page?lang=en`);
    await page.evaluate(async () => {
      const api = window.electronAPI;
      await api.printStatus();
      await api.autoPrintNote({ key: 'order-1', reason: 'taken', label: 'ABCDEFGHIJKLMNOPQRST', detail: 5 });
      await api.autoPrintNote(null);
      await api.openSettings();
      await api.getAppVersion();
      await api.toggleFullscreen();
      await api.isFullscreen();
      await api.openExternal(42);
    });
    assert.deepEqual(await calls(page), [
      { cmd: 'print_status', args: {} },
      { cmd: 'auto_print_note', args: { note: { key: 'order-1', reason: 'taken', label: 'ABCDEFGHIJKLMNOP' } } },
      { cmd: 'auto_print_note', args: { note: { key: '', reason: '' } } },
      { cmd: 'open_settings', args: { locale: 'en' } },
      { cmd: 'get_app_version', args: {} },
      { cmd: 'toggle_fullscreen', args: {} },
      { cmd: 'is_fullscreen', args: {} },
      { cmd: 'open_external', args: { url: '42' } },
    ]);
    await page.close();
  });

  for (const [lang, stored, expected] of [
    ['hy', null, 'am'],
    ['am', null, 'ru'],
    ['EN', null, 'en'],
    ['hy', 'en', 'en'],
    ['hy', 'de', 'am'],
  ]) {
    it(`Ctrl+"," opens the settings in ${expected} (lang ${lang}, stored ${stored})`, async () => {
      const page = await open(`${CRM}/page?lang=${lang}`);
      if (stored) await page.evaluate((s) => localStorage.setItem('crm-locale', s), stored);
      await page.keyboard.press('Control+Comma');
      await page.keyboard.press('Meta+Comma');
      assert.deepEqual(await calls(page), [
        { cmd: 'open_settings', args: { locale: expected } },
        { cmd: 'open_settings', args: { locale: expected } },
      ]);
      await page.close();
    });
  }

  it('F11 toggles full screen before the page sees it, and the offline event opens the offline page', async () => {
    const page = await open(`${CRM}/`);
    await page.evaluate(() => {
      window.__pageSaw = [];
      window.addEventListener('keydown', (e) => window.__pageSaw.push([e.key, e.defaultPrevented]));
      window.__answers.toggle_fullscreen = { error: 'Forbidden' };
    });
    await page.keyboard.press('F11');
    await page.keyboard.press('a');
    await page.evaluate(() => window.dispatchEvent(new Event('offline')));
    assert.deepEqual(await calls(page), [
      { cmd: 'toggle_fullscreen', args: {} },
      { cmd: 'open_offline', args: {} },
    ]);
    assert.deepEqual(await page.evaluate(() => window.__pageSaw), [
      ['F11', true],
      ['a', false],
    ]);
    await page.close();
  });
});
