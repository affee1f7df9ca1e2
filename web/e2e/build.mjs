// Builds the pages for the browser tests into test-results/e2e-dist with the default build-time
// values, so the tests never touch web/dist (which the program embeds).
import { build } from 'vite';
import { E2E_DIST } from './harness.mjs';

await build({ logLevel: 'warn', build: { outDir: E2E_DIST, emptyOutDir: true } });
