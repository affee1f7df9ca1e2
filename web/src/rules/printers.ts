// Rules of the printer setup panel that need no page: the receipt-printer name pattern, the entries of
// the found list with their class, order and groups, the option tags, the scan prefix, reading a panel
// into the six printer fields, and the current-printer description.

import { errorText } from '../errors';
import type { Texts } from '../texts';
import type { PrinterClass, PrinterFields, ScanResult, SystemPrinter } from '../types';

// Names that look like a receipt printer, letter case ignored, anywhere in the name.
const RECEIPT_NAME =
  /pos|receipt|thermal|80\s?mm|58\s?mm|xp-|xprinter|tm-t|tm-m|rongta|rp\d|bixolon|srp-|tsp\d|star |citizen|gprinter|sunmi|hprt|термо|чек/iu;

export function looksLikeReceiptPrinter(name: string): boolean {
  return RECEIPT_NAME.test(name);
}

// The title of the system printer card names the platform the program runs on, as the user agent says.
export function systemCardTitle(userAgent: string, t: Texts): string {
  if (userAgent.includes('Windows')) return t.cardUsbWindows;
  if (userAgent.includes('Linux') || userAgent.includes('X11')) return t.cardUsbLinux;
  return t.cardUsbMac;
}

export interface NetworkEntry {
  kind: 'network';
  host: string;
  port: number;
  lastOk: boolean;
}

export interface SystemEntry {
  kind: 'system';
  name: string;
  isDefault: boolean;
  // Absent for the placeholder of a saved printer that the system list lacks.
  printerClass?: PrinterClass;
  lastOk: boolean;
}

export type Entry = NetworkEntry | SystemEntry;

export function systemEntry(printer: SystemPrinter): SystemEntry {
  return {
    kind: 'system',
    name: printer.name,
    isDefault: printer.isDefault === true,
    printerClass: printer.class,
    lastOk: printer.lastOk === true,
  };
}

// Network entries of a scan result; the one that printed last is marked.
export function networkEntries(scan: ScanResult): NetworkEntry[] {
  return (scan.hosts ?? []).map((h) => ({
    kind: 'network',
    host: h.host,
    port: h.port,
    lastOk: scan.lastNetwork != null && `${h.host}:${h.port}` === scan.lastNetwork,
  }));
}

// The page-side class: a network host counts as a receipt printer; a system printer has its own class;
// an entry without a class is judged by its name.
export function entryClass(entry: Entry): PrinterClass {
  if (entry.kind === 'network') return 'receipt';
  if (entry.printerClass) return entry.printerClass;
  return looksLikeReceiptPrinter(entry.name) ? 'receipt' : 'other';
}

const CLASS_RANK: Record<PrinterClass, number> = { receipt: 0, other: 1, virtual: 2 };

// Printed last first, then receipt, other and virtual printers; equal entries keep their order.
export function sortEntries<T extends Entry>(entries: readonly T[]): T[] {
  const key = (e: Entry) => (e.lastOk ? 0 : 10) + (CLASS_RANK[entryClass(e)] ?? 1);
  return entries
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => key(a.entry) - key(b.entry) || a.index - b.index)
    .map((x) => x.entry);
}

export interface EntryGroups {
  recommended: Entry[];
  other: Entry[];
  virtual: Entry[];
}

export function groupEntries(entries: readonly Entry[]): EntryGroups {
  const groups: EntryGroups = { recommended: [], other: [], virtual: [] };
  for (const entry of entries) {
    const cls = entryClass(entry);
    if (entry.lastOk || cls === 'receipt') groups.recommended.push(entry);
    else if (cls !== 'virtual') groups.other.push(entry);
    else groups.virtual.push(entry);
  }
  return groups;
}

// The entries of the printer choice for a wanted name: the system printers in entry order, and a
// placeholder for a wanted name that the list lacks, put first.
export function choiceEntries(printers: readonly SystemPrinter[], wanted: string): SystemEntry[] {
  const entries = sortEntries(printers.map(systemEntry));
  if (wanted !== '' && !entries.some((e) => e.name === wanted)) {
    entries.unshift({ kind: 'system', name: wanted, isDefault: false, lastOk: false });
  }
  return entries;
}

// The text of one option of the printer choice: the name and, when it has tags, the tags in brackets.
export function optionText(entry: SystemEntry, t: Texts): string {
  const tags: string[] = [];
  if (entry.lastOk) tags.push(t.lastUsed);
  if (entryClass(entry) === 'receipt') tags.push(t.recommended);
  if (entry.isDefault) tags.push(t.defaultMark);
  return tags.length > 0 ? `${entry.name} (${tags.join(', ')})` : entry.name;
}

// The network prefix to scan: the typed network, else the first three parts of the host; sent only
// when it is three groups of digits.
export function scanPrefix(subnet: string, host: string): string | null {
  let prefix = subnet.trim();
  if (prefix === '') prefix = host.trim().split('.').slice(0, 3).join('.');
  return /^\d+\.\d+\.\d+$/.test(prefix) ? prefix : null;
}

export type PanelMode = 'network' | 'system';

// What the panel's controls hold, as text.
export interface PanelInputs {
  mode: PanelMode;
  host: string;
  port: string;
  width: string;
  copies: string;
  printer: string;
  raw: boolean;
}

const DEFAULT_PORT = 9100;

// The six printer fields of a save, read from the panel; `saved` is the role's printer in force.
export function readPanel(inputs: PanelInputs, saved: PrinterFields): PrinterFields {
  const network = inputs.mode === 'network';
  const port = Number(inputs.port);
  const copies = inputs.copies.trim() === '' ? NaN : Number(inputs.copies);
  return {
    printerHost: network ? inputs.host.trim() : '',
    printerPort: inputs.port.trim() === '' || !Number.isFinite(port) || port === 0 ? DEFAULT_PORT : port,
    printerWidthMm: Number(inputs.width),
    printerName: network ? '' : inputs.printer,
    printerRaw: network ? false : inputs.raw,
    copies: Number.isFinite(copies) ? copies : saved.copies,
  };
}

// The initial state of a panel from the role's saved printer.
export function initialInputs(saved: PrinterFields): PanelInputs {
  return {
    mode: saved.printerName ? 'system' : 'network',
    host: saved.printerHost ?? '',
    port: String(saved.printerPort ?? DEFAULT_PORT),
    width: String(saved.printerWidthMm ?? 80),
    copies: String(saved.copies || 1),
    printer: saved.printerName ?? '',
    raw: saved.printerRaw === true,
  };
}

// The panel's printer as one line part, or null when none is set.
export function describePrinter(p: PrinterFields, t: Texts): string | null {
  if (p.printerHost) return `${t.network} · ${p.printerHost}:${p.printerPort}`;
  if (p.printerName) return `${t.system} · ${p.printerName}${p.printerRaw ? ' · ESC/POS' : ''}`;
  return null;
}

export function isSaved(p: PrinterFields, saved: PrinterFields): boolean {
  return (
    p.printerHost === saved.printerHost &&
    p.printerPort === saved.printerPort &&
    p.printerName === saved.printerName &&
    p.printerWidthMm === saved.printerWidthMm &&
    p.copies === saved.copies &&
    (p.printerName === '' || p.printerRaw === saved.printerRaw)
  );
}

// The current-printer line.
export function currentLine(p: PrinterFields, saved: PrinterFields, t: Texts): string {
  const description = describePrinter(p, t);
  if (description === null) return t.notChosen;
  const line = `${t.chosen}: ${description}`;
  return isSaved(p, saved) ? line : `${line} — ${t.unsaved}`;
}

// The key that names a printer in the pages' local storage and elsewhere.
export function printerKey(p: PrinterFields): string {
  return p.printerHost ? `tcp:${p.printerHost}:${p.printerPort}` : `system:${p.printerName}`;
}

// Whether a found entry is the panel's printer.
export function isPanelPrinter(entry: Entry, p: PrinterFields): boolean {
  if (entry.kind === 'network') return entry.host === p.printerHost && entry.port === p.printerPort;
  return entry.name === p.printerName && p.printerHost === '';
}

// The scan summary: the networks checked, or the scan's failure.
export function scanSummary(scan: PromiseSettledResult<ScanResult>, t: Texts): string {
  if (scan.status === 'fulfilled') {
    const networks = scan.value.networks ?? [];
    const list = networks.length > 0 ? networks.map((n) => `${n}.*`).join(', ') : '—';
    return ` ${t.scanned}: ${list}.`;
  }
  return ` ${t.failure}: ${errorText(scan.reason)}.`;
}
