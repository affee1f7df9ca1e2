// The printer setup panel of one role (receipt "r" on the settings root, kitchen "k" on `kitchen`):
// find printers, choose and check the connection, save and print a test receipt, then the auto-print
// offer. Element ids carry the role prefix.

import { byId, setStatus } from '../dom';
import { escapeHtml, fill } from '../i18n';
import { invoke } from '../ipc';
import {
  choiceEntries,
  currentLine,
  entryClass,
  groupEntries,
  initialInputs,
  isPanelPrinter,
  looksLikeReceiptPrinter,
  networkEntries,
  optionText,
  printerKey,
  readPanel,
  scanPrefix,
  scanSummary,
  sortEntries,
  systemCardTitle,
  systemEntry,
  type Entry,
  type PanelInputs,
  type PanelMode,
} from '../rules/printers';
import type { Texts } from '../texts';
import type { Config, PrinterFields, ReceiptKind, ScanResult, SystemPrinter } from '../types';
import { USB_PLUG_ICON, WIFI_ICON } from './icons';
import { sampleReceipt } from './sample_receipt';

export const OFFER_LATER_PREFIX = 'zavo-autoprint-offer-later:';

// Texts that the button rule shows on success, named by their key so that they are read in the
// language of the view shown when the action ends.
export type SuccessText = 'success' | 'saved' | 'offerDone';

// What a panel needs from the settings view around it. A language change renders the view again with
// new panels; work that a replaced panel started hands its result to the panel of its role now shown.
export interface PanelHost {
  readonly t: Texts;
  readonly locale: string;
  // The panel of the role in the view now shown.
  panel(role: 'r' | 'k'): PrinterPanel | undefined;
  settings(): Config;
  printers(): SystemPrinter[];
  // Makes `list` the page's printer list and fills both panels' choices, each keeping its selection.
  takePrinters(list: SystemPrinter[]): void;
  // Loads the page's printer list (render and refresh).
  loadPrinters(): Promise<void>;
  // Saves the whole settings record read from the page; the reply becomes the settings in force.
  save(): Promise<Config>;
  // Runs an action under the view's button rule.
  button(id: string, statusId: string, success: SuccessText | null, action: () => Promise<unknown>): void;
  // Checks the view's two auto-print boxes.
  checkAutoPrint(): void;
}

export function savedPrinter(config: Config, role: 'r' | 'k'): PrinterFields {
  return role === 'k' ? config.kitchen : config;
}

function readOfferLater(key: string): boolean {
  try {
    return window.localStorage.getItem(OFFER_LATER_PREFIX + key) === '1';
  } catch {
    return false;
  }
}

function writeOfferLater(key: string): void {
  try {
    window.localStorage.setItem(OFFER_LATER_PREFIX + key, '1');
  } catch {
    // A storage failure only means the offer may come back.
  }
}

export function panelMarkup(p: string, t: Texts, saved: PrinterFields): string {
  const init = initialInputs(saved);
  const usbTitle = systemCardTitle(navigator.userAgent, t);
  const widthOptions = [80, 58]
    .map((w) => `<option value="${w}"${String(w) === init.width ? ' selected' : ''}>${w} mm</option>`)
    .join('');
  const copyOptions = [1, 2, 3]
    .map((c) => `<option value="${c}"${String(c) === init.copies ? ' selected' : ''}>${c}</option>`)
    .join('');
  return `
    <div class="panel">
      <h3 class="step">${escapeHtml(t.step1)}</h3>
      <p>${escapeHtml(t.findHint)}</p>
      <div class="row">
        <label>${escapeHtml(t.subnet)}<input id="${p}subnet" type="text" inputmode="decimal" autocomplete="off"></label>
        <button type="button" id="${p}scan" class="primary">${escapeHtml(t.findPrinters)}</button>
      </div>
      <div id="${p}found" class="found" role="group" aria-label="${escapeHtml(t.foundCount)}"></div>
      <p id="${p}scanStatus" class="status" role="status"></p>
      <h3 class="step">${escapeHtml(t.step2)}</h3>
      <input type="hidden" id="${p}mode" value="${init.mode}">
      <div class="modes" role="radiogroup" aria-label="${escapeHtml(t.mode)}">
        <button type="button" id="${p}modeNetwork" class="mode-card" role="radio" data-mode="network">
          ${WIFI_ICON}<span class="mode-title">${escapeHtml(t.cardNetwork)}</span>
          <span class="mode-text">${escapeHtml(t.cardNetworkText)}</span>
        </button>
        <button type="button" id="${p}modeSystem" class="mode-card" role="radio" data-mode="system">
          ${USB_PLUG_ICON}<span class="mode-title">${escapeHtml(usbTitle)}</span>
          <span class="mode-text">${escapeHtml(t.cardUsbText)}</span>
        </button>
      </div>
      <div class="row">
        <label>${escapeHtml(t.width)}<select id="${p}width">${widthOptions}</select></label>
        <label>${escapeHtml(t.copies)}<select id="${p}copies">${copyOptions}</select></label>
      </div>
      <div id="${p}network">
        <div class="row">
          <label>${escapeHtml(t.host)}<input id="${p}host" type="text" autocomplete="off" value="${escapeHtml(init.host)}"></label>
          <label>${escapeHtml(t.port)}<input id="${p}port" type="number" min="1" max="65535" value="${escapeHtml(init.port)}"></label>
        </div>
        <button type="button" id="${p}test">${escapeHtml(t.test)}</button>
        <p id="${p}testStatus" class="status" role="status"></p>
      </div>
      <div id="${p}system">
        <label>${escapeHtml(t.choose)}<select id="${p}printers"></select></label>
        <label class="check"><input type="checkbox" id="${p}raw"${init.raw ? ' checked' : ''}><span>${escapeHtml(t.raw)}</span></label>
        <p>${escapeHtml(t.systemHint)}</p>
        <div class="actions"><button type="button" id="${p}refresh">${escapeHtml(t.refresh)}</button></div>
      </div>
      <h3 class="step">${escapeHtml(t.step3)}</h3>
      <p id="${p}current" class="current"></p>
    </div>`;
}

export class PrinterPanel {
  constructor(
    private readonly host: PanelHost,
    readonly prefix: 'r' | 'k',
    readonly kind: ReceiptKind,
  ) {}

  private get t(): Texts {
    return this.host.t;
  }

  // This panel while its view is shown; after a new render, the panel of the same role that replaced it.
  private live(): PrinterPanel | undefined {
    return this.host.panel(this.prefix);
  }

  private el<T extends HTMLElement = HTMLElement>(id: string): T | null {
    return byId<T>(this.prefix + id);
  }

  private value(id: string): string {
    return this.el<HTMLInputElement | HTMLSelectElement>(id)?.value ?? '';
  }

  saved(): PrinterFields {
    return savedPrinter(this.host.settings(), this.prefix);
  }

  mode(): PanelMode {
    return this.value('mode') === 'system' ? 'system' : 'network';
  }

  inputs(): PanelInputs {
    return {
      mode: this.mode(),
      host: this.value('host'),
      port: this.value('port'),
      width: this.value('width'),
      copies: this.value('copies'),
      printer: this.value('printers'),
      raw: this.el<HTMLInputElement>('raw')?.checked === true,
    };
  }

  // The six printer fields of a save.
  read(): PrinterFields {
    return readPanel(this.inputs(), this.saved());
  }

  // Wires the panel that `panelMarkup` put into the page.
  wire(): void {
    this.fillChoice(this.saved().printerName);
    this.applyMode(this.mode());

    for (const id of ['host', 'port', 'width', 'copies', 'printers', 'raw']) {
      this.el(id)?.addEventListener('input', () => this.refreshLine());
      this.el(id)?.addEventListener('change', () => this.refreshLine());
    }
    this.el<HTMLSelectElement>('printers')?.addEventListener('change', () => {
      if (looksLikeReceiptPrinter(this.value('printers'))) this.switchRawOn();
      this.refreshLine();
    });
    for (const card of [this.el('modeNetwork'), this.el('modeSystem')]) {
      card?.addEventListener('click', () => this.applyMode(card.dataset.mode === 'system' ? 'system' : 'network'));
      card?.addEventListener('keydown', (event) => this.modeKey(event));
    }

    const p = this.prefix;
    this.host.button(`${p}scan`, `${p}scanStatus`, null, () => this.findPrinters());
    this.host.button(`${p}test`, `${p}testStatus`, 'success', () => {
      const fields = this.read();
      return invoke('test_printer', { host: fields.printerHost, port: fields.printerPort });
    });
    this.host.button(`${p}refresh`, `${p}status`, null, async () => {
      await this.host.loadPrinters();
      this.live()?.refreshLine();
    });
    this.host.button(`${p}print`, `${p}status`, 'success', () => this.testPrint());
    this.refreshLine();
  }

  private modeKey(event: KeyboardEvent): void {
    const keys: Record<string, PanelMode> = {
      ArrowLeft: 'network',
      ArrowUp: 'network',
      ArrowRight: 'system',
      ArrowDown: 'system',
    };
    const mode = keys[event.key];
    if (!mode) return;
    event.preventDefault();
    this.applyMode(mode);
    this.el(mode === 'system' ? 'modeSystem' : 'modeNetwork')?.focus();
  }

  private switchRawOn(): void {
    const raw = this.el<HTMLInputElement>('raw');
    if (raw) raw.checked = true;
  }

  // Shows only the block of `mode`, marks its card checked and refreshes the line.
  applyMode(mode: PanelMode): void {
    const hidden = this.el<HTMLInputElement>('mode');
    if (hidden) hidden.value = mode;
    const network = this.el('network');
    const system = this.el('system');
    if (network) network.hidden = mode !== 'network';
    if (system) system.hidden = mode !== 'system';
    for (const [id, cardMode] of [
      ['modeNetwork', 'network'],
      ['modeSystem', 'system'],
    ] as const) {
      const card = this.el(id);
      if (!card) continue;
      card.setAttribute('aria-checked', String(mode === cardMode));
      card.tabIndex = mode === cardMode ? 0 : -1;
    }
    this.refreshLine();
  }

  // Fills the printer choice from the page's list and selects `wanted`.
  fillChoice(wanted: string): void {
    const select = this.el<HTMLSelectElement>('printers');
    if (!select) return;
    const options = [`<option value="">${escapeHtml(this.t.choose)}</option>`];
    for (const entry of choiceEntries(this.host.printers(), wanted)) {
      options.push(`<option value="${escapeHtml(entry.name)}">${escapeHtml(optionText(entry, this.t))}</option>`);
    }
    select.innerHTML = options.join('');
    select.value = wanted;
  }

  // The current selection of the choice ("" while `choose` is selected).
  selection(): string {
    return this.value('printers');
  }

  refreshLine(): void {
    const fields = this.read();
    const line = this.el('current');
    if (line) line.textContent = currentLine(fields, this.saved(), this.t);
    const found = this.el('found');
    if (!found) return;
    for (const button of Array.from(found.querySelectorAll<HTMLButtonElement>('button.printer'))) {
      const entry = this.entryOf(button);
      const chosen = entry !== null && isPanelPrinter(entry, fields);
      button.classList.toggle('chosen', chosen);
      if (chosen) button.setAttribute('aria-current', 'true');
      else button.removeAttribute('aria-current');
    }
  }

  private entries = new Map<HTMLButtonElement, Entry>();

  private entryOf(button: HTMLButtonElement): Entry | null {
    return this.entries.get(button) ?? null;
  }

  private choose(entry: Entry): void {
    if (entry.kind === 'network') {
      const host = this.el<HTMLInputElement>('host');
      const port = this.el<HTMLInputElement>('port');
      if (host) host.value = entry.host;
      if (port) port.value = String(entry.port);
      this.applyMode('network');
      return;
    }
    this.fillChoice(entry.name);
    if (looksLikeReceiptPrinter(entry.name) || entryClass(entry) === 'receipt') this.switchRawOn();
    this.applyMode('system');
  }

  private async findPrinters(): Promise<void> {
    setStatus(this.el('scanStatus'), this.t.searching);
    const prefix = scanPrefix(this.value('subnet'), this.value('host'));
    const [scan, list] = await Promise.allSettled([
      invoke<ScanResult>('scan_printers', { prefix }),
      invoke<SystemPrinter[]>('get_printers'),
    ]);
    if (list.status === 'fulfilled') this.host.takePrinters(list.value);
    this.live()?.showFound(scan, list);
  }

  // The outcome of a scan and a printer list: the found list, the marks and the scan's status line.
  private showFound(scan: PromiseSettledResult<ScanResult>, list: PromiseSettledResult<SystemPrinter[]>): void {
    const { t } = this;
    const entries: Entry[] = [];
    if (scan.status === 'fulfilled') entries.push(...networkEntries(scan.value));
    if (list.status === 'fulfilled') entries.push(...list.value.map(systemEntry));
    const sorted = sortEntries(entries);
    this.renderFound(sorted);
    this.refreshLine();

    const summary = scanSummary(scan, t);
    if (sorted.length > 0) setStatus(this.el('scanStatus'), `${t.foundCount}: ${sorted.length}.${summary}`);
    else setStatus(this.el('scanStatus'), `${t.nothingFound}${summary}`, true);
  }

  private entryButton(entry: Entry): HTMLButtonElement {
    const { t } = this;
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'printer';
    const receipt = entryClass(entry) === 'receipt';
    if (receipt) button.classList.add('recommended');
    const badges: string[] = [];
    if (entry.lastOk) badges.push(`<span class="badge last">${escapeHtml(t.lastUsed)}</span>`);
    if (receipt) badges.push(`<span class="badge">${escapeHtml(t.recommended)}</span>`);
    const title = entry.kind === 'network' ? `${entry.host}:${entry.port}` : entry.name;
    const tags =
      entry.kind === 'network'
        ? `${t.tagNetwork} · ESC/POS`
        : entry.isDefault
          ? `${t.tagSystem} · ${t.defaultMark}`
          : t.tagSystem;
    button.innerHTML =
      (badges.length > 0 ? `<span class="badges">${badges.join('')}</span>` : '') +
      `<strong>${escapeHtml(title)}</strong><span class="tags">${escapeHtml(tags)}</span>`;
    button.addEventListener('click', () => this.choose(entry));
    this.entries.set(button, entry);
    return button;
  }

  private groupTitle(text: string): HTMLElement {
    const title = document.createElement('div');
    title.className = 'group-title';
    title.textContent = text;
    return title;
  }

  private renderFound(entries: Entry[]): void {
    const found = this.el('found');
    if (!found) return;
    const { t } = this;
    this.entries = new Map();
    const groups = groupEntries(entries);
    const content: HTMLElement[] = [];
    if (groups.recommended.length > 0) {
      content.push(this.groupTitle(t.recommendedGroup), ...groups.recommended.map((e) => this.entryButton(e)));
    }
    if (groups.other.length > 0) {
      content.push(this.groupTitle(t.otherPrinters), ...groups.other.map((e) => this.entryButton(e)));
    }
    if (groups.virtual.length > 0) {
      const group = document.createElement('div');
      group.className = 'group';
      group.id = `${this.prefix}virtual`;
      group.hidden = true;
      group.append(...groups.virtual.map((e) => this.entryButton(e)));
      const toggle = document.createElement('button');
      toggle.type = 'button';
      toggle.className = 'show-all';
      toggle.textContent = fill(t.showAll, { n: groups.virtual.length });
      toggle.setAttribute('aria-expanded', 'false');
      toggle.setAttribute('aria-controls', group.id);
      toggle.addEventListener('click', () => {
        group.hidden = !group.hidden;
        toggle.setAttribute('aria-expanded', String(!group.hidden));
      });
      content.push(toggle, group);
    }
    found.replaceChildren(...content);
  }

  private async testPrint(): Promise<void> {
    await this.host.save();
    this.live()?.refreshLine();
    await invoke('print_receipt', {
      html: sampleReceipt(this.kind, this.t, this.host.locale),
      options: { kind: this.kind },
    });
    this.live()?.offer();
  }

  // After a successful test print: offer to switch auto-print on for the panel's saved printer.
  offer(): void {
    const box = this.el('offer');
    if (!box) return;
    const config = this.host.settings();
    const printer = this.saved();
    const key = printerKey(printer);
    if ((config.autoPrint && config.autoPrintReceipt) || readOfferLater(key)) {
      box.hidden = true;
      return;
    }
    const { t } = this;
    const p = this.prefix;
    const name = printer.printerHost ? `${printer.printerHost}:${printer.printerPort}` : printer.printerName;
    box.innerHTML = `
      <h3>${escapeHtml(t.offerTitle)}</h3>
      <p>${escapeHtml(fill(t.offerText, { printer: name, copies: printer.copies || 1 }))}</p>
      <div class="actions">
        <button type="button" id="${p}offerOn" class="primary">${escapeHtml(t.offerOn)}</button>
        <button type="button" id="${p}offerLater">${escapeHtml(t.offerLater)}</button>
      </div>`;
    box.hidden = false;
    this.host.button(`${p}offerOn`, `${p}status`, 'offerDone', async () => {
      this.host.checkAutoPrint();
      await this.host.save();
      box.hidden = true;
    });
    byId(`${p}offerLater`)?.addEventListener('click', () => {
      writeOfferLater(key);
      box.hidden = true;
    });
  }
}
