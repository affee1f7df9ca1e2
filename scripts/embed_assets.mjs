// Compresses every file of the page build into one brotli stream each and writes them as a C++ asset
// table keyed by URL path. Usage: node embed_assets.mjs <dist folder> <output .cpp>
import { readdirSync, readFileSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const [dist, out] = process.argv.slice(2);
const files = [];
function walk(dir) {
  for (const name of readdirSync(dir).sort()) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) walk(p);
    else files.push(p);
  }
}
if (dist && existsSync(dist)) walk(dist);

let body = '// Generated from the page build. Do not edit.\n#include "app/assets.hpp"\n\n';
body += 'namespace zavo_crm_lib::generated {\nnamespace {\n';
const entries = [];
files.forEach((file, i) => {
  const raw = readFileSync(file);
  const packed = brotliCompressSync(raw, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
  });
  const key = '/' + relative(dist, file).split(sep).join('/');
  const bytes = Array.from(packed, (b) => b.toString()).join(',');
  body += `const unsigned char a${i}[] = {${bytes}};\n`;
  entries.push(`  {${JSON.stringify(key)}, a${i}, sizeof a${i}, ${raw.length}},`);
});
if (entries.length === 0) body += 'const unsigned char none[] = {0};\n';
body += '}  // namespace\n\n';
body += `const EmbeddedAsset kAssets[] = {\n${entries.join('\n') || '  {"", none, 0, 0},'}\n};\n`;
body += `const std::size_t kAssetCount = ${entries.length};\n`;
body += '}  // namespace zavo_crm_lib::generated\n\n';
body += 'namespace zavo_crm_lib {\nstd::span<const EmbeddedAsset> embedded_assets() {\n';
body += '  return {generated::kAssets, generated::kAssetCount};\n}\n}  // namespace zavo_crm_lib\n';
writeFileSync(out, body);
