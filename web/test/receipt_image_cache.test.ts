import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ReceiptImageCache } from '../src/receipt_image_cache';

// An image element as far as the cache looks at one: what it loaded, and its load and error events,
// fired by the test.
class FakeImage {
  static made: FakeImage[] = [];
  complete = false;
  naturalWidth = 0;
  currentSrc = '';
  src = '';
  crossOrigin: string | null = null;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor() {
    FakeImage.made.push(this);
  }
}

const loadedImage = (src: string) =>
  Object.assign(new FakeImage(), { complete: true, naturalWidth: 40, src, currentSrc: src }) as unknown as HTMLImageElement;

describe('ReceiptImageCache', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    FakeImage.made = [];
    vi.stubGlobal('Image', FakeImage);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('hands over a loaded image however long html2canvas took to reach it, without loading it again', async () => {
    const logo = loadedImage('data:image/png;base64,AAAA');
    const cache = new ReceiptImageCache([logo], 4000);
    const made = FakeImage.made.length;
    await cache.addImage('data:image/png;base64,AAAA');
    vi.advanceTimersByTime(60_000);
    await expect(cache.match('data:image/png;base64,AAAA')).resolves.toBe(logo);
    expect(FakeImage.made.length).toBe(made);
  });

  it.each([
    ['loads', (image: FakeImage) => image.onload?.(), 'ready'],
    ['fails', (image: FakeImage) => image.onerror?.(), 'image failed'],
    ['answers only after the wait', (image: FakeImage) => (vi.advanceTimersByTime(4000), image.onload?.()), 'image timed out'],
  ])('an image it has not loaded (a background) %s', async (_, settle, outcome) => {
    const unfinished = Object.assign(new FakeImage(), { src: 'https://crm.test/a.png' }) as unknown as HTMLImageElement;
    const cache = new ReceiptImageCache([unfinished], 4000);
    await cache.addImage('https://crm.test/bg.png');
    await cache.addImage('https://crm.test/bg.png');
    const loading = FakeImage.made.slice(1);
    expect(loading.map((i) => [i.src, i.crossOrigin])).toEqual([['https://crm.test/bg.png', 'anonymous']]);
    settle(loading[0]);
    const drawn = cache.match('https://crm.test/bg.png').then(
      (image) => (image === (loading[0] as unknown) ? 'ready' : 'another image'),
      (error: Error) => error.message,
    );
    expect(await drawn).toBe(outcome);
  });

  it('an image that did not finish loading on the page, and one never met, are not drawn from the page', async () => {
    const unfinished = Object.assign(new FakeImage(), { src: 'data:image/png;base64,BBBB' }) as unknown as HTMLImageElement;
    const cache = new ReceiptImageCache([unfinished], 4000);
    await expect(cache.match('data:image/png;base64,BBBB')).rejects.toThrow('image not loaded');
    await cache.addImage('data:image/png;base64,BBBB');
    expect(FakeImage.made.length).toBe(2);
  });
});
