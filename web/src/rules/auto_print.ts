// The auto-print warning and the lines of the auto-print attempts list.

import { dateLocale } from '../i18n';
import type { Texts } from '../texts';
import type { Attempt, Config, PrinterFields } from '../types';

function hasPrinter(p: PrinterFields): boolean {
  return Boolean(p.printerHost) || Boolean(p.printerName);
}

// Auto-print is on for a kind whose printer is not set. The kitchen tickets go to the kitchen printer
// only while it is switched on, else to the receipt printer.
export function autoPrintWarning(config: Config): boolean {
  const kitchenPrinter: PrinterFields = config.kitchen?.enabled ? config.kitchen : config;
  return (config.autoPrint && !hasPrinter(kitchenPrinter)) || (config.autoPrintReceipt && !hasPrinter(config));
}

export interface AttemptLine {
  time: string;
  label: string;
  // The kind, ": ", the reason and the detail.
  text: string;
  bad: boolean;
}

const OK_REASONS = new Set(['printed', 'skipped']);

// A stored time is any 64-bit count of milliseconds; one beyond what a date can hold is shown as the
// number itself, so that one odd entry never hides the others.
export function formatAttemptTime(at: number, locale: string): string {
  const date = new Date(at);
  if (Number.isNaN(date.getTime())) return String(at);
  return new Intl.DateTimeFormat(dateLocale(locale), {
    day: '2-digit',
    month: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
  }).format(date);
}

export function reasonText(reason: string, t: Texts): string {
  const key = `r_${reason}`;
  return Object.prototype.hasOwnProperty.call(t, key) ? t[key as keyof Texts] : reason;
}

export function attemptLine(attempt: Attempt, t: Texts, locale: string): AttemptLine {
  const key = String(attempt.key ?? '');
  const kind = key.endsWith(':receipt') ? t.attemptReceipt : t.attemptKitchen;
  const detail = attempt.detail ? ` — ${attempt.detail}` : '';
  const reason = String(attempt.reason ?? '');
  return {
    time: formatAttemptTime(attempt.at, locale),
    label: attempt.label ? String(attempt.label) : '—',
    text: `${kind}: ${reasonText(reason, t)}${detail}`,
    bad: !OK_REASONS.has(reason),
  };
}
