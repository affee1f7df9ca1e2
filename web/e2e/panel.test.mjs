// The printer setup panel against the stand-in bridge: finding printers, choosing, the current line,
// test connection, test print and the auto-print offer.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { calls, openPage, useBrowser } from './harness.mjs';

const env = useBrowser();

const printer = (name, cls, extra = {}) => ({ name, isDefault: false, driver: '', port: '', class: cls, lastOk: false, ...extra });

async function open(scenario = {}) {
  const page = await openPage(env.context, env.server, '/index.html?view=settings', {
    ...scenario,
    config: { locale: 'en', ...(scenario.config || {}) },
  });
  await page.waitForSelector('#rsave');
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'plugin:event|listen'));
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'get_printers'));
  return page;
}

async function scan(page, prefix = 'r') {
  await page.click(`#${prefix}scan`);
  await page.waitForFunction((p) => !document.getElementById(`${p}scan`).disabled, prefix);
  return page.evaluate((p) => {
    const line = document.getElementById(`${p}scanStatus`);
    return { text: line.textContent, error: line.classList.contains('error') };
  }, prefix);
}

const found = (page, prefix = 'r') =>
  page.evaluate((p) => {
    return Array.from(document.getElementById(`${p}found`).children).map((el) => {
      if (el.classList.contains('group-title')) return `# ${el.textContent}`;
      if (el.classList.contains('show-all')) return `[${el.textContent}] expanded=${el.getAttribute('aria-expanded')}`;
      if (el.classList.contains('group')) {
        return `group hidden=${el.hidden}: ` + Array.from(el.children).map((b) => b.querySelector('strong').textContent).join(', ');
      }
      const badges = Array.from(el.querySelectorAll('.badge')).map((b) => b.textContent);
      return `${el.querySelector('strong').textContent} | ${el.querySelector('.tags').textContent}` +
        (badges.length ? ` | ${badges.join(', ')}` : '') + (el.classList.contains('chosen') ? ' | chosen' : '');
    });
  }, prefix);

describe('printer setup panel', () => {
  for (const [subnet, host, prefix] of [
    ['10.0.5', '', '10.0.5'],
    ['10.0.5.7', '', null],
    ['', '192.168.1.50', '192.168.1'],
  ]) {
    it(`subnet ${JSON.stringify(subnet)} with host ${JSON.stringify(host)} scans with ${prefix}`, async () => {
      const page = await open();
      await page.fill('#rsubnet', subnet);
      await page.fill('#rhost', host);
      await scan(page);
      assert.deepEqual((await calls(page, 'scan_printers')).map((c) => c.args), [{ prefix }]);
      await page.close();
    });
  }

  it('a scan that finds nothing shows nothingFound in the error style with the networks checked', async () => {
    const page = await open({ scan: { networks: ['192.168.1', '10.0.5'], neighbours: 0, hosts: [], lastNetwork: null } });
    assert.deepEqual(await scan(page), {
      text:
        'No printer found. Check that it is on and connected to the same network or by USB, then enter the IP address manually.' +
        ' Networks checked: 192.168.1.*, 10.0.5.*.',
      error: true,
    });
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('rfound')).display), 'none');
    await page.close();
  });

  it('groups the found printers; the last network printer comes first with its badge; virtual ones fold', async () => {
    const page = await open({
      printers: [
        printer('Microsoft Print to PDF', 'virtual'),
        printer('HP LaserJet', 'other', { isDefault: true }),
        printer('Fax', 'virtual'),
        printer('XP-80C', 'receipt'),
        printer('OneNote', 'virtual'),
      ],
      scan: {
        networks: ['192.168.1'],
        neighbours: 3,
        hosts: [{ host: '192.168.1.20', port: 9100 }, { host: '192.168.1.30', port: 9101 }],
        lastNetwork: '192.168.1.30:9101',
      },
    });
    assert.deepEqual(await scan(page), { text: 'Printers found: 7. Networks checked: 192.168.1.*.', error: false });
    assert.deepEqual(await found(page), [
      '# Recommended for receipts',
      '192.168.1.30:9101 | Network · ESC/POS | printed last, recommended for receipts',
      '192.168.1.20:9100 | Network · ESC/POS | recommended for receipts',
      'XP-80C | USB / system | recommended for receipts',
      '# Other printers',
      'HP LaserJet | USB / system · default',
      '[Show all (3 more: PDF, XPS, fax and others)] expanded=false',
      'group hidden=true: Microsoft Print to PDF, Fax, OneNote',
    ]);
    await page.click('#rfound .show-all');
    assert.deepEqual((await found(page)).slice(-2), [
      '[Show all (3 more: PDF, XPS, fax and others)] expanded=true',
      'group hidden=false: Microsoft Print to PDF, Fax, OneNote',
    ]);
    assert.equal(await page.getAttribute('#rfound', 'role'), 'group');
    await page.close();
  });

  it('a failed scan still lists the system printers and names the failure', async () => {
    const page = await open({ printers: [printer('Office', 'other')], errors: { scan_printers: 'Invalid network' } });
    assert.deepEqual(await scan(page), {
      text: 'Printers found: 1. Could not complete the action: Invalid network.',
      error: false,
    });
    assert.deepEqual(await found(page), ['# Other printers', 'Office | USB / system']);
    await page.close();
  });

  it('a failed printer list with a working scan lists the network hosts only', async () => {
    const page = await open({
      errors: { get_printers: 'Unable to list system printers: no cups' },
      scan: { networks: ['10.0.5'], neighbours: 0, hosts: [{ host: '10.0.5.9', port: 9100 }], lastNetwork: null },
    });
    await scan(page);
    assert.deepEqual(await found(page), ['# Recommended for receipts', '10.0.5.9:9100 | Network · ESC/POS | recommended for receipts']);
    await page.close();
  });

  it('choosing a found network printer fills host and port and marks it chosen', async () => {
    const page = await open({
      config: { printerName: 'XP-80C' },
      printers: [printer('XP-80C', 'receipt')],
      scan: { networks: ['192.168.1'], neighbours: 0, hosts: [{ host: '192.168.1.20', port: 9101 }], lastNetwork: null },
    });
    await scan(page);
    assert.match((await found(page))[2], /^XP-80C .*\| chosen$/);
    await page.click('#rfound button.printer >> nth=0');
    assert.equal(await page.inputValue('#rmode'), 'network');
    assert.equal(await page.inputValue('#rhost'), '192.168.1.20');
    assert.equal(await page.inputValue('#rport'), '9101');
    assert.equal(await page.isHidden('#rsystem'), true);
    assert.equal(await page.getAttribute('#rmodeNetwork', 'aria-checked'), 'true');
    assert.equal(await page.getAttribute('#rfound button.printer >> nth=0', 'aria-current'), 'true');
    assert.equal(await page.getAttribute('#rfound button.printer >> nth=1', 'aria-current'), null);
    assert.equal(await page.textContent('#rcurrent'), 'Selected: Network printer · 192.168.1.20:9101 — not saved, press Save');
    await page.close();
  });

  for (const [name, cls, rawBefore, rawAfter] of [
    ['Generic xP-58 Series', 'other', false, true],
    ['Office Laser', 'receipt', false, true],
    ['Office Laser', 'other', false, false],
    ['Office Laser', 'other', true, true],
  ]) {
    it(`choosing the found system printer ${name} (${cls}) with raw ${rawBefore} leaves raw ${rawAfter}`, async () => {
      const page = await open({ config: { printerName: 'Saved', printerRaw: rawBefore }, printers: [printer(name, cls)] });
      await scan(page);
      await page.click('#rfound button.printer');
      assert.equal(await page.inputValue('#rmode'), 'system');
      assert.equal(await page.inputValue('#rprinters'), name);
      assert.equal(await page.isChecked('#rraw'), rawAfter);
      await page.close();
    });
  }

  it('choosing a receipt-looking name in the list switches raw on', async () => {
    const page = await open({ config: { printerName: 'Office' }, printers: [printer('Office', 'other'), printer('POS-58', 'other')] });
    assert.equal(await page.isChecked('#rraw'), false);
    await page.selectOption('#rprinters', 'POS-58');
    assert.equal(await page.isChecked('#rraw'), true);
    assert.equal(await page.textContent('#rcurrent'), 'Selected: USB or system printer · POS-58 · ESC/POS — not saved, press Save');
    // Choosing another printer never switches it off.
    await page.selectOption('#rprinters', 'Office');
    assert.equal(await page.isChecked('#rraw'), true);
    await page.close();
  });

  it('a saved system printer that is no longer installed stays selected as the first entry, without tags', async () => {
    const page = await open({
      config: { printerName: 'Old Kitchen Printer' },
      printers: [printer('HP LaserJet', 'other', { isDefault: true }), printer('XP-80C', 'receipt', { lastOk: true })],
    });
    await page.waitForFunction(() => document.querySelectorAll('#rprinters option').length === 4);
    const options = await page.evaluate(() =>
      Array.from(document.querySelectorAll('#rprinters option')).map((o) => [o.value, o.textContent]),
    );
    assert.deepEqual(options, [
      ['', 'Choose a printer'],
      ['Old Kitchen Printer', 'Old Kitchen Printer'],
      ['XP-80C', 'XP-80C (printed last, recommended for receipts)'],
      ['HP LaserJet', 'HP LaserJet (default)'],
    ]);
    assert.equal(await page.inputValue('#rprinters'), 'Old Kitchen Printer');
    assert.equal(await page.textContent('#rcurrent'), 'Selected: USB or system printer · Old Kitchen Printer');
    await page.close();
  });

  it('an emptied port still counts as the saved 9100; a changed width is not saved', async () => {
    const page = await open({ config: { printerHost: '192.168.1.50' } });
    await page.fill('#rport', '');
    assert.equal(await page.textContent('#rcurrent'), 'Selected: Network printer · 192.168.1.50:9100');
    await page.selectOption('#rwidth', '58');
    assert.equal(await page.textContent('#rcurrent'), 'Selected: Network printer · 192.168.1.50:9100 — not saved, press Save');
    await page.close();
  });

  it('the mode cards switch the blocks; only the checked card is in the tab order', async () => {
    const page = await open();
    const state = () =>
      page.evaluate(() => ({
        mode: document.getElementById('rmode').value,
        network: document.getElementById('rnetwork').hidden,
        system: document.getElementById('rsystem').hidden,
        cards: ['rmodeNetwork', 'rmodeSystem'].map((id) => [
          document.getElementById(id).getAttribute('aria-checked'),
          document.getElementById(id).tabIndex,
        ]),
      }));
    assert.deepEqual(await state(), { mode: 'network', network: false, system: true, cards: [['true', 0], ['false', -1]] });
    // The test browser runs on Linux, as the program does.
    assert.equal(await page.textContent('#rmodeSystem .mode-title'), 'USB / Linux');
    await page.click('#rmodeSystem');
    assert.deepEqual(await state(), { mode: 'system', network: true, system: false, cards: [['false', -1], ['true', 0]] });
    await page.focus('#rmodeSystem');
    await page.keyboard.press('ArrowLeft');
    assert.equal((await state()).mode, 'network');
    await page.close();
  });

  it('test connection sends the panel address; its failure shows on the test line', async () => {
    const page = await open({ errors: { test_printer: 'Printer timed out' } });
    await page.fill('#rhost', ' 192.168.1.50 ');
    await page.fill('#rport', '9101');
    await page.click('#rtest');
    await page.waitForFunction(() => document.getElementById('rtestStatus').textContent !== '');
    assert.deepEqual((await calls(page, 'test_printer')).map((c) => c.args), [{ host: '192.168.1.50', port: 9101 }]);
    assert.equal(await page.textContent('#rtestStatus'), 'Could not complete the action: Printer timed out');
    await page.close();
  });

  it('test print saves first, prints the sample of the panel kind, then offers auto-print', async () => {
    const page = await open({ config: { kitchen: { enabled: true, printerHost: '192.168.1.60', copies: 2 } } });
    await page.selectOption('#kwidth', '58');
    await page.click('#kprint');
    await page.waitForFunction(() => document.getElementById('kstatus').textContent !== '');
    assert.equal(await page.textContent('#kstatus'), 'Test completed successfully');
    const names = (await calls(page)).map((c) => c.cmd).filter((c) => c === 'set_config' || c === 'print_receipt');
    assert.deepEqual(names, ['set_config', 'print_receipt']);
    const print = (await calls(page, 'print_receipt'))[0].args;
    assert.deepEqual(print.options, { kind: 'kitchen' });
    assert.match(print.html, /^<!doctype html>\s*<html lang="en">/);
    assert.ok(print.html.includes('ZAVO kitchen printer test'));
    assert.equal(await page.textContent('#kcurrent'), 'Selected: Network printer · 192.168.1.60:9100');
    assert.equal(await page.isHidden('#koffer'), false);
    assert.equal(await page.textContent('#koffer h3'), 'Print automatically for every new order?');
    assert.equal(
      await page.textContent('#koffer p'),
      'When the restaurant accepts an order, this computer prints the kitchen ticket and the customer receipt on 192.168.1.60:9100 by itself, copies: 2. You can turn it off under Auto-print.',
    );
    await page.click('#kofferOn');
    await page.waitForFunction(() => document.getElementById('koffer').hidden);
    assert.equal(await page.textContent('#kstatus'), 'Auto-print is on');
    assert.equal(await page.isChecked('#autoPrint'), true);
    assert.equal(await page.isChecked('#autoPrintReceipt'), true);
    const saved = (await calls(page, 'set_config')).at(-1).args.config;
    assert.equal(saved.autoPrint && saved.autoPrintReceipt, true);
    await page.close();
  });

  it('a failed save before a test print prints nothing', async () => {
    const page = await open();
    await page.fill('#rhost', 'printer.local');
    await page.click('#rprint');
    await page.waitForFunction(() => document.getElementById('rstatus').textContent !== '');
    assert.equal(await page.textContent('#rstatus'), "Could not complete the action: Use the printer's local IPv4 address");
    assert.equal((await calls(page, 'print_receipt')).length, 0);
    assert.equal(await page.isHidden('#roffer'), true);
    await page.close();
  });

  it('"Not now" keeps the offer away for that printer, also in later windows; another printer is still offered', async () => {
    const page = await open({ config: { printerHost: '192.168.1.50', kitchen: { enabled: true, printerHost: '192.168.1.60' } } });
    await page.click('#rprint');
    await page.waitForSelector('#rofferLater');
    await page.click('#rofferLater');
    assert.equal(await page.isHidden('#roffer'), true);
    assert.equal(await page.evaluate(() => localStorage.getItem('zavo-autoprint-offer-later:tcp:192.168.1.50:9100')), '1');
    await page.close();

    const later = await open({ config: { printerHost: '192.168.1.50', kitchen: { enabled: true, printerHost: '192.168.1.60' } } });
    await later.click('#rprint');
    await later.waitForFunction(() => document.getElementById('rstatus').textContent !== '');
    assert.equal(await later.isHidden('#roffer'), true);
    await later.click('#kprint');
    await later.waitForSelector('#kofferOn');
    assert.equal(await later.isHidden('#koffer'), false);
    await later.close();
  });

  for (const [role, config, missing] of [
    ['k', { kitchen: { enabled: true, printerHost: '192.168.1.60' } }, 'the receipt printer'],
    ['r', { printerHost: '192.168.1.70', kitchen: { enabled: true } }, 'the kitchen printer'],
  ]) {
    it(`switching auto-print on from the ${role === 'k' ? 'kitchen' : 'receipt'} offer warns without ${missing}`, async () => {
      const page = await open({ config });
      assert.equal(await page.isHidden('#autoWarn'), true);
      await page.click(`#${role}print`);
      await page.waitForSelector(`#${role}offerOn`);
      await page.click(`#${role}offerOn`);
      await page.waitForFunction((r) => document.getElementById(`${r}offer`).hidden, role);
      assert.equal(await page.isHidden('#autoWarn'), false);
      await page.close();
    });
  }

  it('no offer while both auto-print switches are on', async () => {
    const page = await open({ config: { printerName: 'XP-80C', autoPrint: true, autoPrintReceipt: true } });
    await page.click('#rprint');
    await page.waitForFunction(() => document.getElementById('rstatus').textContent !== '');
    assert.equal(await page.isHidden('#roffer'), true);
    await page.close();
  });

  for (const [p, config] of [
    ['r', { printerName: 'XP-80C' }],
    ['k', { kitchen: { enabled: true, printerName: 'XP-80C' } }],
  ]) {
    it(`refresh (${p}) reloads the list and keeps the current selection of its panel`, async () => {
      const page = await open({ config, printers: [printer('XP-80C', 'receipt'), printer('Office', 'other')] });
      await page.selectOption(`#${p}printers`, 'Office');
      await page.click(`#${p}refresh`);
      await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'get_printers').length === 2);
      await page.waitForFunction((id) => !document.getElementById(id).disabled, `${p}refresh`);
      assert.equal(await page.inputValue(`#${p}printers`), 'Office');
      await page.close();
    });
  }

  it('an empty list in system mode says so on the page status line', async () => {
    const page = await open({ config: { printerName: 'XP-80C' }, printers: [] });
    await page.waitForFunction(() => document.getElementById('status').textContent !== '');
    assert.equal(await page.textContent('#status'), 'No printers found');
    await page.close();
  });

  // The badges are pills of one line, in each language at every width of the settings window (from its
  // smallest, 420px, to where the view stops growing), also where the list's columns are narrowest.
  for (const locale of ['ru', 'am', 'en']) {
    it(`the badges stay on one line in ${locale}`, async () => {
      const page = await openPage(env.context, env.server, '/index.html?view=settings', {
        config: { locale },
        printers: [printer('XP-80C', 'receipt')],
        scan: { networks: ['192.168.1'], neighbours: 1, hosts: [{ host: '192.168.1.30', port: 9100 }],
                lastNetwork: '192.168.1.30:9100' },
      });
      await page.waitForSelector('#rsave');
      await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'get_printers'));
      await scan(page);
      await page.evaluate(() => document.fonts.ready);
      for (let width = 420; width <= 900; width += 8) {
        await page.setViewportSize({ width, height: 850 });
        const lines = await page.evaluate(() =>
          Array.from(document.querySelectorAll('#rfound .badge')).map((badge) => {
            const range = document.createRange();
            range.selectNodeContents(badge);
            const tops = new Set(Array.from(range.getClientRects()).map((r) => Math.round(r.top)));
            return `${badge.textContent}: ${tops.size}`;
          }));
        assert.equal(lines.length, 3, `${width}px: ${lines}`);
        for (const line of lines) assert.match(line, /: 1$/, `${width}px wide`);
      }
      await page.close();
    });
  }
});

// The kitchen panel's own controls (its refresh is checked with the receipt panel's): each reads the
// kitchen fields and answers on the kitchen lines.
describe('kitchen panel controls', () => {
  const kitchen = (extra = {}) => ({ kitchen: { enabled: true, ...extra } });

  it('find printers scans with the kitchen fields and lists the hosts in the kitchen panel', async () => {
    const page = await open({
      config: kitchen(),
      scan: { networks: ['10.0.5'], neighbours: 1, hosts: [{ host: '10.0.5.9', port: 9100 }], lastNetwork: null },
    });
    await page.fill('#rsubnet', '10.0.9');
    await page.fill('#ksubnet', '10.0.5');
    const line = await scan(page, 'k');
    assert.deepEqual((await calls(page, 'scan_printers')).map((c) => c.args), [{ prefix: '10.0.5' }]);
    assert.equal(line.error, false);
    assert.notEqual(line.text, '');
    assert.ok((await found(page, 'k')).some((entry) => entry.startsWith('10.0.5.9')), (await found(page, 'k')).join('\n'));
    assert.deepEqual(await found(page, 'r'), []);
    assert.equal(await page.textContent('#rscanStatus'), '');
    await page.close();
  });

  it('test connection sends the kitchen address and answers on the kitchen test line', async () => {
    const page = await open({ config: { printerHost: '192.168.1.50', ...kitchen() } });
    await page.fill('#khost', '192.168.1.60');
    await page.fill('#kport', '9102');
    await page.click('#ktest');
    await page.waitForFunction(() => document.getElementById('ktestStatus').textContent !== '');
    assert.deepEqual((await calls(page, 'test_printer')).map((c) => c.args), [{ host: '192.168.1.60', port: 9102 }]);
    assert.equal(await page.textContent('#ktestStatus'), 'Test completed successfully');
    assert.equal(await page.textContent('#rtestStatus'), '');
    await page.close();
  });
});

// Work that a language change overtakes: its result lands in the view now shown, in its language, with
// that view's panels; the earlier view's panels write nothing.
describe('work started before a language change', () => {
  const AM = {
    success: 'Ստուգումը հաջողությամբ ավարտվեց',
    foundCount: 'Գտնված տպիչներ',
    recommendedGroup: 'Խորհուրդ է տրվում չեկերի համար',
    chosen: 'Ընտրված է',
    offerTitle: 'Տպե՞լ ավտոմատ յուրաքանչյուր նոր պատվերի դեպքում',
  };

  async function toArmenian(page) {
    await page.selectOption('#locale', 'am');
    await page.waitForFunction(() => document.documentElement.lang === 'hy');
  }

  it('a scan lands in the new view: its texts, and its entries marked by the new panel', async () => {
    const page = await open({
      hold: ['scan_printers'],
      scan: { networks: ['192.168.1'], neighbours: 0, hosts: [{ host: '192.168.1.20', port: 9100 }], lastNetwork: null },
    });
    await page.click('#rscan');
    await page.waitForFunction(() => window.__pending('scan_printers') === 1);
    await toArmenian(page);
    await page.evaluate(() => window.__release('scan_printers'));
    await page.waitForFunction(() => document.getElementById('rscanStatus').textContent !== '');
    assert.match(await page.textContent('#rscanStatus'), new RegExp(`^${AM.foundCount}: 1\\.`));
    assert.equal(await page.textContent('#rfound .group-title'), AM.recommendedGroup);
    await page.fill('#rhost', '192.168.1.20');
    assert.match((await found(page))[1], /^192\.168\.1\.20:9100 .*\| chosen$/);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('a test print ends in the new view: its success text and offer in the new language', async () => {
    const page = await open({ config: { printerHost: '192.168.1.60' }, hold: ['print_receipt'] });
    await page.click('#rprint');
    await page.waitForFunction(() => window.__pending('print_receipt') === 1);
    await toArmenian(page);
    await page.evaluate(() => window.__release('print_receipt'));
    await page.waitForFunction(() => document.getElementById('rstatus').textContent !== '');
    assert.equal(await page.textContent('#rstatus'), AM.success);
    assert.equal(await page.isHidden('#roffer'), false);
    assert.equal(await page.textContent('#roffer h3'), AM.offerTitle);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  it('the printer list of the earlier render refreshes the new panels, in the new language', async () => {
    const page = await open({ config: { printerName: 'XP-80C' }, printers: [printer('XP-80C', 'receipt')], hold: ['get_printers'] });
    await toArmenian(page);
    await page.waitForFunction(() => window.__pending('get_printers') === 2);
    await page.evaluate(() => window.__release('get_printers'));
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(await page.textContent('#rcurrent'), `${AM.chosen}: USB կամ համակարգային տպիչ · XP-80C`);
    await page.evaluate(() => window.__release('get_printers'));
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(await page.textContent('#rcurrent'), `${AM.chosen}: USB կամ համակարգային տպիչ · XP-80C`);
    assert.equal(await page.inputValue('#rprinters'), 'XP-80C');
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});
