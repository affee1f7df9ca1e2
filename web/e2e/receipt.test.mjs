// The receipt view in a real browser: sanitising, the document set-up, fonts, images, the height
// limit, the raster and the two answers to the job.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { after, before, describe, it } from 'node:test';
import { calls, openPage, receiptModulePath, screenshotPath, startServer, useBrowser } from './harness.mjs';

const env = useBrowser();

// A 4 x 2 red PNG.
const RED_PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAACCAIAAADwyuo0AAAAEElEQVR4nGP4z8AARwzIHABvqgf5gNwAKAAAAABJRU5ErkJggg==';

// The grey bytes of a finish_receipt answer: the receipt view sends them packed (the base64 of their
// zlib stream).
const greyBytes = (pixels) => (Array.isArray(pixels) ? pixels : Array.from(inflateSync(Buffer.from(pixels, 'base64'))));

// Opens a receipt window for `html` at `width` dots and waits until the job has its answer(s).
async function renderIn(html, width, scenario = {}, answers = 1, context = env.context) {
  const page = await openPage(context, env.server, '/index.html?view=receipt', { receipt: { html, width }, ...scenario });
  const finished = await answersOf(page, answers);
  return { page, finished };
}

// The arguments of the finish_receipt calls of a receipt window, once it has made `answers` of them.
async function finishCalls(page, answers = 1) {
  await page.waitForFunction((n) => window.__calls.filter((c) => c.cmd === 'finish_receipt').length >= n, answers);
  return (await calls(page, 'finish_receipt')).map((c) => c.args);
}

async function answersOf(page, answers = 1) {
  return (await finishCalls(page, answers)).map((a) => ({
    width: a.width,
    height: a.height,
    count: greyBytes(a.pixels).length,
    error: a.error,
  }));
}

// The grey bytes of the first answer.
const raster = async (page) => greyBytes((await finishCalls(page))[0].pixels);

const pixel = async (page, x, y) => {
  const [first] = await finishCalls(page);
  return greyBytes(first.pixels)[y * first.width + x];
};

describe('sanitize', () => {
  let page;
  before(async () => {
    page = await openPage(env.context, env.server, '/index.html?view=receipt', { hold: ['receipt_data'] });
    await page.waitForFunction(() => window.__pending('receipt_data') === 1);
  });
  after(() => page.close());

  const body = (html) =>
    page.evaluate(
      async ([path, text]) => (await import(path)).sanitize(text).body.innerHTML,
      [receiptModulePath(), html],
    );

  for (const [name, html, kept] of [
    [
      'removes links, lists, H4 and SVG with their text',
      '<p>keep<a href="https://x">link text</a></p><ul><li>item</li></ul><h4>h4</h4><svg><text>svg</text></svg><h3>h3</h3>',
      '<p>keep</p><h3>h3</h3>',
    ],
    [
      'keeps only the allowed attributes',
      '<div id="x" onclick="alert(1)" style="color:red" class="c" data-x="1" lang="hy">t</div>',
      '<div style="color:red" class="c" lang="hy">t</div>',
    ],
    [
      'keeps colspan and rowspan',
      '<table><tbody><tr><td colspan="2" rowspan="3" width="5" onmouseover="x()">x</td></tr></tbody></table>',
      '<table><tbody><tr><td colspan="2" rowspan="3">x</td></tr></tbody></table>',
    ],
    ['removes scripts, frames and forms', '<p>a</p><script>alert(1)</script><iframe src="x"></iframe><form><input></form>', '<p>a</p>'],
    [
      'keeps data images and https images of the CRM and API hosts',
      `<img src="${RED_PNG}" alt="r"><img src="https://crm.zavo.example/logo.png"><img src="https://api.zavo.example/a.png">` +
        '<img src="https://crm.zavo.example:443/b.png">',
      `<img src="${RED_PNG}" alt="r"><img src="https://crm.zavo.example/logo.png"><img src="https://api.zavo.example/a.png">` +
        '<img src="https://crm.zavo.example:443/b.png">',
    ],
    [
      'drops other images',
      '<img src="https://evil.example/a.png"><img src="http://crm.zavo.example/a.png"><img>' +
        '<img src="https://crm.zavo.example:8443/a.png"><img src="/brand.svg"><img src="javascript:alert(1)">' +
        '<img src="https://crm.zavo.example.evil.example/a.png"><p>x</p>',
      '<p>x</p>',
    ],
  ]) {
    it(name, async () => {
      assert.equal(await body(html), kept);
    });
  }

  it('the image test can be replaced', async () => {
    const html = await page.evaluate(
      async ([path]) =>
        (await import(path)).sanitize('<img src="https://evil.example/a.png"><img src="data:x">', (src) => src.startsWith('https://evil')).body.innerHTML,
      [receiptModulePath()],
    );
    assert.equal(html, '<img src="https://evil.example/a.png">');
  });
});

describe('receipt view', () => {
  for (const [width, margin] of [
    [576, 35],
    [384, 12],
  ]) {
    it(`at ${width} dots the content is ${width - 2 * margin} CSS pixels wide and the raster matches`, async () => {
      const { page, finished } = await renderIn('<div class="bar" style="height:20px;background:#000"></div>', width);
      assert.deepEqual(finished, [{ width, height: 20, count: width * 20, error: null }]);
      const bar = await page.evaluate(() => document.querySelector('.bar').getBoundingClientRect().width);
      assert.equal(bar, width - 2 * margin);
      assert.equal(await pixel(page, margin - 1, 0), 255);
      assert.equal(await pixel(page, margin, 0), 0);
      assert.equal(await pixel(page, width - margin - 1, 19), 0);
      assert.equal(await pixel(page, width - margin, 19), 255);
      await page.close();
    });
  }

  it('a height of exactly 10000 CSS pixels renders', async () => {
    const { page, finished } = await renderIn('<div style="height:10000px"></div>', 384);
    assert.deepEqual(finished, [{ width: 384, height: 10000, count: 384 * 10000, error: null }]);
    await page.close();
  });

  for (const height of ['10001px', '10000.4px']) {
    it(`a height of ${height} fails with "Receipt is too long"`, async () => {
      const { page, finished } = await renderIn(`<div style="height:${height}"></div>`, 384);
      assert.deepEqual(finished, [{ width: 0, height: 0, count: 0, error: 'Error: Receipt is too long' }]);
      await page.close();
    });
  }

  it('a refused first answer is sent back as the error of a second one', async () => {
    const { page, finished } = await renderIn('<p>x</p>', 384, { refuseOnce: { finish_receipt: 'Invalid receipt dimensions' } }, 2);
    assert.equal(finished[0].error, null);
    assert.deepEqual(finished[1], { width: 0, height: 0, count: 0, error: 'Invalid receipt dimensions' });
    await page.close();
  });

  it('a failed receipt_data leaves the error line and never answers', async () => {
    const page = await openPage(env.context, env.server, '/index.html?view=receipt', { errors: { receipt_data: 'Receipt expired' } });
    await page.waitForFunction(() => document.getElementById('app')?.textContent !== '');
    assert.equal(await page.textContent('#app'), 'ZAVO CRM: Receipt expired');
    assert.equal((await calls(page, 'finish_receipt')).length, 0);
    await page.close();
  });

  it('sets up its own document: no page styles, the receipt language, its own styles after the base style', async () => {
    const html =
      '<html lang="hy"><head><style>.big{font-size:40px}</style></head><body class="x">' +
      '<p class="big">Բարև</p><p class="plain">Привет</p></body></html>';
    const { page, finished } = await renderIn(html, 576);
    assert.equal(finished[0].error, null);
    const doc = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      stylesheets: document.querySelectorAll('link[rel~="stylesheet"]').length,
      big: getComputedStyle(document.querySelector('.big')).fontSize,
      plain: getComputedStyle(document.querySelector('.plain')).fontSize,
      family: getComputedStyle(document.querySelector('.plain')).fontFamily,
      bodyClass: document.body.getAttribute('class'),
      bodyChildren: document.body.children.length,
      armenianReady: document.fonts.check('600 20px "ZAVO Armenian"', 'Ա'),
      styles: Array.from(document.head.querySelectorAll('style')).map((s) => s.textContent.slice(0, 40)),
    }));
    assert.deepEqual(doc, {
      lang: 'hy',
      stylesheets: 0,
      big: '40px',
      plain: '16px',
      family: doc.family,
      bodyClass: null,
      bodyChildren: 1,
      armenianReady: true,
      styles: ['@font-face{font-family:"ZAVO Armenian";s', '.big{font-size:40px}'],
    });
    assert.match(doc.family, /^"ZAVO Armenian", /);
    assert.ok(env.server.requests.includes('/fonts/noto-sans-armenian.woff2'));
    await page.close();
  });

  it('a receipt without a language reads as English', async () => {
    const { page } = await renderIn('<p>x</p>', 384);
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    await page.close();
  });

  it('redraws loaded images at twice their size and drops the ones that do not load', async () => {
    const html = `<img class="ok" src="${RED_PNG}" style="width:100px"><img class="broken" src="data:image/png;base64,AAAA"><p>x</p>`;
    const { page, finished } = await renderIn(html, 384);
    assert.equal(finished[0].error, null);
    const images = await page.evaluate(() =>
      Array.from(document.querySelectorAll('img')).map((img) => ({
        cls: img.className,
        png: img.src.startsWith('data:image/png'),
        width: img.style.width,
        height: img.style.height,
        fit: img.style.objectFit,
        natural: img.naturalWidth,
      })),
    );
    assert.deepEqual(images, [{ cls: 'ok', png: true, width: '100px', height: '50px', fit: 'fill', natural: 200 }]);
    // The red image prints as a mid grey (luma of pure red), drawn from the content's left edge.
    assert.equal(await pixel(page, 12, 10), 76);
    await page.close();
  });
});

describe('sample receipt', () => {
  for (const [locale, kind] of [
    ['am', 'receipt'],
    ['ru', 'kitchen'],
  ]) {
    it(`the ${locale} ${kind} sample passes the receipt view and prints its texts and logo`, async () => {
      const settings = await openPage(env.context, env.server, '/index.html?view=settings', {
        config: { locale, printerHost: '192.168.1.50', kitchen: { enabled: true, printerHost: '192.168.1.60' } },
      });
      await settings.waitForSelector('#rprint');
      await settings.click(kind === 'kitchen' ? '#kprint' : '#rprint');
      await settings.waitForFunction(() => window.__calls.some((c) => c.cmd === 'print_receipt'));
      const { html } = (await calls(settings, 'print_receipt'))[0].args;
      await settings.close();

      const width = kind === 'kitchen' ? 384 : 576;
      const { page, finished } = await renderIn(html, width);
      assert.equal(finished[0].error, null);
      assert.ok(finished[0].height > 600, `height ${finished[0].height}`);
      const doc = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        logo: document.querySelector('img[alt="ZAVO"]')?.style.width,
        text: document.body.textContent,
      }));
      assert.equal(doc.lang, locale === 'am' ? 'hy' : 'ru');
      assert.equal(doc.logo, '150px');
      assert.ok(doc.text.includes('ZAVO.EXAMPLE'));
      assert.ok(doc.text.includes('№ 10482 · 29.11.2026 19:42'));
      assert.ok(doc.text.includes(locale === 'am' ? 'Հայերեն տեքստի և հստակ գծերի ստուգում' : 'Проверка армянского текста и чётких линий'));
      assert.ok(doc.text.includes(kind === 'kitchen' ? 'Тест кухонного принтера ZAVO' : 'ZAVO տպագրության փորձարկում'));
      assert.ok(doc.text.includes('−1 540 ֏'));

      // Keep the raster as an image to look at.
      const [first] = await finishCalls(page);
      const png = await page.evaluate(
        ([width, height, grey]) => {
          const canvas = document.createElement('canvas');
          canvas.width = width;
          canvas.height = height;
          const ctx = canvas.getContext('2d');
          const image = ctx.createImageData(width, height);
          grey.forEach((v, i) => image.data.set([v, v, v, 255], i * 4));
          ctx.putImageData(image, 0, 0);
          return canvas.toDataURL('image/png');
        },
        [first.width, first.height, greyBytes(first.pixels)],
      );
      writeFileSync(screenshotPath(`sample-receipt-${locale}-${kind}-raster`), Buffer.from(png.split(',')[1], 'base64'));
      await page.close();
    });
  }
});

describe('images from another origin', () => {
  // A page without the policy, so that an image of another origin can load at all; the receipt
  // module is called with an image test that lets it through. Such an image taints the canvas of
  // the redraw and cannot be read back: it is dropped and the receipt still renders.
  let open;
  let other;
  before(async () => {
    open = await startServer(undefined, { csp: false });
    other = await startServer(undefined, { csp: false });
  });
  after(async () => {
    await open?.close();
    await other?.close();
  });

  it('an image that cannot be read back is dropped; the receipt still renders', async () => {
    const page = await openPage(env.context, open, '/index.html?view=receipt', { hold: ['receipt_data'] });
    await page.waitForFunction(() => window.__pending('receipt_data') === 1);
    const result = await page.evaluate(
      async ([path, src]) => {
        const receipt = await import(path);
        const html = `<img src="${src}" style="width:100px;height:40px"><p class="after">after</p>`;
        const image = await receipt.renderReceipt(html, 384, { allowImage: () => true });
        return { height: image.height, images: document.querySelectorAll('img').length, text: document.body.textContent };
      },
      [receiptModulePath(), `${other.origin}/brand.svg`],
    );
    assert.deepEqual(result, { height: result.height, images: 0, text: 'after' });
    assert.ok(result.height > 0);
    assert.ok(other.requests.includes('/brand.svg'));
    await page.close();
  });
});

describe('receipt host', () => {
  // A context of its own: the host's lock and channel reach only the pages of its context, so the
  // receipt windows of the other tests keep rendering for themselves.
  let context;
  let host;
  before(async () => {
    context = await env.browser.newContext();
    host = await openPage(context, env.server, '/index.html?view=receipt-host');
    await host.waitForFunction(async () =>
      (await navigator.locks.query()).held.some((lock) => lock.name === 'zavo-receipt-host'),
    );
  });
  after(() => context.close());

  const loadedReceiptModule = (page) =>
    page.evaluate(() => performance.getEntriesByType('resource').some((e) => /\/receipt-[^/]*\.js$/.test(e.name)));

  it("renders a window's receipt byte for byte as the window would, and keeps nothing of it", async () => {
    const html =
      '<html lang="hy"><head><style>p{font-size:22px}</style></head><body>' +
      `<img src="${RED_PNG}" style="width:120px"><p>Խաչապուրի 7 800 ֏</p><p>Order 42 · Заказ</p></body></html>`;
    const here = await renderIn(html, 576);
    const there = await renderIn(html, 576, {}, 1, context);

    assert.deepEqual(there.finished, here.finished);
    assert.equal(there.finished[0].error, null);
    assert.deepEqual(await raster(there.page), await raster(here.page));
    assert.equal(await loadedReceiptModule(there.page), false, 'the window rendered nothing itself');
    assert.equal(await loadedReceiptModule(here.page), true);
    assert.equal(await host.evaluate(() => document.body.childNodes.length), 0);
    assert.deepEqual(await calls(host), [], 'the host calls no command');
    assert.deepEqual(host.problems, []);
    await here.page.close();
    await there.page.close();
  });

  it("passes the host's error text on unchanged, then renders the next receipt", async () => {
    const long = await renderIn('<div style="height:10001px"></div>', 384, {}, 1, context);
    assert.deepEqual(long.finished, [{ width: 0, height: 0, count: 0, error: 'Error: Receipt is too long' }]);
    const next = await renderIn('<div style="height:20px;background:#000"></div>', 384, {}, 1, context);
    assert.deepEqual(next.finished, [{ width: 384, height: 20, count: 384 * 20, error: null }]);
    assert.equal(await pixel(next.page, 12, 0), 0);
    await long.page.close();
    await next.page.close();
  });

  // A request whose window no longer waits for it (its lock is not held) gets no answer; one whose
  // window waits is taken and answered.
  it('skips a request whose window no longer waits, and takes one whose window waits', async () => {
    const page = await openPage(context, env.server, '/index.html?view=none');
    const heard = await page.evaluate(async () => {
      const channel = new BroadcastChannel('zavo-receipt');
      const messages = [];
      channel.onmessage = (event) => messages.push(event.data.kind + ' ' + event.data.id);
      const html = '<p>Order</p>';
      channel.postMessage({ kind: 'render', id: 'gone', html, width: 384 });
      let release;
      const released = new Promise((resolve) => (release = resolve));
      await new Promise((held) =>
        navigator.locks.request('zavo-receipt-host-request-waits', () => {
          held();
          return released;
        }),
      );
      channel.postMessage({ kind: 'render', id: 'waits', html, width: 384 });
      const until = Date.now() + 20000;
      while (!messages.includes('answer waits') && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
      release();
      channel.close();
      return messages;
    });
    assert.deepEqual(heard, ['taken waits', 'answer waits']);
    await page.close();
  });
});
