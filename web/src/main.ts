// Page start: one page script serves the three local views and the receipt host. The query key
// `view` chooses: "receipt" renders a receipt, "receipt-host" keeps the receipt host (a hidden page
// that renders for the receipt windows and calls no command), "settings" the settings view,
// anything else the connect/offline view.

import './style.css';
import { errorText } from './errors';
import { invoke } from './ipc';
import { installKeyHandler } from './keys';
import { currentView, keepSettings } from './page_state';
import { runReceiptView } from './receipt_boot';
import { runReceiptHost } from './receipt_host';
import type { Config } from './types';
import { renderConnectView } from './views/connect';
import { startSettingsView } from './views/settings';

// A face that the view's text needs at its first paint, fetched while the page starts rather than
// after the first layout has found the text that uses it.
function preloadFont(file: string): void {
  const link = document.createElement('link');
  link.rel = 'preload';
  link.as = 'font';
  link.type = 'font/woff2';
  link.crossOrigin = 'anonymous';
  link.href = `/fonts/${file}`;
  document.head.append(link);
}

async function start(): Promise<void> {
  const view = currentView();
  if (view === 'receipt') {
    await runReceiptView();
    return;
  }
  if (view === 'receipt-host') {
    runReceiptHost();
    return;
  }
  // The settings and connect views: Latin in every language (the version line, the host), Cyrillic
  // only in Russian.
  preloadFont('latin.woff2');
  const config = await invoke<Config>('get_config');
  keepSettings(config);
  if (config.locale === 'ru') preloadFont('cyrillic.woff2');
  const version = String(await invoke<string>('get_app_version'));
  if (view === 'settings') {
    await startSettingsView(config, version);
  } else {
    renderConnectView(config, version);
  }
}

installKeyHandler();
start().catch((e: unknown) => {
  const app = document.getElementById('app');
  if (app) {
    app.className = '';
    app.textContent = `ZAVO CRM: ${errorText(e)}`;
  }
});
