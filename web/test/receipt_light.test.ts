import { describe, expect, it } from 'vitest';
import { lightMediaText } from '../src/receipt_light';

// Media lists as the engine writes them back from a receipt's sheet.
describe('lightMediaText', () => {
  it.each([
    ['(prefers-color-scheme: dark)', '(max-width: 0px)'],
    ['(prefers-color-scheme: light)', '(min-width: 0px)'],
    ['(PREFERS-COLOR-SCHEME: Dark) and (min-width: 10px)', '(max-width: 0px) and (min-width: 10px)'],
    ['not all and (prefers-color-scheme: dark)', 'not all and (max-width: 0px)'],
    ['not (prefers-color-scheme: dark)', 'not (max-width: 0px)'],
    ['(prefers-color-scheme)', '(min-width: 0px)'],
    ['screen, (prefers-color-scheme: dark)', 'screen, (max-width: 0px)'],
    ['print', 'print'],
  ])('%s', (media, expected) => {
    expect(lightMediaText(media)).toBe(expected);
  });
});
