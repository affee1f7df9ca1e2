import { describe, expect, it } from 'vitest';
import { ARMENIAN_FONT_URL, downsample, SCALE, sideMargin } from '../src/receipt';

// RGBA bytes of a canvas from rows of grey values.
function canvas(rows: number[][]): Uint8Array {
  const out: number[] = [];
  for (const row of rows) for (const v of row) out.push(v, v, v, 255);
  return Uint8Array.from(out);
}

describe('downsample', () => {
  it.each([
    ['white block', [[255, 255], [255, 255]], 255],
    ['black block', [[0, 0], [0, 0]], 0],
    // 127.5 rounds up.
    ['two white, two black', [[255, 0], [0, 255]], 128],
    ['one white of four', [[255, 0], [0, 0]], 64],
    ['three white of four', [[255, 255], [0, 255]], 191],
  ])('%s', (_, rows, grey) => {
    const { height, pixels } = downsample(canvas(rows), 2, 2, 1, 2);
    expect(height).toBe(1);
    expect(Array.from(pixels)).toEqual([grey]);
  });

  it('weights red, green and blue as luma and ignores alpha', () => {
    const rgba = Uint8Array.from([255, 0, 0, 0, 0, 255, 0, 10, 0, 0, 255, 128, 255, 255, 255, 255]);
    // (76.245 + 149.685 + 29.07 + 255) / 4 = 127.5 -> 128
    expect(Array.from(downsample(rgba, 2, 2, 1, 2).pixels)).toEqual([128]);
    expect(Array.from(downsample(Uint8Array.from([255, 0, 0, 0]), 1, 1, 1, 1).pixels)).toEqual([76]);
  });

  it('a canvas of 768 x 3 at width 384 gives one row; the odd last row is dropped', () => {
    const rows = [Array(768).fill(0), Array(768).fill(0), Array(768).fill(255)];
    const { height, pixels } = downsample(canvas(rows), 768, 3, 384);
    expect(height).toBe(1);
    expect(pixels.length).toBe(384);
    expect(pixels.every((v) => v === 0)).toBe(true);
  });

  it('keeps columns and rows in place', () => {
    // 4 x 4 canvas -> 2 x 2: top-left black, top-right white, bottom-left white, bottom-right black.
    const rows = [
      [0, 0, 255, 255],
      [0, 0, 255, 255],
      [255, 255, 0, 0],
      [255, 255, 0, 0],
    ];
    const { height, pixels } = downsample(canvas(rows), 4, 4, 2, 2);
    expect(height).toBe(2);
    expect(Array.from(pixels)).toEqual([0, 255, 255, 0]);
  });
});

describe('receipt constants', () => {
  it.each([
    [576, 35],
    [800, 35],
    [384, 12],
    [575, 12],
  ])('side margin at %i dots is %i', (width, margin) => {
    expect(sideMargin(width)).toBe(margin);
  });

  it('scale and font URL', () => {
    expect(SCALE).toBe(2);
    expect(ARMENIAN_FONT_URL).toBe('/fonts/noto-sans-armenian.woff2');
  });
});
