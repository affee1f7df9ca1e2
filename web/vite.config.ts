// Page build: one page document, the page script and style sheet with content-hashed names, the
// receipt module as a chunk of its own (loaded by a dynamic import), and the fonts with their licences
// copied from the @fontsource packages into public/fonts before the build copies public/.
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { html2canvasWait } from './plugins/html2canvas_wait.ts';

const here = dirname(fileURLToPath(import.meta.url));
const modules = join(here, 'node_modules');

// Served path under /fonts/ -> file inside node_modules.
const FONT_FILES: Record<string, string> = {
  'latin.woff2': '@fontsource-variable/manrope/files/manrope-latin-wght-normal.woff2',
  'latin-ext.woff2': '@fontsource-variable/manrope/files/manrope-latin-ext-wght-normal.woff2',
  'cyrillic.woff2': '@fontsource-variable/manrope/files/manrope-cyrillic-wght-normal.woff2',
  'cyrillic-ext.woff2': '@fontsource-variable/manrope/files/manrope-cyrillic-ext-wght-normal.woff2',
  'noto-sans-armenian.woff2': '@fontsource-variable/noto-sans-armenian/files/noto-sans-armenian-armenian-wght-normal.woff2',
  'OFL-License.txt': '@fontsource-variable/manrope/LICENSE',
  'NotoSansArmenian-OFL.txt': '@fontsource-variable/noto-sans-armenian/LICENSE',
};

function copyFonts(): Plugin {
  return {
    name: 'zavo-copy-fonts',
    config() {
      const target = join(here, 'public', 'fonts');
      mkdirSync(target, { recursive: true });
      for (const [name, source] of Object.entries(FONT_FILES)) {
        copyFileSync(join(modules, source), join(target, name));
      }
    },
  };
}

export default defineConfig({
  plugins: [copyFonts(), html2canvasWait()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    sourcemap: false,
    reportCompressedSize: false,
    chunkSizeWarningLimit: 400,
  },
  server: { host: '127.0.0.1', port: 1430, strictPort: true },
  test: {
    include: ['test/**/*.test.ts'],
    environment: 'node',
  },
});
