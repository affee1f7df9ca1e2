import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { build, type Rollup } from 'vite';
import { describe, expect, it } from 'vitest';
import { shortenIframeWait } from '../plugins/html2canvas_wait';

// The delay of the timer that waits for html2canvas's copy of the page, in the code given.
function iframeWaits(code: string): number[] {
  return [...code.matchAll(/readyState\s*===\s*["'`]complete["'`][^}]*\}\s*\}?\s*,\s*(\d+)\s*\)/g)].map((m) => Number(m[1]));
}

describe('html2canvas iframe wait', () => {
  it('the installed html2canvas waits 50 ms, shortened to 1', () => {
    const file = createRequire(import.meta.url).resolve('html2canvas/dist/html2canvas.esm.js');
    const code = readFileSync(file, 'utf8');
    expect(iframeWaits(code)).toEqual([50]);
    expect(iframeWaits(shortenIframeWait(code))).toEqual([1]);
  });

  it('code without the wait stops the build', () => {
    expect(() => shortenIframeWait('setInterval(check, 50);')).toThrow(/iframe wait/);
  });

  it('the built receipt module keeps no 50 ms wait', async () => {
    const out = (await build({ logLevel: 'silent', build: { write: false } })) as Rollup.RollupOutput;
    const receipt = out.output.find((o) => o.type === 'chunk' && o.name === 'receipt') as Rollup.OutputChunk;
    expect(iframeWaits(receipt.code)).toEqual([1]);
  }, 60_000);
});
