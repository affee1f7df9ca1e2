// The page document of the build and the page start: view choice, command order, the error line.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { before, describe, it } from 'node:test';
import { calls, E2E_DIST, openPage, requestsInFlight, useBrowser } from './harness.mjs';

const env = useBrowser();

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [relative(E2E_DIST, path)];
  });
}

describe('build output', () => {
  it('holds exactly the files the program embeds', () => {
    const found = files(E2E_DIST).map((f) => f.replace(/-[A-Za-z0-9_-]{8}\.(js|css)$/, '-<hash>.$1')).sort();
    assert.deepEqual(found, [
      'assets/index-<hash>.css',
      'assets/index-<hash>.js',
      'assets/receipt-<hash>.js',
      'brand.svg',
      'fonts/NotoSansArmenian-OFL.txt',
      'fonts/OFL-License.txt',
      'fonts/cyrillic-ext.woff2',
      'fonts/cyrillic.woff2',
      'fonts/latin-ext.woff2',
      'fonts/latin.woff2',
      'fonts/noto-sans-armenian.woff2',
      'index.html',
    ]);
  });

  it('the page document has no inline script, style or handler and names the hashed files', () => {
    const html = readFileSync(join(E2E_DIST, 'index.html'), 'utf8');
    assert.match(html, /^<!doctype html>\s*<html lang="ru">/i);
    assert.match(html, /<meta charset="UTF-8">/);
    assert.match(html, /<meta name="viewport" content="width=device-width, initial-scale=1">/);
    assert.match(html, /<title>ZAVO CRM<\/title>/);
    assert.match(html, /<script type="module" crossorigin src="\/assets\/index-[A-Za-z0-9_-]{8}\.js"><\/script>/);
    assert.match(html, /<link rel="stylesheet" crossorigin href="\/assets\/index-[A-Za-z0-9_-]{8}\.css">/);
    assert.match(html, /<body>\s*<main id="app"><\/main>\s*<\/body>/);
    assert.equal((html.match(/<script/g) || []).length, 1);
    assert.doesNotMatch(html, /<style|\son[a-z]+=|style=/i);
    // The script comes before the style sheet, as in the document the program serves.
    assert.ok(html.indexOf('<script') < html.indexOf('<link rel="stylesheet"'));
  });

  it('the page script loads the receipt module only through a dynamic import', () => {
    const assets = readdirSync(join(E2E_DIST, 'assets'));
    const script = readFileSync(join(E2E_DIST, 'assets', assets.find((f) => /^index-.*\.js$/.test(f))), 'utf8');
    const receipt = assets.find((f) => /^receipt-.*\.js$/.test(f));
    assert.ok(script.includes(`import(\`./${receipt}\`)`) || script.includes(`import("./${receipt}")`));
    assert.doesNotMatch(script, /^import\s|from\s*["']\.\/receipt-/m);
    // The style sheet asks for the four Manrope subsets by their served names.
    const css = readFileSync(join(E2E_DIST, 'assets', assets.find((f) => f.endsWith('.css'))), 'utf8');
    for (const font of ['latin', 'latin-ext', 'cyrillic', 'cyrillic-ext']) assert.ok(css.includes(`/fonts/${font}.woff2`), font);
  });

  it('each licence file holds a copyright notice and the licence text', () => {
    for (const name of ['OFL-License.txt', 'NotoSansArmenian-OFL.txt']) {
      const text = readFileSync(join(E2E_DIST, 'fonts', name), 'utf8');
      assert.match(text, /^Copyright/);
      assert.match(text, /SIL OPEN FONT LICENSE Version 1\.1/);
    }
  });
});

describe('page start', () => {
  it('the receipt view reads no settings and no version', async () => {
    const page = await openPage(env.context, env.server, '/index.html?view=receipt', { hold: ['receipt_data'] });
    await page.waitForFunction(() => window.__pending('receipt_data') === 1);
    assert.deepEqual((await calls(page)).map((c) => c.cmd), ['receipt_data']);
    await page.close();
  });

  it('asks get_config before get_app_version, then renders the view', async () => {
    const page = await openPage(env.context, env.server, '/index.html?view=settings');
    await page.waitForSelector('#rsave');
    const names = (await calls(page)).map((c) => c.cmd);
    assert.deepEqual(names.slice(0, 2), ['get_config', 'get_app_version']);
    assert.ok(names.includes('plugin:event|listen'));
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  for (const [command, path] of [
    ['get_config', '/index.html?view=settings'],
    ['get_config', '/index.html'],
    ['get_app_version', '/index.html'],
  ]) {
    it(`a refused ${command} on ${path} shows only the error line`, async () => {
      const refusal = `Command ${command} not allowed by ACL`;
      const page = await openPage(env.context, env.server, path, { errors: { [command]: refusal } });
      await page.waitForFunction(() => document.getElementById('app').textContent !== '');
      const app = await page.evaluate(() => {
        const main = document.getElementById('app');
        return { text: main.textContent, children: main.children.length };
      });
      assert.deepEqual(app, { text: `ZAVO CRM: ${refusal}`, children: 0 });
      if (command === 'get_config') assert.equal((await calls(page, 'get_app_version')).length, 0);
      await page.close();
    });
  }

  for (const [path, acts] of [
    ['/index.html', true],
    ['/index.html?view=', true],
    ['/index.html?view=other', false],
    ['/index.html?view=settings', false],
  ]) {
    it(`${path}: the key handler ${acts ? 'acts' : 'stays still'}`, async () => {
      const page = await openPage(env.context, env.server, path);
      await page.waitForFunction(() => document.getElementById('app').children.length > 0);
      const view = await page.evaluate(() => document.getElementById('app').className);
      assert.equal(view, path.endsWith('settings') ? 'settings' : 'offline');
      await page.keyboard.press('F11');
      await page.keyboard.press('Control+Comma');
      // A command that the handler sends arrives synchronously with the key; the probe ends the wait.
      await page.evaluate(() => window.__ZAVO_IPC__.invoke('get_app_version'));
      assert.equal((await calls(page, 'toggle_fullscreen')).length, acts ? 1 : 0);
      assert.equal((await calls(page, 'open_settings')).length, acts ? 1 : 0);
      await page.close();
    });
  }
});

describe('fonts', () => {
  // Each page in a browser context of its own, so that no font comes from an earlier page's cache.
  // The requests are read once the view is ready, its fonts are settled and no request is in flight.
  // (Playwright's network idle is not used: a busy run showed it never come after the receipt view,
  // whose html2canvas frame comes and goes, although every request had finished.)
  const fontsFetched = async (path, scenario, ready) => {
    const context = await env.browser.newContext();
    try {
      const inFlight = requestsInFlight(context);
      const from = env.server.requests.length;
      const page = await openPage(context, env.server, path, scenario);
      await page.waitForFunction(ready);
      await page.evaluate(() => document.fonts.ready);
      await inFlight.none();
      return [...new Set(env.server.requests.slice(from).filter((p) => p.startsWith('/fonts/')))].sort();
    } finally {
      await context.close();
    }
  };

  const RECEIPT = { receipt: { html: '<p>Total 1 200 AMD</p>', width: 384 } };
  for (const [name, path, scenario, ready, fonts] of [
    ['an English connect view', '/index.html', { config: { locale: 'en' } }, () => !!document.getElementById('retry'), ['/fonts/latin.woff2']],
    ['a Russian connect view', '/index.html', { config: { locale: 'ru' } }, () => !!document.getElementById('retry'),
      ['/fonts/cyrillic.woff2', '/fonts/latin.woff2']],
    ['a receipt', '/index.html?view=receipt', RECEIPT, () => window.__calls.some((c) => c.cmd === 'finish_receipt'),
      ['/fonts/noto-sans-armenian.woff2']],
    ['the receipt host', '/index.html?view=receipt-host', {}, () => document.readyState === 'complete', []],
  ]) {
    it(`${name} fetches only the fonts it shows`, async () => {
      assert.deepEqual(await fontsFetched(path, scenario, ready), fonts);
    });
  }
});
