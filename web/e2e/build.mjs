// Builds the pages for the browser tests into test-results/e2e-dist, with the build-time values the
// tests expect whatever the environment says, so the tests never touch web/dist (which the program
// embeds).
import { build } from 'vite';
import { API_ORIGIN, CRM_ORIGIN, E2E_DIST } from './harness.mjs';

process.env.VITE_ZAVO_CRM_ORIGIN = CRM_ORIGIN;
process.env.VITE_ZAVO_API_ORIGIN = API_ORIGIN;
process.env.VITE_ZAVO_BRAND_LINE = 'ZAVO.EXAMPLE';
await build({ logLevel: 'warn', build: { outDir: E2E_DIST, emptyOutDir: true } });
