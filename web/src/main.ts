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

// The Manrope faces that the view's text needs, fetched while the page starts and awaited before its
// first render, so that the first paint has them: text drawn first with a fallback face is drawn
// again when the face arrives. A face that does not come within a second is not waited for.
const FACE_WAIT_MS = 1000;

function loadFace(sample: string): Promise<unknown> {
  const loaded = document.fonts.load('16px Manrope', sample).catch(() => undefined);
  return Promise.race([loaded, new Promise((resolve) => setTimeout(resolve, FACE_WAIT_MS))]);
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
  // only in Russian. Receipts and the receipt host load none of them.
  const faces = [loadFace('A')];
  const config = await invoke<Config>('get_config');
  keepSettings(config);
  if (config.locale === 'ru') faces.push(loadFace('Я'));
  // Awaited before the version is asked: the window shows the view as the version's answer arrives,
  // and the view renders in the same turn.
  await Promise.all(faces);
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
