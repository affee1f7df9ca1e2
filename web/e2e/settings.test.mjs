// The settings view against the stand-in bridge: saving, the checkboxes, the language, the warning,
// the attempts list, the update status and the install dialog.
import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';
import { calls, openPage, useBrowser } from './harness.mjs';

const env = useBrowser();

async function open(scenario = {}) {
  const page = await openPage(env.context, env.server, '/index.html?view=settings', {
    ...scenario,
    config: { locale: 'en', ...(scenario.config || {}) },
  });
  await page.waitForSelector('#rsave');
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'plugin:event|listen'));
  return page;
}

const text = (page, selector) => page.textContent(selector);
const hidden = (page, id) => page.evaluate((i) => document.getElementById(i).hidden, id);
const lastSaved = async (page) => (await calls(page, 'set_config')).at(-1)?.args.config;

async function settle(page, statusId) {
  await page.waitForFunction((id) => document.getElementById(id).textContent !== '', statusId);
  return page.evaluate((id) => {
    const line = document.getElementById(id);
    return { text: line.textContent, error: line.classList.contains('error') };
  }, statusId);
}

describe('settings view', () => {
  it('renders the sections in order with the values of the settings', async () => {
    const page = await open({
      config: {
        printerHost: '192.168.1.50',
        kitchen: { enabled: true, printerName: 'Kitchen XP', printerRaw: true, copies: 2 },
        autoPrintReceipt: true,
        closeToTray: true,
      },
    });
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    assert.equal(await page.getAttribute('#app', 'class'), 'settings');
    assert.deepEqual(
      await page.evaluate(() => Array.from(document.querySelectorAll('section > h2')).map((h) => h.textContent)),
      ['Receipt printing', 'Kitchen printer', 'Auto-print', 'App behavior', 'Updates'],
    );
    assert.equal(await page.getAttribute('header img', 'alt'), 'ZAVO');
    assert.equal(await page.getAttribute('header img', 'src'), '/brand.svg');
    assert.equal(await page.inputValue('#rhost'), '192.168.1.50');
    assert.equal(await page.inputValue('#kmode'), 'system');
    assert.equal(await page.inputValue('#kcopies'), '2');
    assert.equal(await page.isChecked('#kraw'), true);
    assert.equal(await page.isChecked('#kenabled'), true);
    assert.equal(await page.isChecked('#autoPrint'), false);
    assert.equal(await page.isChecked('#autoPrintReceipt'), true);
    assert.equal(await page.isChecked('#tray'), true);
    assert.equal(await page.inputValue('#locale'), 'en');
    assert.deepEqual(
      await page.evaluate(() => Array.from(document.querySelectorAll('#locale option')).map((o) => [o.value, o.textContent])),
      [['ru', 'Русский'], ['am', 'Հայերեն'], ['en', 'English']],
    );
    assert.equal(await text(page, '#rcurrent'), 'Selected: Network printer · 192.168.1.50:9100');
    assert.equal(await text(page, '#kcurrent'), 'Selected: USB or system printer · Kitchen XP · ESC/POS');
    assert.equal(await hidden(page, 'install'), true);
    assert.equal(await hidden(page, 'roffer'), true);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('Save sends the whole record read from the page and takes the reply as the settings in force', async () => {
    const page = await open({
      config: { autoPrintSince: 1700000000000, autoPrint: true, printerHost: '10.0.0.9', autostart: true },
    });
    await page.fill('#rhost', ' 192.168.1.77 ');
    await page.fill('#rport', '');
    await page.selectOption('#rwidth', '58');
    await page.check('#kenabled');
    await page.click('#kmodeSystem');
    await page.click('#rsave');
    assert.deepEqual(await settle(page, 'rstatus'), { text: 'Settings saved', error: false });
    assert.deepEqual(await lastSaved(page), {
      printerHost: '192.168.1.77',
      printerPort: 9100,
      printerWidthMm: 58,
      printerName: '',
      printerRaw: false,
      copies: 1,
      kitchen: { enabled: true, printerHost: '', printerPort: 9100, printerWidthMm: 80, printerName: '', printerRaw: false, copies: 1 },
      autoPrint: true,
      autoPrintReceipt: false,
      autoPrintSince: 1700000000000,
      locale: 'en',
      autostart: true,
      closeToTray: false,
    });
    assert.equal(await text(page, '#rcurrent'), 'Selected: Network printer · 192.168.1.77:9100');
    // The kitchen printer is not set while kitchen auto-print is on: the warning shows.
    assert.equal(await hidden(page, 'autoWarn'), false);
    await page.close();
  });

  it('a refused save shows the native text after the failure prefix and keeps the settings in force', async () => {
    const page = await open({ config: { printerHost: '192.168.1.50' } });
    await page.fill('#rhost', '8.8.8.8');
    await page.click('#rsave');
    assert.deepEqual(await settle(page, 'rstatus'), {
      text: 'Could not complete the action: Only a private network printer is allowed',
      error: true,
    });
    assert.equal(await text(page, '#rcurrent'), 'Selected: Network printer · 8.8.8.8:9100 — not saved, press Save');
    assert.equal((await page.evaluate(() => window.__config())).printerHost, '192.168.1.50');
    await page.close();
  });

  it('a save button waits under the button rule', async () => {
    const page = await open({ hold: ['set_config'] });
    await page.check('#kenabled');
    await page.click('#ksave');
    await page.waitForFunction(() => window.__pending('set_config') === 1);
    assert.equal(await text(page, '#ksave'), 'Please wait…');
    assert.equal(await page.isDisabled('#ksave'), true);
    await page.evaluate(() => window.__release('set_config'));
    assert.deepEqual(await settle(page, 'kstatus'), { text: 'Settings saved', error: false });
    assert.equal(await text(page, '#ksave'), 'Save');
    assert.equal(await page.isDisabled('#ksave'), false);
    await page.close();
  });

  it('switching auto-print on without a printer warns after the save; a saved printer ends the warning', async () => {
    const page = await open();
    assert.equal(await hidden(page, 'autoWarn'), true);
    await page.check('#autoPrint');
    assert.deepEqual(await settle(page, 'status'), { text: 'Settings saved', error: false });
    assert.equal((await lastSaved(page)).autoPrint, true);
    assert.equal(await hidden(page, 'autoWarn'), false);
    // Typing a printer does not end the warning: it is judged on the saved settings.
    await page.fill('#rhost', '192.168.1.50');
    await page.click('#attemptsRefresh');
    assert.equal(await hidden(page, 'autoWarn'), false);
    await page.click('#rsave');
    await settle(page, 'rstatus');
    assert.equal(await hidden(page, 'autoWarn'), true);
    await page.close();
  });

  it('with the kitchen printer off, kitchen auto-print without a receipt printer warns', async () => {
    const page = await open({ config: { autoPrint: true, kitchen: { enabled: false, printerHost: '192.168.1.60' } } });
    assert.equal(await hidden(page, 'autoWarn'), false);
    assert.equal(await text(page, '#autoWarn'), 'Auto-print is on, but no printer is chosen: nothing will print.');
    await page.close();
  });

  it('unchecking the kitchen switch hides the kitchen panel and saves nothing', async () => {
    const page = await open({ config: { kitchen: { enabled: true, printerHost: '192.168.1.60' } } });
    assert.equal(await hidden(page, 'kfields'), false);
    assert.equal(await hidden(page, 'ksame'), true);
    await page.uncheck('#kenabled');
    assert.equal(await hidden(page, 'kfields'), true);
    assert.equal(await hidden(page, 'ksame'), false);
    assert.equal((await calls(page, 'set_config')).length, 0);
    await page.close();
  });

  for (const [box, member] of [
    ['autostart', 'autostart'],
    ['tray', 'closeToTray'],
    ['autoPrint', 'autoPrint'],
    ['autoPrintReceipt', 'autoPrintReceipt'],
  ]) {
    it(`the checkbox ${box} saves at once, with unsaved panel edits`, async () => {
      const page = await open();
      await page.fill('#rhost', '192.168.1.51');
      await page.check(`#${box}`);
      assert.deepEqual(await settle(page, 'status'), { text: 'Settings saved', error: false });
      const saved = await lastSaved(page);
      assert.equal(saved[member], true);
      assert.equal(saved.printerHost, '192.168.1.51');
      await page.close();
    });
  }

  it('a failed checkbox save shows the failure line and keeps the box as clicked', async () => {
    const page = await open({ errors: { set_config: 'Printer settings are saved. Autostart could not be changed: denied' } });
    await page.check('#autostart');
    assert.deepEqual(await settle(page, 'status'), {
      text: 'Could not complete the action: Printer settings are saved. Autostart could not be changed: denied',
      error: true,
    });
    assert.equal(await page.isChecked('#autostart'), true);
    await page.close();
  });

  it('changing the language saves first, then shows the whole view in the new language with the same values', async () => {
    const page = await open({ attempts: [{ at: 1764430000000, key: 'a:receipt', label: '#7', reason: 'taken', detail: '' }] });
    await page.fill('#rhost', '192.168.1.52');
    await page.selectOption('#locale', 'am');
    await page.waitForFunction(() => document.documentElement.lang === 'hy');
    const saved = await lastSaved(page);
    assert.equal(saved.locale, 'am');
    assert.equal(saved.printerHost, '192.168.1.52');
    assert.equal(await text(page, 'section h2'), 'Չեկերի տպագրություն');
    assert.equal(await page.inputValue('#rhost'), '192.168.1.52');
    assert.equal(await page.inputValue('#locale'), 'am');
    assert.equal(await text(page, '#rsave'), 'Պահպանել');
    await page.waitForFunction(() => document.querySelector('#attempts li.bad') !== null);
    assert.match(await text(page, '#attempts li'), /հաճախորդի չեկ: վերցրել է/);
    // The update events keep arriving after the new render.
    await page.evaluate(() => window.__emit('update-status', { state: 'checking', version: null, percent: null }));
    assert.equal(await text(page, '#updateStatus'), 'Ստուգում ենք թարմացումները…');
    await page.close();
  });

  it('a refused language change shows the error text alone and keeps the view', async () => {
    const page = await open({ errors: { set_config: 'Settings unavailable' } });
    await page.selectOption('#locale', 'ru');
    assert.deepEqual(await settle(page, 'status'), { text: 'Settings unavailable', error: true });
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    await page.close();
  });

  it('the attempts list: empty label, kinds, reasons and their colours', async () => {
    const page = await open({
      attempts: [
        { at: 1764430000000, key: 'order-9:receipt', label: '', reason: 'printed', detail: '' },
        { at: 1764430000000, key: 'order-9:kitchen', label: '#9', reason: 'taken', detail: '' },
        { at: 1764430000000, key: 'order-8:kitchen', label: '#8', reason: 'skipped', detail: '' },
        { at: 1764430000000, key: 'order-7:kitchen', label: '<b>#7</b>', reason: 'failed', detail: 'Printer timed out' },
      ],
    });
    await page.waitForSelector('#attempts li:nth-child(4)');
    const lines = await page.evaluate(() =>
      Array.from(document.querySelectorAll('#attempts li')).map((li) => ({
        label: li.querySelector('strong').textContent,
        text: li.textContent.replace(li.querySelector('time').textContent, ''),
        bad: li.classList.contains('bad'),
        colour: getComputedStyle(li).color,
      })),
    );
    const danger = 'rgb(252, 141, 173)';
    assert.deepEqual(lines, [
      { label: '—', text: ' — customer receipt: printed', bad: false, colour: 'rgb(244, 242, 237)' },
      { label: '#9', text: ' #9 kitchen ticket: taken by another device with auto-print', bad: true, colour: danger },
      { label: '#8', text: ' #8 kitchen ticket: already printed on this computer', bad: false, colour: 'rgb(244, 242, 237)' },
      { label: '<b>#7</b>', text: ' <b>#7</b> kitchen ticket: printer error — Printer timed out', bad: true, colour: danger },
    ]);
    await page.close();
  });

  it('a failed attempts load shows the empty list', async () => {
    const page = await open({ errors: { auto_print_attempts: 'Busy' } });
    await page.waitForSelector('#attempts li');
    assert.equal(await text(page, '#attempts'), 'None yet: auto-printed orders will show up here.');
    await page.close();
  });

  it('a time that no date can hold shows as a number; the other attempts still show', async () => {
    const page = await open({
      attempts: [
        { at: 1764430000000, key: 'order-1:receipt', label: '#1', reason: 'printed', detail: '' },
        { at: 99999999999999999, key: 'order-2:receipt', label: '#2', reason: 'printed', detail: '' },
      ],
    });
    await page.waitForSelector('#attempts li');
    const lines = await page.evaluate(() => Array.from(document.querySelectorAll('#attempts li time')).map((t) => t.textContent));
    assert.equal(lines.length, 2);
    assert.match(lines[0], /\d\d/);
    assert.equal(lines[1], '100000000000000000');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('a failed printer list shows noPrinters on the page status line', async () => {
    const page = await open({ errors: { get_printers: 'Unable to list system printers: cups' } });
    assert.deepEqual(await settle(page, 'status'), { text: 'No printers found', error: false });
    await page.close();
  });

  it('update events: available shows the install button and the version; downloading hides it', async () => {
    const page = await open();
    await page.evaluate(() => window.__emit('update-status', { state: 'available', version: '1.0.113', percent: null }));
    assert.equal(await text(page, '#updateStatus'), 'Available version 1.0.113');
    assert.equal(await hidden(page, 'install'), false);
    await page.evaluate(() => window.__emit('update-status', { state: 'downloading', version: '1.0.113', percent: 42.6 }));
    assert.equal(await text(page, '#updateStatus'), 'Downloading update… 43%');
    assert.equal(await hidden(page, 'install'), true);
    await page.evaluate(() => window.__emit('update-status', { state: 'up-to-date', version: null, percent: null }));
    assert.equal(await text(page, '#updateStatus'), 'You have the latest version');
    assert.equal(await page.getAttribute('#updateStatus', 'aria-live'), 'polite');
    await page.close();
  });

  it('update states end: a failed one replaces checking, a kept state survives a language change, a success clears the failure line', async () => {
    const page = await open({ errors: { check_update: 'Invalid update manifest: missing field `version`' } });
    await page.evaluate(() => window.__emit('update-status', { state: 'checking', version: null, percent: null }));
    await page.evaluate(() => window.__emit('update-status', { state: 'failed', version: null, percent: null }));
    assert.equal(await text(page, '#updateStatus'), 'The update did not go through');
    await page.evaluate(() => window.__emit('update-status', { state: 'downloading', version: '1.0.113', percent: 100 }));
    await page.evaluate(() => window.__emit('update-status', { state: 'failed', version: '1.0.113', percent: null }));
    assert.equal(await text(page, '#updateStatus'), 'The update did not go through');
    assert.equal(await hidden(page, 'install'), true);
    await page.click('#update');
    assert.deepEqual(await settle(page, 'status'), {
      text: 'Could not complete the action: Invalid update manifest: missing field `version`',
      error: true,
    });
    await page.evaluate(() => window.__emit('update-status', { state: 'up-to-date', version: null, percent: null }));
    assert.equal(await text(page, '#updateStatus'), 'You have the latest version');
    assert.equal(await text(page, '#status'), '');
    await page.close();

    const unsigned = await open({ errors: { check_update: 'Update endpoint not configured' } });
    await unsigned.evaluate(() => window.__emit('update-status', { state: 'checking', version: null, percent: null }));
    await unsigned.click('#update');
    assert.deepEqual(await settle(unsigned, 'updateStatus'), { text: 'Updates will be available in a signed build.', error: false });
    await unsigned.selectOption('#locale', 'ru');
    await unsigned.waitForFunction(() => document.documentElement.lang === 'ru');
    assert.equal(await text(unsigned, '#updateStatus'), 'Обновления будут доступны в подписанной сборке.');
    await unsigned.close();
  });

  it('a check pressed on the keyboard gives the focus back to its button, so Tab reaches the install button', async () => {
    const page = await open({ hold: ['check_update'] });
    await page.focus('#update');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__pending('check_update') === 1);
    assert.equal(await page.evaluate(() => document.getElementById('update').disabled), true);
    // The engine drops the focus of a disabled button at its next style update; a click elsewhere
    // would move it on purpose, and is kept.
    await page.evaluate(() => document.activeElement?.blur());
    await page.evaluate(() => window.__emit('update-status', { state: 'available', version: '1.0.113', percent: null }));
    await page.evaluate(() => window.__release('check_update', { value: null }));
    await page.waitForFunction(() => !document.getElementById('update').disabled);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'update');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'install');

    await page.focus('#update');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__pending('check_update') === 1);
    await page.focus('#autostart');
    await page.evaluate(() => window.__release('check_update', { value: null }));
    await page.waitForFunction(() => !document.getElementById('update').disabled);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'autostart');
    await page.close();
  });

  it('check for updates: "not configured" shows the unsigned text, other errors the failure line', async () => {
    const page = await open({ errors: { check_update: 'Updater is not configured' } });
    await page.click('#update');
    assert.deepEqual(await settle(page, 'updateStatus'), { text: 'Updates will be available in a signed build.', error: false });
    assert.equal(await text(page, '#status'), '');
    await page.close();
    const other = await open({ errors: { check_update: 'network down' } });
    await other.click('#update');
    assert.deepEqual(await settle(other, 'status'), { text: 'Could not complete the action: network down', error: true });
    await other.close();
  });

  it('install asks in a modal dialog; cancel closes it; a failed install keeps it open', async () => {
    const page = await open({ errors: { install_update: 'Wait for printing to finish' } });
    await page.evaluate(() => window.__emit('update-status', { state: 'available', version: '1.0.113', percent: null }));
    await page.click('#install');
    assert.equal(await page.evaluate(() => document.getElementById('confirm').open), true);
    assert.equal(await page.evaluate(() => document.querySelector('#confirm p').textContent), 'The app will restart. Finish your current actions in CRM.');
    await page.click('#cancel');
    assert.equal(await page.evaluate(() => document.getElementById('confirm').open), false);
    assert.equal((await calls(page, 'install_update')).length, 0);
    await page.click('#install');
    await page.click('#confirmInstall');
    assert.deepEqual(await settle(page, 'status'), { text: 'Could not complete the action: Wait for printing to finish', error: true });
    assert.equal(await page.evaluate(() => document.getElementById('confirm').open), true);
    assert.equal((await calls(page, 'install_update')).length, 1);
    await page.close();
  });

  it('the footer opens the channel and the support chat', async () => {
    const page = await open();
    await page.click('#channel');
    await page.click('#support');
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'open_support').length === 2);
    assert.deepEqual((await calls(page, 'open_support')).map((c) => c.args), [{ channel: true }, {}]);
    await page.close();
  });
});
