import { describe, expect, it } from 'vitest';
import { asLightScheme } from '../src/receipt_light';

describe('asLightScheme', () => {
  it.each([
    ['@media (prefers-color-scheme: dark){p{color:#fff}}', '@media (max-width: 0px){p{color:#fff}}'],
    ['@media (prefers-color-scheme:light){p{color:#000}}', '@media (min-width: 0px){p{color:#000}}'],
    ['@media ( PREFERS-COLOR-SCHEME : Dark ) and (min-width: 10px){}', '@media (max-width: 0px) and (min-width: 10px){}'],
    ['@media not all and (prefers-color-scheme: dark){b{}}', '@media not all and (max-width: 0px){b{}}'],
    ['@media (prefers-color-scheme){i{}}', '@media (min-width: 0px){i{}}'],
    ['@media screen, (prefers-color-scheme: dark){u{}}', '@media screen, (max-width: 0px){u{}}'],
    ['p{color:red}', 'p{color:red}'],
  ])('%s', (css, expected) => {
    expect(asLightScheme(css)).toBe(expected);
  });

});
