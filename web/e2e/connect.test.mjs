// The connect/offline view against the stand-in bridge.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { calls, openPage, useBrowser } from './harness.mjs';

const EN = {
  connecting: 'Connecting to CRM…',
  offlineText: 'Check your internet connection. Printer settings are available offline.',
  offlineTitle: 'No internet connection',
  offlineHint:
    'ZAVO CRM cannot reach crm.zavo.example. Check Wi‑Fi or the cable and press Try again. Printer settings are available offline.',
  wait: 'Please wait…',
  retry: 'Try again',
  fullscreen: 'Full screen',
  exitFullscreen: 'Exit full screen',
};

const env = useBrowser();

async function open(scenario, path = '/index.html') {
  const page = await openPage(env.context, env.server, path, { config: { locale: 'en' }, ...scenario });
  await page.waitForSelector('#retry');
  return page;
}

const view = (page) =>
  page.evaluate(() => ({
    bad: document.getElementById('icon').classList.contains('bad'),
    icon: document.getElementById('icon').innerHTML,
    heading: document.getElementById('connection').textContent,
    hint: document.getElementById('hint').textContent,
    status: document.getElementById('status').textContent,
    statusError: document.getElementById('status').classList.contains('error'),
    lang: document.documentElement.lang,
    mainClass: document.getElementById('app').className,
  }));

describe('connect view', () => {
  it('connects at start; while the probe runs the hint reads the general offline text', async () => {
    const page = await open({ hold: ['open_crm'] });
    await page.waitForFunction(() => window.__pending('open_crm') === 1);
    const { icon, ...start } = await view(page);
    assert.match(icon, /^<svg /);
    assert.deepEqual(start, {
      bad: false,
      heading: EN.connecting,
      hint: EN.offlineText,
      status: '',
      statusError: false,
      lang: 'en',
      mainClass: 'offline',
    });
    // The document order of the view.
    const order = await page.evaluate(() =>
      Array.from(document.querySelectorAll('#app > *')).map((e) => e.id || e.className),
    );
    assert.deepEqual(order, ['glow', 'icon', 'connection', 'hint', 'actions large', 'actions secondary', 'status', 'version']);
    assert.equal(await page.getAttribute('.glow', 'aria-hidden'), 'true');
    assert.equal(await page.getAttribute('#status', 'role'), 'status');
    assert.equal(await page.textContent('.version'), 'ZAVO.EXAMPLE · v1.0.112');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('a failed first probe shows the offline state without a failure line', async () => {
    const page = await open({});
    await page.waitForFunction(() => document.getElementById('icon').classList.contains('bad'));
    const state = await view(page);
    assert.equal(state.heading, EN.offlineTitle);
    assert.equal(state.hint, EN.offlineHint);
    assert.equal(state.status, '');
    await page.close();
  });

  it('Retry while offline: connecting again, the button waits, a second click does nothing, then the failure line', async () => {
    const page = await open({ hold: ['open_crm'] });
    await page.waitForFunction(() => window.__pending('open_crm') === 1);
    const arrows = (await view(page)).icon;
    await page.evaluate(() => window.__release('open_crm', { error: 'first' }));
    await page.waitForFunction(() => document.getElementById('icon').classList.contains('bad'));
    const offlineIcon = (await view(page)).icon;
    assert.notEqual(offlineIcon, arrows);

    await page.click('#retry');
    await page.waitForFunction(() => window.__pending('open_crm') === 1);
    const during = await view(page);
    assert.equal(during.heading, EN.connecting);
    assert.equal(during.bad, false);
    assert.equal(during.icon, arrows, 'the icon turns back to the arrows');
    assert.equal(during.hint, EN.offlineHint);
    assert.equal(await page.textContent('#retry'), EN.wait);
    assert.equal(await page.isDisabled('#retry'), true);
    await page.click('#retry', { force: true });
    assert.equal((await calls(page, 'open_crm')).length, 2);

    await page.evaluate(() => window.__release('open_crm', { error: 'CRM answered 502' }));
    await page.waitForFunction(() => !document.getElementById('retry').disabled);
    const afterFailure = await view(page);
    assert.equal(afterFailure.heading, EN.offlineTitle);
    assert.equal(afterFailure.bad, true);
    assert.equal(afterFailure.icon, offlineIcon);
    assert.equal(afterFailure.status, 'Could not complete the action: CRM answered 502');
    assert.equal(afterFailure.statusError, true);
    assert.equal(await page.textContent('#retry'), EN.retry);
    await page.close();
  });

  it('the full-screen button toggles without waiting and shows the returned state', async () => {
    const page = await open({ hold: ['toggle_fullscreen'] });
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'is_fullscreen'));
    assert.equal(await page.textContent('#fullscreen'), EN.fullscreen);
    await page.click('#fullscreen');
    await page.waitForFunction(() => window.__pending('toggle_fullscreen') === 1);
    assert.equal(await page.isDisabled('#fullscreen'), false);
    assert.equal(await page.textContent('#fullscreen'), EN.fullscreen);
    await page.evaluate(() => window.__release('toggle_fullscreen', { value: true }));
    await page.waitForFunction((t) => document.getElementById('fullscreen').textContent === t, EN.exitFullscreen);
    await page.click('#fullscreen');
    await page.evaluate(() => window.__release('toggle_fullscreen', { error: 'No main window' }));
    await page.waitForFunction(() => document.getElementById('status').textContent !== '');
    assert.equal(await page.textContent('#status'), 'Could not complete the action: No main window');
    assert.equal(await page.textContent('#fullscreen'), EN.exitFullscreen);
    await page.close();
  });

  it('the label follows full screen at start and after the window stops resizing', async () => {
    const page = await open({ fullscreen: true });
    await page.waitForFunction((t) => document.getElementById('fullscreen').textContent === t, EN.exitFullscreen);
    // Full screen ends elsewhere (tray menu); the window resizes.
    await page.evaluate(() => window.__setFullscreen(false));
    await page.setViewportSize({ width: 1000, height: 700 });
    await page.waitForFunction((t) => document.getElementById('fullscreen').textContent === t, EN.fullscreen);
    // F11 toggles full screen; the resize that follows brings the label.
    await page.keyboard.press('F11');
    await page.setViewportSize({ width: 1280, height: 850 });
    await page.waitForFunction((t) => document.getElementById('fullscreen').textContent === t, EN.exitFullscreen);
    assert.equal((await calls(page, 'toggle_fullscreen')).length, 1);
    await page.close();
  });

  it('a refused is_fullscreen leaves the label', async () => {
    const page = await open({ errors: { is_fullscreen: 'Forbidden' } });
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'is_fullscreen'));
    await page.setViewportSize({ width: 900, height: 700 });
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'is_fullscreen').length === 2);
    assert.equal(await page.textContent('#fullscreen'), EN.fullscreen);
    assert.equal(await page.textContent('#status'), '');
    await page.close();
  });

  for (const [button, command, args] of [
    ['#settings', 'open_settings', { locale: 'am' }],
    ['#channel', 'open_support', { channel: true }],
    ['#support', 'open_support', {}],
    ['#quit', 'quit_app', {}],
  ]) {
    it(`${button} invokes ${command} under the button rule`, async () => {
      const page = await open({ config: { locale: 'am' }, hold: [command] });
      const label = await page.textContent(button);
      let dialogs = 0;
      page.on('dialog', (d) => {
        dialogs += 1;
        d.dismiss();
      });
      await page.click(button);
      await page.waitForFunction((c) => window.__pending(c) === 1, command);
      assert.deepEqual((await calls(page, command)).map((c) => c.args), [args]);
      assert.equal(await page.textContent(button), 'Սպասեք…');
      assert.equal(await page.isDisabled(button), true);
      await page.evaluate((c) => window.__release(c, { error: 'Forbidden' }), command);
      await page.waitForFunction((b) => !document.querySelector(b).disabled, button);
      assert.equal(await page.textContent(button), label);
      assert.equal(await page.textContent('#status'), 'Չհաջողվեց կատարել գործողությունը: Forbidden');
      assert.equal(dialogs, 0);
      await page.close();
    });
  }

  it('Ctrl or Meta with "," opens the settings in the settings language', async () => {
    const page = await open({ config: { locale: 'am' } });
    await page.keyboard.press('Control+Comma');
    await page.keyboard.press('Meta+Comma');
    await page.keyboard.press('Comma');
    await page.evaluate(() => window.__ZAVO_IPC__.invoke('get_app_version'));
    assert.deepEqual((await calls(page, 'open_settings')).map((c) => c.args), [{ locale: 'am' }, { locale: 'am' }]);
    await page.close();
  });

  it('the settings button and Ctrl+"," send the language the settings have now, not the one at page start', async () => {
    const page = await open({ config: { locale: 'am' } });
    // The settings window (another page) has meanwhile saved English.
    await page.evaluate(async () => {
      const config = await window.__ZAVO_IPC__.invoke('get_config');
      await window.__ZAVO_IPC__.invoke('set_config', { config: { ...config, locale: 'en' } });
    });
    await page.click('#settings');
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'open_settings').length === 1);
    await page.keyboard.press('Control+Comma');
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'open_settings').length === 2);
    assert.deepEqual((await calls(page, 'open_settings')).map((c) => c.args), [{ locale: 'en' }, { locale: 'en' }]);
    await page.close();
  });

  it('Ctrl with "," before the settings are loaded opens them in Russian', async () => {
    const page = await openPage(env.context, env.server, '/index.html', { hold: ['get_config'] });
    await page.waitForFunction(() => window.__pending('get_config') === 1);
    await page.keyboard.press('Control+Comma');
    await page.evaluate(() => window.__ZAVO_IPC__.invoke('get_app_version'));
    assert.deepEqual((await calls(page, 'open_settings')).map((c) => c.args), [{ locale: 'ru' }]);
    await page.close();
  });

  it('the Armenian hint never breaks between a hyphen and the Armenian ending after it', async () => {
    for (const viewport of [{ width: 1280, height: 850 }, { width: 600, height: 400 }]) {
      const page = await openPage(env.context, env.server, '/index.html', { config: { locale: 'am' } }, viewport);
      await page.waitForFunction(() => document.getElementById('icon').classList.contains('bad'));
      // Every width of the hint from narrow to its widest: the lines break in many places.
      const broken = await page.evaluate(async () => {
        const hint = document.getElementById('hint');
        const found = [];
        for (let width = 160; width <= 560; width += 4) {
          hint.style.maxWidth = `${width}px`;
          const walker = document.createTreeWalker(hint, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            for (const m of node.data.matchAll(/-(?=[\u0531-\u0587])/g)) {
              const top = (offset) => {
                const range = document.createRange();
                range.setStart(node, offset);
                range.setEnd(node, offset + 1);
                return range.getBoundingClientRect().top;
              };
              if (Math.abs(top(m.index) - top(m.index + 1)) > 8) found.push(`${width}px at ${node.data.slice(m.index - 5, m.index + 3)}`);
            }
          }
        }
        return found;
      });
      assert.deepEqual(broken, [], `${viewport.width}x${viewport.height}`);
      assert.match(await page.textContent('#hint'), /Ստուգեք Wi‑Fi-ը կամ մալուխը/);
      await page.close();
    }
  });

  it('Armenian settings give the Armenian view with the document language "hy"', async () => {
    const page = await open({ config: { locale: 'am' } });
    await page.waitForFunction(() => document.getElementById('icon').classList.contains('bad'));
    const state = await view(page);
    assert.equal(state.lang, 'hy');
    assert.equal(state.heading, 'Ինտերնետ կապ չկա');
    assert.match(state.hint, /^ZAVO CRM-ը չի կարող միանալ crm\.zavo\.example-ին։/);
    await page.close();
  });
});
