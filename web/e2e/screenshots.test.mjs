// Both views in the three languages at a large and a small window, saved as screenshots to look at;
// the narrow and low layout rules; no sideways scrolling.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, screenshotPath, useBrowser } from './harness.mjs';

const env = useBrowser();

const SIZES = [
  [1280, 850],
  [500, 700],
];

const SETTINGS_SCENARIO = {
  config: {
    printerName: 'XP-80C',
    printerRaw: true,
    kitchen: { enabled: true, printerHost: '192.168.1.60' },
    autoPrint: true,
  },
  printers: [
    { name: 'XP-80C', isDefault: true, driver: '', port: 'USB001', class: 'receipt', lastOk: true },
    { name: 'HP LaserJet', isDefault: false, driver: '', port: '', class: 'other', lastOk: false },
    { name: 'Microsoft Print to PDF', isDefault: false, driver: '', port: '', class: 'virtual', lastOk: false },
  ],
  scan: {
    networks: ['192.168.1'],
    neighbours: 2,
    hosts: [{ host: '192.168.1.60', port: 9100 }],
    lastNetwork: '192.168.1.60:9100',
  },
  attempts: [
    { at: 1764430000000, key: 'order-101:kitchen', label: '#101', reason: 'printed', detail: '' },
    { at: 1764429000000, key: 'order-100:receipt', label: '', reason: 'failed', detail: 'Printer timed out' },
    { at: 1764428000000, key: 'order-99:kitchen', label: '#99', reason: 'awaiting_payment', detail: '' },
  ],
};

const noSidewaysScroll = (page) =>
  page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);

describe('screenshots', () => {
  for (const locale of ['ru', 'am', 'en']) {
    for (const [width, height] of SIZES) {
      it(`settings view, ${locale}, ${width}x${height}`, async () => {
        const page = await openPage(env.context, env.server, '/index.html?view=settings', { ...SETTINGS_SCENARIO, config: { ...SETTINGS_SCENARIO.config, locale } }, { width, height });
        await page.waitForSelector('#rsave');
        await page.waitForFunction(() => document.querySelectorAll('#rprinters option').length > 1);
        await page.click('#kscan');
        await page.waitForFunction(() => !document.getElementById('kscan').disabled);
        await page.evaluate(() => window.__emit('update-status', { state: 'available', version: '1.0.113', percent: null }));
        await page.evaluate(() => document.fonts.ready);
        assert.equal(await noSidewaysScroll(page), true);
        await page.screenshot({ path: screenshotPath(`settings-${locale}-${width}x${height}`), fullPage: true });
        assert.deepEqual(page.problems, []);
        await page.close();
      });

      it(`connect view, ${locale}, ${width}x${height}`, async () => {
        const page = await openPage(env.context, env.server, '/index.html', { config: { locale } }, { width, height });
        await page.waitForFunction(() => document.getElementById('icon')?.classList.contains('bad'));
        await page.evaluate(() => document.fonts.ready);
        assert.equal(await noSidewaysScroll(page), true);
        await page.screenshot({ path: screenshotPath(`connect-${locale}-${width}x${height}`) });
        assert.deepEqual(page.problems, []);
        await page.close();
      });
    }
  }
});

describe('window size rules', () => {
  it('a window at most 600px wide stacks the header, the rows and the mode cards', async () => {
    for (const [width, stacked] of [
      [600, true],
      [601, false],
    ]) {
      const page = await openPage(env.context, env.server, '/index.html?view=settings', { config: { locale: 'en' } }, { width, height: 800 });
      await page.waitForSelector('#rsave');
      const layout = await page.evaluate(() => {
        const top = (id) => document.getElementById(id).getBoundingClientRect().top;
        const header = document.querySelector('header');
        return {
          header: getComputedStyle(header).flexDirection,
          row: top('rwidth') !== top('rcopies'),
          cards: top('rmodeNetwork') !== top('rmodeSystem'),
          padding: getComputedStyle(document.getElementById('app')).paddingLeft,
        };
      });
      assert.deepEqual(
        layout,
        stacked
          ? { header: 'column', row: true, cards: true, padding: '18px' }
          : { header: 'row', row: false, cards: false, padding: '28px' },
        `width ${width}`,
      );
      await page.close();
    }
  });

  it('side by side, the mode cards start their titles on one line whatever the length of their texts', async () => {
    for (const locale of ['ru', 'am', 'en']) {
      const page = await openPage(env.context, env.server, '/index.html?view=settings', { config: { locale } }, { width: 1280, height: 850 });
      await page.waitForSelector('#rsave');
      const tops = await page.evaluate(() =>
        ['rmodeNetwork', 'rmodeSystem'].map((id) => document.querySelector(`#${id} .mode-title`).getBoundingClientRect().top),
      );
      assert.equal(tops[0], tops[1], locale);
      await page.close();
    }
  });

  it('the connect view: large buttons take the full width when narrow; a low window starts at the top', async () => {
    const narrow = await openPage(env.context, env.server, '/index.html', { config: { locale: 'en' } }, { width: 500, height: 700 });
    await narrow.waitForSelector('#retry');
    const widths = await narrow.evaluate(() => [
      document.getElementById('retry').getBoundingClientRect().width,
      document.querySelector('.actions.large').getBoundingClientRect().width,
    ]);
    assert.equal(widths[0], widths[1]);
    await narrow.close();

    for (const [height, frame, top] of [
      [600, 72, 20],
      [850, 104, null],
    ]) {
      const page = await openPage(env.context, env.server, '/index.html', { config: { locale: 'en' } }, { width: 1280, height });
      await page.waitForSelector('#retry');
      const box = await page.evaluate(() => document.getElementById('icon').getBoundingClientRect());
      assert.equal(box.height, frame);
      if (top !== null) assert.equal(box.top, top);
      else assert.ok(box.top > 20);
      await page.close();
    }
  });
});
