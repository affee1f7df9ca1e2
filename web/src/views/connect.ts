// The connect/offline view: asks the native side to reach the CRM (which moves the window there) and,
// while the CRM cannot be reached, shows the offline state with the actions that work without it.

import { BRAND_LINE } from '../build_config';
import { byId, setStatus, setTextKeepingEndings, whileBusy } from '../dom';
import { errorText } from '../errors';
import { documentLanguage, escapeHtml, textsFor } from '../i18n';
import { invoke } from '../ipc';
import { currentLocale } from '../page_state';
import type { Texts } from '../texts';
import type { Config } from '../types';
import { CONNECTING_ICON, OFFLINE_ICON } from './icons';

// Delay after the last resize event before the full-screen state is asked again.
export const RESIZE_SETTLE_MS = 300;

export function renderConnectView(config: Config, version: string): void {
  const locale = config.locale;
  const t = textsFor(locale);
  document.documentElement.lang = documentLanguage(locale);
  const app = byId('app');
  if (!app) return;
  app.className = 'offline';
  app.innerHTML = `
    <div class="glow" aria-hidden="true"></div>
    <div id="icon" class="icon-frame">${CONNECTING_ICON}</div>
    <h1 id="connection">${escapeHtml(t.connecting)}</h1>
    <p id="hint" class="hint">${escapeHtml(t.offlineText)}</p>
    <div class="actions large">
      <button type="button" id="retry" class="primary">${escapeHtml(t.retry)}</button>
      <button type="button" id="quit">${escapeHtml(t.quit)}</button>
    </div>
    <div class="actions secondary">
      <button type="button" id="settings">${escapeHtml(t.settings)}</button>
      <button type="button" id="fullscreen">${escapeHtml(t.fullscreen)}</button>
      <button type="button" id="channel">${escapeHtml(t.telegramChannel)}</button>
      <button type="button" id="support">${escapeHtml(t.support)}</button>
    </div>
    <p id="status" class="status" role="status"></p>
    <p class="version">${escapeHtml(BRAND_LINE)} · v${escapeHtml(version)}</p>`;

  askFullscreen(t);
  wireResize(t);
  wireButtons(t);
  const stopped = stoppedCount();
  if (stopped === null) {
    connect(t).catch(() => undefined);
  } else {
    // The native side brought this view after the page's process kept ending: it does not reach for
    // the CRM again until Retry, and says why.
    showOffline(t);
    failureLine(t, `the page's process ended ${stopped} times within a minute`);
  }
}

// The number of page ends the URL's `stopped` value carries, or null when it has none.
function stoppedCount(): number | null {
  const value = new URLSearchParams(window.location.search).get('stopped');
  if (value === null || !/^[0-9]{1,4}$/.test(value)) return null;
  return Number(value);
}

function showFullscreenLabel(t: Texts, on: unknown): void {
  const button = byId('fullscreen');
  if (button) button.textContent = on === true ? t.exitFullscreen : t.fullscreen;
}

function askFullscreen(t: Texts): void {
  invoke<boolean>('is_fullscreen').then(
    (on) => showFullscreenLabel(t, on),
    () => undefined,
  );
}

function wireResize(t: Texts): void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  window.addEventListener('resize', () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      askFullscreen(t);
    }, RESIZE_SETTLE_MS);
  });
}

function showConnecting(t: Texts): void {
  const frame = byId('icon');
  if (frame) {
    frame.innerHTML = CONNECTING_ICON;
    frame.classList.remove('bad');
  }
  const heading = byId('connection');
  if (heading) heading.textContent = t.connecting;
}

function showOffline(t: Texts): void {
  const frame = byId('icon');
  if (frame) {
    frame.innerHTML = OFFLINE_ICON;
    frame.classList.add('bad');
  }
  const heading = byId('connection');
  if (heading) heading.textContent = t.offlineTitle;
  const hint = byId('hint');
  if (hint) setTextKeepingEndings(hint, `${t.offlineHint} ${t.offlineSettings}`);
}

// The connect step: on success the native side navigates this window to the CRM; on failure the view
// shows the offline state and passes the error on.
async function connect(t: Texts): Promise<void> {
  showConnecting(t);
  try {
    await invoke('open_crm');
  } catch (e) {
    showOffline(t);
    throw e;
  }
}

function failureLine(t: Texts, e: unknown): void {
  setStatus(byId('status'), `${t.failure}: ${errorText(e)}`, true);
}

function underButtonRule(t: Texts, id: string, action: () => Promise<unknown>): void {
  const button = byId<HTMLButtonElement>(id);
  button?.addEventListener('click', async () => {
    const outcome = await whileBusy(button, t.wait, action);
    if (outcome.failed) failureLine(t, outcome.error);
  });
}

function wireButtons(t: Texts): void {
  underButtonRule(t, 'retry', () => connect(t));
  underButtonRule(t, 'quit', () => invoke('quit_app'));
  underButtonRule(t, 'settings', async () => invoke('open_settings', { locale: await currentLocale() }));
  underButtonRule(t, 'channel', () => invoke('open_support', { channel: true }));
  underButtonRule(t, 'support', () => invoke('open_support'));
  byId('fullscreen')?.addEventListener('click', () => {
    invoke<boolean>('toggle_fullscreen').then(
      (on) => showFullscreenLabel(t, on),
      (e: unknown) => failureLine(t, e),
    );
  });
}
