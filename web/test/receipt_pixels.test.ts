import { describe, expect, it } from 'vitest';
import { pixelsAsBase64 } from '../src/receipt_pixels';

describe('pixelsAsBase64', () => {
  // Lengths around the padding cases and across the encoder's chunks.
  it.each([0, 1, 2, 3, 4, 0x8000 - 1, 0x8000, 0x8000 * 3 + 2])('%i bytes read back unchanged', (length) => {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 7919 + (i >> 8)) & 0xff);
    const text = pixelsAsBase64(bytes);
    expect(text).toBe(Buffer.from(bytes).toString('base64'));
  });
});
