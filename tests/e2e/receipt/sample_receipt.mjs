// Writes the settings view's sample receipt (English, receipt kind) to the standard output, built from
// the pages' own sources, so a measurement prints exactly what a test print sends.
//   node sample_receipt.mjs [receipt|kitchen] [en|ru|am]
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const web = join(here, '../../../web');
const require = createRequire(join(web, 'package.json'));
const { build } = await import(pathToFileURL(require.resolve('rolldown')).href);

const kind = process.argv[2] || 'receipt';
const locale = process.argv[3] || 'en';
const dir = mkdtempSync(join(tmpdir(), 'zavo-sample-'));
try {
  const entry = join(dir, 'entry.mjs');
  writeFileSync(
    entry,
    `import { sampleReceipt } from ${JSON.stringify(join(web, 'src/views/sample_receipt.ts'))};
     import { textsFor } from ${JSON.stringify(join(web, 'src/i18n.ts'))};
     export default sampleReceipt(${JSON.stringify(kind)}, textsFor(${JSON.stringify(locale)}), ${JSON.stringify(locale)});`,
  );
  const out = await build({
    input: entry,
    write: false,
    platform: 'node',
    transform: { define: { 'import.meta.env': '{}' } },
    output: { format: 'esm' },
  });
  const code = out.output[0].code;
  const module = await import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);
  process.stdout.write(module.default);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
