// The settings view (window `settings`): both printer panels, auto-print with its attempts journal,
// start-up, tray, language, updates and the support links.

import { byId, setStatus, whileBusy } from '../dom';
import { errorText } from '../errors';
import { documentLanguage, escapeHtml, LANGUAGES, textsFor } from '../i18n';
import { invoke, listen } from '../ipc';
import { attemptLine, autoPrintWarning } from '../rules/auto_print';
import { endsInSuccess, showsInstall, updateStatusText } from '../rules/update_status';
import type { Texts } from '../texts';
import type { Attempt, Config, SystemPrinter, UpdateStatus } from '../types';
import { panelMarkup, PrinterPanel, savedPrinter, type PanelHost, type SuccessText } from './printer_panel';

class SettingsView implements PanelHost {
  t: Texts;
  locale: string;
  private config: Config;
  private list: SystemPrinter[] = [];
  private panels: PrinterPanel[] = [];
  private lastUpdate: UpdateStatus | null = null;
  // The failure of an update action on the page status line, which a later success replaces.
  private updateFailureText: string | null = null;

  constructor(
    config: Config,
    private readonly version: string,
  ) {
    this.config = config;
    this.locale = config.locale;
    this.t = textsFor(config.locale);
  }

  settings(): Config {
    return this.config;
  }

  printers(): SystemPrinter[] {
    return this.list;
  }

  panel(role: 'r' | 'k'): PrinterPanel | undefined {
    return this.panels.find((panel) => panel.prefix === role);
  }

  // Refreshes the current-printer lines of the panels now shown.
  private refreshPanels(): void {
    for (const panel of this.panels) panel.refreshLine();
  }

  takePrinters(list: SystemPrinter[]): void {
    this.list = Array.isArray(list) ? list : [];
    for (const panel of this.panels) panel.fillChoice(panel.selection());
  }

  async loadPrinters(): Promise<void> {
    const list = await invoke<SystemPrinter[]>('get_printers');
    this.list = Array.isArray(list) ? list : [];
    for (const panel of this.panels) {
      panel.fillChoice(panel.selection() || savedPrinter(this.config, panel.prefix).printerName);
    }
    if (this.list.length === 0 && this.panels[0]?.mode() === 'system') {
      setStatus(byId('status'), this.t.noPrinters);
    }
  }

  // The whole settings record as the page shows it.
  private record(): Config {
    const [receipt, kitchen] = this.panels.map((p) => p.read());
    const checked = (id: string) => byId<HTMLInputElement>(id)?.checked === true;
    const localeChoice = byId<HTMLSelectElement>('locale');
    return {
      ...this.config,
      ...receipt,
      kitchen: { enabled: checked('kenabled'), ...kitchen },
      autoPrint: checked('autoPrint'),
      autoPrintReceipt: checked('autoPrintReceipt'),
      autostart: checked('autostart'),
      closeToTray: checked('tray'),
      locale: localeChoice ? localeChoice.value : this.config.locale,
    };
  }

  // Every successful save changes the settings in force, on which the auto-print warning is judged,
  // so the warning follows each save, whichever control caused it (also the auto-print offer).
  async save(): Promise<Config> {
    const saved = await invoke<Config>('set_config', { config: this.record() });
    this.config = saved;
    this.showWarning();
    return saved;
  }

  // The outcome goes to the status line of the view shown when the action ends, in its language.
  button(id: string, statusId: string, success: SuccessText | null, action: () => Promise<unknown>): void {
    const button = byId<HTMLButtonElement>(id);
    button?.addEventListener('click', async () => {
      const outcome = await whileBusy(button, this.t.wait, action);
      if (outcome.failed) this.failure(statusId, outcome.error);
      else if (success !== null) setStatus(byId(statusId), this.t[success]);
    });
  }

  checkAutoPrint(): void {
    for (const id of ['autoPrint', 'autoPrintReceipt']) {
      const box = byId<HTMLInputElement>(id);
      if (box) box.checked = true;
    }
  }

  private failure(statusId: string, e: unknown): void {
    setStatus(byId(statusId), `${this.t.failure}: ${errorText(e)}`, true);
  }

  private markup(): string {
    const t = this.t;
    const c = this.config;
    const e = escapeHtml;
    const check = (id: string, text: string, on: boolean) =>
      `<label class="check"><input type="checkbox" id="${id}"${on ? ' checked' : ''}><span>${e(text)}</span></label>`;
    const languages = LANGUAGES.map(
      ([code, name]) => `<option value="${code}"${code === c.locale ? ' selected' : ''}>${e(name)}</option>`,
    ).join('');
    const section = (p: 'r' | 'k') => `
      <div class="actions">
        <button type="button" id="${p}save" class="primary">${e(t.save)}</button>
        <button type="button" id="${p}print">${e(t.testPrint)}</button>
      </div>
      <p id="${p}status" class="status" role="status"></p>
      <div id="${p}offer" class="offer" hidden></div>`;
    return `
      <header class="header">
        <img src="/brand.svg" width="130" alt="ZAVO">
        <div>
          <h1>${e(t.settings)}</h1>
          <p>${e(t.subtitle)}</p>
        </div>
      </header>
      <section>
        <h2>${e(t.printer)}</h2>
        <p>${e(t.printerText)}</p>
        ${panelMarkup('r', t, c)}
        ${section('r')}
      </section>
      <section>
        <h2>${e(t.kitchen)}</h2>
        ${check('kenabled', t.kitchenSeparate, c.kitchen?.enabled === true)}
        <p id="ksame">${e(t.kitchenSame)}</p>
        <div id="kfields">
          ${panelMarkup('k', t, c.kitchen)}
          ${section('k')}
        </div>
      </section>
      <section>
        <h2>${e(t.autoTitle)}</h2>
        ${check('autoPrint', t.autoPrint, c.autoPrint === true)}
        ${check('autoPrintReceipt', t.autoReceipt, c.autoPrintReceipt === true)}
        <p>${e(t.autoHint)} ${e(t.autoReceiptHint)}</p>
        <p id="autoWarn" class="status error" hidden>${e(t.noPrinterWarn)}</p>
        <h3>${e(t.attemptsTitle)}</h3>
        <ul id="attempts" class="attempts"></ul>
        <div class="actions">
          <button type="button" id="attemptsRefresh">${e(t.attemptsRefresh)}</button>
        </div>
      </section>
      <section>
        <h2>${e(t.app)}</h2>
        ${check('autostart', t.autostart, c.autostart === true)}
        ${check('tray', t.tray, c.closeToTray === true)}
        <label>${e(t.language)}<select id="locale">${languages}</select></label>
      </section>
      <section>
        <h2>${e(t.updates)}</h2>
        <p>${e(t.autoUpdate)}</p>
        <p>${e(t.version)} ${e(this.version)}</p>
        <p id="updateStatus" class="status" aria-live="polite"></p>
        <div class="actions">
          <button type="button" id="update">${e(t.check)}</button>
          <button type="button" id="install" class="primary" hidden>${e(t.install)}</button>
        </div>
      </section>
      <p id="status" class="status" role="status"></p>
      <footer>
        <button type="button" id="channel">${e(t.telegramChannel)}</button>
        <button type="button" id="support">${e(t.support)}</button>
      </footer>
      <dialog id="confirm">
        <p>${e(t.confirm)}</p>
        <div class="actions">
          <button type="button" id="cancel">${e(t.cancel)}</button>
          <button type="button" id="confirmInstall" class="primary">${e(t.install)}</button>
        </div>
      </dialog>`;
  }

  render(): void {
    this.locale = this.config.locale;
    this.t = textsFor(this.locale);
    document.documentElement.lang = documentLanguage(this.locale);
    const app = byId('app');
    if (!app) return;
    app.className = 'settings';
    app.innerHTML = this.markup();

    this.panels = [new PrinterPanel(this, 'r', 'receipt'), new PrinterPanel(this, 'k', 'kitchen')];
    for (const panel of this.panels) panel.wire();

    this.wireKitchenSwitch();
    this.wireSaveButtons();
    this.wireCheckboxes();
    this.wireLanguage();
    this.wireUpdates();
    this.button('channel', 'status', null, () => invoke('open_support', { channel: true }));
    this.button('support', 'status', null, () => invoke('open_support'));
    byId('attemptsRefresh')?.addEventListener('click', () => {
      this.showWarning();
      void this.loadAttempts();
    });

    this.showWarning();
    void this.loadAttempts();
    // The list may arrive after another render: it then refreshes the panels of that render.
    this.loadPrinters().then(
      () => this.refreshPanels(),
      () => setStatus(byId('status'), this.t.noPrinters),
    );
    this.showUpdate();
  }

  private wireKitchenSwitch(): void {
    const box = byId<HTMLInputElement>('kenabled');
    const apply = () => {
      const on = box?.checked === true;
      const fields = byId('kfields');
      const same = byId('ksame');
      if (fields) fields.hidden = !on;
      if (same) same.hidden = on;
    };
    box?.addEventListener('change', apply);
    apply();
  }

  private wireSaveButtons(): void {
    for (const p of ['r', 'k']) {
      this.button(`${p}save`, `${p}status`, 'saved', async () => {
        await this.save();
        this.refreshPanels();
      });
    }
  }

  private wireCheckboxes(): void {
    for (const id of ['autostart', 'tray', 'autoPrint', 'autoPrintReceipt']) {
      byId<HTMLInputElement>(id)?.addEventListener('change', async () => {
        try {
          await this.save();
          setStatus(byId('status'), this.t.saved);
        } catch (e) {
          this.failure('status', e);
        }
      });
    }
  }

  private wireLanguage(): void {
    byId<HTMLSelectElement>('locale')?.addEventListener('change', async () => {
      try {
        await this.save();
      } catch (e) {
        setStatus(byId('status'), errorText(e), true);
        return;
      }
      this.render();
    });
  }

  private wireUpdates(): void {
    this.updateButton('update', async () => {
      try {
        await invoke('check_update');
      } catch (e) {
        if (errorText(e).includes('not configured')) {
          // A state like the events': a later render (a language change) shows it, not an older one.
          this.showUpdate({ state: 'unsigned', version: null, percent: null });
          return;
        }
        throw e;
      }
    });
    const dialog = byId<HTMLDialogElement>('confirm');
    byId('install')?.addEventListener('click', () => {
      if (dialog && typeof dialog.showModal === 'function') {
        dialog.showModal();
        return;
      }
      if (window.confirm(this.t.confirm)) {
        invoke('install_update').catch((e: unknown) => this.updateFailure(e));
      }
    });
    byId('cancel')?.addEventListener('click', () => dialog?.close());
    this.updateButton('confirmInstall', () => invoke('install_update'));
  }

  // The button rule for the update actions: their failure line goes to the page status line and is
  // cleared by a later update state that ends well.
  private updateButton(id: string, action: () => Promise<unknown>): void {
    const button = byId<HTMLButtonElement>(id);
    button?.addEventListener('click', async () => {
      const outcome = await whileBusy(button, this.t.wait, action);
      if (outcome.failed) this.updateFailure(outcome.error);
    });
  }

  private updateFailure(e: unknown): void {
    this.failure('status', e);
    this.updateFailureText = byId('status')?.textContent ?? null;
  }

  showWarning(): void {
    const warn = byId('autoWarn');
    if (warn) warn.hidden = !autoPrintWarning(this.config);
  }

  async loadAttempts(): Promise<void> {
    let attempts: Attempt[] = [];
    try {
      const reply = await invoke<Attempt[]>('auto_print_attempts');
      if (Array.isArray(reply)) attempts = reply;
    } catch {
      // A failed load shows the empty list.
    }
    const list = byId('attempts');
    if (!list) return;
    if (attempts.length === 0) {
      list.innerHTML = `<li class="empty">${escapeHtml(this.t.attemptsEmpty)}</li>`;
      return;
    }
    list.innerHTML = attempts
      .map((attempt) => {
        const line = attemptLine(attempt, this.t, this.locale);
        return (
          `<li${line.bad ? ' class="bad"' : ''}><time>${escapeHtml(line.time)}</time> ` +
          `<strong>${escapeHtml(line.label)}</strong> ${escapeHtml(line.text)}</li>`
        );
      })
      .join('');
  }

  // Shows the last update status received (after every render, too): the newest state replaces any
  // older one, and a state that ends well clears an update failure left on the page status line.
  showUpdate(status: UpdateStatus | null = this.lastUpdate): void {
    this.lastUpdate = status;
    const install = byId('install');
    if (install) install.hidden = !showsInstall(status);
    if (status) setStatus(byId('updateStatus'), updateStatusText(status, this.t));
    const line = byId('status');
    if (this.updateFailureText !== null && endsInSuccess(status)) {
      // Only the update's own failure goes: a later text of another action stays.
      if (line && line.textContent === this.updateFailureText) setStatus(line, '');
      this.updateFailureText = null;
    }
  }
}

export async function startSettingsView(config: Config, version: string): Promise<void> {
  const view = new SettingsView(config, version);
  view.render();
  await listen<UpdateStatus>('update-status', (status) => view.showUpdate(status ?? null));
}
