import { describe, expect, it } from 'vitest';
import { attemptLine, autoPrintWarning, formatAttemptTime } from '../src/rules/auto_print';
import { showsInstall, updateStatusText } from '../src/rules/update_status';
import { am, en, ru } from '../src/texts';
import type { Attempt, Config } from '../src/types';

const PRINTER = { printerHost: '', printerPort: 9100, printerWidthMm: 80, printerName: '', printerRaw: false, copies: 1 };
function config(change: Partial<Config> = {}, kitchen: Partial<Config['kitchen']> = {}): Config {
  return {
    ...PRINTER,
    kitchen: { enabled: false, ...PRINTER, ...kitchen },
    autoPrint: false,
    autoPrintReceipt: false,
    autoPrintSince: 0,
    locale: 'en',
    autostart: false,
    closeToTray: false,
    ...change,
  };
}

describe('auto-print warning', () => {
  it.each([
    ['both switches off', config(), false],
    ['kitchen auto-print without any printer', config({ autoPrint: true }), true],
    ['kitchen auto-print with a receipt network printer', config({ autoPrint: true, printerHost: '10.0.0.5' }), false],
    ['kitchen auto-print with a receipt system printer', config({ autoPrint: true, printerName: 'XP-80' }), false],
    // With the kitchen printer switched off, kitchen tickets go to the receipt printer.
    ['kitchen printer off but set, no receipt printer', config({ autoPrint: true }, { printerHost: '10.0.0.6' }), true],
    ['kitchen printer on and set, no receipt printer', config({ autoPrint: true }, { enabled: true, printerHost: '10.0.0.6' }), false],
    ['kitchen printer on but not set', config({ autoPrint: true, printerHost: '10.0.0.5' }, { enabled: true }), true],
    ['receipt auto-print without a receipt printer', config({ autoPrintReceipt: true }, { enabled: true, printerHost: '10.0.0.6' }), true],
    ['receipt auto-print with a receipt printer', config({ autoPrintReceipt: true, printerName: 'XP-80' }), false],
  ])('%s', (_, settings, warns) => {
    expect(autoPrintWarning(settings)).toBe(warns);
  });
});

describe('attempt lines', () => {
  const at = Date.UTC(2026, 10, 29, 19, 42);
  const attempt = (change: Partial<Attempt>): Attempt => ({ at, key: 'order-1:kitchen', label: '#101', reason: 'printed', detail: '', ...change });

  it.each([
    [{}, '#101', 'kitchen ticket: printed', false],
    [{ key: 'order-1:receipt' }, '#101', 'customer receipt: printed', false],
    [{ label: '' }, '—', 'kitchen ticket: printed', false],
    [{ reason: 'skipped' }, '#101', 'kitchen ticket: already printed on this computer', false],
    [{ reason: 'taken' }, '#101', 'kitchen ticket: taken by another device with auto-print', true],
    [{ reason: 'no_printer' }, '#101', 'kitchen ticket: no printer', true],
    [{ reason: 'failed', detail: 'Printer timed out' }, '#101', 'kitchen ticket: printer error — Printer timed out', true],
    [{ reason: 'new_reason' }, '#101', 'kitchen ticket: new_reason', true],
    [{ reason: 'constructor' }, '#101', 'kitchen ticket: constructor', true],
    [{ key: 'receipt' }, '#101', 'kitchen ticket: printed', false],
  ] as Array<[Partial<Attempt>, string, string, boolean]>)('%j', (change, label, text, bad) => {
    const line = attemptLine(attempt(change), en, 'en');
    expect(line.label).toBe(label);
    expect(line.text).toBe(text);
    expect(line.bad).toBe(bad);
  });

  it('reasons are shown in the view language', () => {
    expect(attemptLine(attempt({ reason: 'off' }), ru, 'ru').text).toBe('талон кухни: выключено в настройках');
    expect(attemptLine(attempt({ key: 'x:receipt', reason: 'awaiting_payment' }), am, 'am').text).toBe(
      `${am.attemptReceipt}: ${am.r_awaiting_payment}`,
    );
  });

  it('times carry two-digit day, month, hour and minute', () => {
    const local = new Date(at);
    const two = (n: number) => String(n).padStart(2, '0');
    const text = formatAttemptTime(at, 'ru');
    for (const part of [local.getDate(), local.getMonth() + 1, local.getMinutes()]) expect(text).toContain(two(part));
    expect(formatAttemptTime(at, 'am')).toBe(new Intl.DateTimeFormat('hy-AM', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' }).format(local));
  });

  // A stored time is any 64-bit count; beyond what a date can hold it is shown as the number itself.
  it.each([
    [8.64e15 + 1, '8640000000000001'],
    [18446744073709551615, '18446744073709552000'],
    [-8.64e15 - 1, '-8640000000000001'],
  ])('%s is shown as a plain number', (at, text) => {
    expect(formatAttemptTime(at, 'en')).toBe(text);
    expect(attemptLine({ at, key: 'k:receipt', label: '', reason: 'printed', detail: '' }, en, 'en').time).toBe(text);
  });
});

describe('update status line', () => {
  it.each([
    [{ state: 'checking', version: null, percent: null }, 'Checking for updates…', false],
    [{ state: 'available', version: '1.0.113', percent: null }, 'Available version 1.0.113', true],
    [{ state: 'downloading', version: '1.0.113', percent: 42.6 }, 'Downloading update… 43%', false],
    [{ state: 'downloading', version: '1.0.113', percent: 42.4 }, 'Downloading update… 42%', false],
    [{ state: 'downloading', version: '1.0.113', percent: null }, 'Downloading update… 0%', false],
    [{ state: 'downloading', version: '1.0.113' }, 'Downloading update… 0%', false],
    [{ state: 'downloading', version: '1.0.113', percent: 104.2 }, 'Downloading update… 104%', false],
    [{ state: 'up-to-date', version: null, percent: null }, 'You have the latest version', false],
    [{ state: 'rolled-back', version: '1.0.113', percent: null }, 'Version 1.0.113 did not start on this computer and was rolled back', false],
    [{ state: 'failed', version: null, percent: null }, 'The update did not go through', false],
    [{ state: 'failed', version: '1.0.113', percent: null }, 'The update did not go through', false],
    [{ state: 'unsigned', version: null, percent: null }, 'Updates will be available in a signed build.', false],
    [{ state: 'something-new' }, 'You have the latest version', false],
  ])('%j', (status, text, install) => {
    expect(updateStatusText(status, en)).toBe(text);
    expect(showsInstall(status)).toBe(install);
  });
});
