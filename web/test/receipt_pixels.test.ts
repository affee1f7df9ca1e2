import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { base64Of, packPixels } from '../src/receipt_pixels';

// Grey levels that change from byte to byte, and a white page with a few dark runs.
const varied = (length: number) => Uint8Array.from({ length }, (_, i) => (i * 7919 + (i >> 8)) & 0xff);
const paper = (length: number) => Uint8Array.from({ length }, (_, i) => (i % 5000 < 40 ? 0 : 255));

describe('packed pixels', () => {
  // Lengths around the padding cases and across the encoder's chunks.
  it.each([0, 1, 2, 3, 4, 0x8000 - 1, 0x8000, 0x8000 * 3 + 2])('base64 of %i bytes is the standard one', (length) => {
    const bytes = varied(length);
    expect(base64Of(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });

  it.each([
    ['nothing', new Uint8Array(0)],
    ['varied grey', varied(100_000)],
    ['the largest raster of white paper', paper(576 * 10000)],
  ])('%s unpacks to the same bytes', async (_, bytes) => {
    const text = await packPixels(bytes);
    expect(inflateSync(Buffer.from(text, 'base64')).equals(bytes)).toBe(true);
  });

  it('a receipt of white paper packs to a small text', async () => {
    expect((await packPixels(paper(576 * 10000))).length).toBeLessThan(576 * 10000 / 50);
  });
});
