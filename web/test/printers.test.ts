import { describe, expect, it } from 'vitest';
import {
  choiceEntries,
  currentLine,
  entryClass,
  groupEntries,
  initialInputs,
  isPanelPrinter,
  isSaved,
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
} from '../src/rules/printers';
import { am, en, ru } from '../src/texts';
import type { PrinterFields, SystemPrinter } from '../src/types';

const NONE: PrinterFields = {
  printerHost: '',
  printerPort: 9100,
  printerWidthMm: 80,
  printerName: '',
  printerRaw: false,
  copies: 1,
};
const NET: PrinterFields = { ...NONE, printerHost: '192.168.1.50' };
const SYS: PrinterFields = { ...NONE, printerName: 'XP-80C', printerRaw: true };

function sys(name: string, cls: SystemPrinter['class'], extra: Partial<SystemPrinter> = {}): SystemPrinter {
  return { name, isDefault: false, driver: '', port: '', class: cls, lastOk: false, ...extra };
}

describe('receipt-printer name pattern', () => {
  it.each([
    ['POS-80', true],
    ['EPSON TM-T20II Receipt', true],
    ['Epson TM-m30', true],
    ['XPrinter XP-58IIH', true],
    ['xp-365b', true],
    ['Generic 80mm Series', true],
    ['Generic 80 mm', true],
    ['Generic 58\tMM', true],
    ['Generic 80  mm', false],
    ['RONGTA RP326', true],
    ['rp', false],
    ['Bixolon SRP-350', true],
    ['Star TSP143', true],
    ['STAR SP700', true],
    ['Starlight', false],
    ['Citizen CT-S310', true],
    ['Gprinter GP-L80160', true],
    ['SUNMI cloud', true],
    ['HPRT TP805', true],
    ['Thermal printer', true],
    ['Термопринтер', true],
    ['ПРИНТЕР ЧЕКОВ', true],
    ['HP LaserJet M404', false],
    ['Microsoft Print to PDF', false],
    ['Canon LBP6030', false],
    // Each name below is matched by one alternative of the pattern only, so that every one counts.
    ['Kassa POS', true],
    ['Kitchen Receipt Unit', true],
    ['Thermal Unit', true],
    ['Label 80mm', true],
    ['Label 80 mm', true],
    ['Label 58mm', true],
    ['Label 58 mm', true],
    ['XP-365B', true],
    ['XPrinter Q200', true],
    ['TM-T88V', true],
    ['TM-m30II', true],
    ['Rongta Kitchen', true],
    ['RP326', true],
    ['Bixolon Kitchen', true],
    ['SRP-F310', true],
    ['TSP143IIIU', true],
    ['Star SP700', true],
    ['Citizen Kitchen', true],
    ['Gprinter Kitchen', true],
    ['Sunmi Kitchen', true],
    ['HPRT Kitchen', true],
    ['Термо 1', true],
    ['Кухня чек', true],
    // Near misses of the same alternatives.
    ['RP', false],
    ['RP-326', false],
    ['TSP', false],
    ['SRP', false],
    ['TM-P20', false],
    ['XP 365', false],
    ['Label 80', false],
    ['Starfish', false],
  ])('%j -> %s', (name, receipt) => {
    expect(looksLikeReceiptPrinter(name)).toBe(receipt);
  });
});

describe('entries', () => {
  it('classes: network hosts are receipt printers; an entry without class goes by its name', () => {
    expect(entryClass({ kind: 'network', host: '10.0.0.5', port: 9100, lastOk: false })).toBe('receipt');
    expect(entryClass(systemEntry(sys('HP LaserJet', 'virtual')))).toBe('virtual');
    expect(entryClass({ kind: 'system', name: 'POS-58', isDefault: false, lastOk: false })).toBe('receipt');
    expect(entryClass({ kind: 'system', name: 'Office', isDefault: false, lastOk: false })).toBe('other');
  });

  it('order: printed last first, then receipt, other, virtual; equal keys keep their order', () => {
    const list = [
      sys('PDF', 'virtual'),
      sys('Office A', 'other'),
      sys('XP-80', 'receipt'),
      sys('Office B', 'other', { lastOk: true }),
      sys('Office C', 'other'),
      sys('POS-58', 'receipt'),
    ].map(systemEntry);
    expect(sortEntries(list).map((e) => (e as { name: string }).name)).toEqual([
      'Office B',
      'XP-80',
      'POS-58',
      'Office A',
      'Office C',
      'PDF',
    ]);
  });

  it('groups: printed last or receipt are recommended, virtual ones are kept apart', () => {
    const entries: Entry[] = [
      systemEntry(sys('Office', 'other', { lastOk: true })),
      systemEntry(sys('XP-80', 'receipt')),
      systemEntry(sys('Laser', 'other')),
      systemEntry(sys('PDF', 'virtual')),
      systemEntry(sys('Fax', 'virtual')),
      systemEntry(sys('XPS', 'virtual')),
    ];
    const groups = groupEntries(entries);
    const names = (list: Entry[]) => list.map((e) => (e as { name: string }).name);
    expect(names(groups.recommended)).toEqual(['Office', 'XP-80']);
    expect(names(groups.other)).toEqual(['Laser']);
    expect(names(groups.virtual)).toEqual(['PDF', 'Fax', 'XPS']);
  });

  it('the network entry that printed last is marked', () => {
    const entries = networkEntries({
      networks: ['192.168.1'],
      neighbours: 2,
      hosts: [
        { host: '192.168.1.20', port: 9100 },
        { host: '192.168.1.30', port: 9101 },
      ],
      lastNetwork: '192.168.1.30:9101',
    });
    expect(entries.map((e) => e.lastOk)).toEqual([false, true]);
    expect((sortEntries(entries)[0] as { host: string }).host).toBe('192.168.1.30');
    expect(networkEntries({ networks: [], neighbours: 0, hosts: [{ host: '10.0.0.1', port: 9100 }], lastNetwork: null })[0].lastOk).toBe(false);
  });
});

describe('printer choice', () => {
  const list = [sys('Office', 'other', { isDefault: true }), sys('XP-80', 'receipt', { lastOk: true })];

  it('a saved printer that the list lacks comes first, without tags when its name is not a receipt name', () => {
    const entries = choiceEntries(list, 'Old Kitchen');
    expect(entries.map((e) => e.name)).toEqual(['Old Kitchen', 'XP-80', 'Office']);
    expect(optionText(entries[0], en)).toBe('Old Kitchen');
  });

  it('no placeholder for a listed or an empty name', () => {
    expect(choiceEntries(list, 'Office').map((e) => e.name)).toEqual(['XP-80', 'Office']);
    expect(choiceEntries(list, '').map((e) => e.name)).toEqual(['XP-80', 'Office']);
  });

  it.each([
    [sys('XP-80', 'receipt', { lastOk: true, isDefault: true }), 'XP-80 (printed last, recommended for receipts, default)'],
    [sys('Office', 'other', { isDefault: true }), 'Office (default)'],
    [sys('PDF', 'virtual'), 'PDF'],
  ])('option text of %j', (printer, text) => {
    expect(optionText(systemEntry(printer), en)).toBe(text);
  });
});

describe('scan prefix', () => {
  it.each([
    ['10.0.5', '', '10.0.5'],
    [' 10.0.5 ', '192.168.1.50', '10.0.5'],
    ['10.0.5.7', '', null],
    ['', '192.168.1.50', '192.168.1'],
    ['', ' 192.168.1.50 ', '192.168.1'],
    ['', '', null],
    ['', 'printer.local', null],
    ['abc', '192.168.1.50', null],
    ['10.0', '', null],
  ])('subnet %j, host %j -> %j', (subnet, host, prefix) => {
    expect(scanPrefix(subnet, host)).toBe(prefix);
  });
});

describe('reading a panel', () => {
  const base: PanelInputs = {
    mode: 'network',
    host: ' 192.168.1.50 ',
    port: '9100',
    width: '58',
    copies: '2',
    printer: 'XP-80C',
    raw: true,
  };

  it.each([
    ['network mode', {}, { ...NONE, printerHost: '192.168.1.50', printerWidthMm: 58, copies: 2 }],
    [
      'system mode',
      { mode: 'system' },
      { ...NONE, printerName: 'XP-80C', printerRaw: true, printerWidthMm: 58, copies: 2 },
    ],
    ['system mode with choose selected', { mode: 'system', printer: '' }, { ...NONE, printerRaw: true, printerWidthMm: 58, copies: 2 }],
    ['empty port', { port: '' }, { ...NONE, printerHost: '192.168.1.50', printerWidthMm: 58, copies: 2 }],
    ['zero port', { port: '0' }, { ...NONE, printerHost: '192.168.1.50', printerWidthMm: 58, copies: 2 }],
    ['port not a number', { port: 'abc' }, { ...NONE, printerHost: '192.168.1.50', printerWidthMm: 58, copies: 2 }],
    ['other port', { port: '9101' }, { ...NONE, printerHost: '192.168.1.50', printerPort: 9101, printerWidthMm: 58, copies: 2 }],
    ['copies not a number', { copies: '' }, { ...NONE, printerHost: '192.168.1.50', printerWidthMm: 58, copies: 3 }],
  ] as Array<[string, Partial<PanelInputs>, PrinterFields]>)('%s', (_, change, fields) => {
    expect(readPanel({ ...base, ...change }, { ...NONE, copies: 3 })).toEqual(fields);
  });

  it.each([
    [NONE, { mode: 'network', host: '', port: '9100', width: '80', copies: '1', printer: '', raw: false }],
    [SYS, { mode: 'system', host: '', port: '9100', width: '80', copies: '1', printer: 'XP-80C', raw: true }],
    [{ ...NET, copies: 0, printerWidthMm: 58 }, { mode: 'network', host: '192.168.1.50', port: '9100', width: '58', copies: '1', printer: '', raw: false }],
  ])('initial inputs of %j', (saved, inputs) => {
    expect(initialInputs(saved)).toEqual(inputs);
    // A panel that nobody touched reads back as its saved printer.
    if (saved.copies) expect(isSaved(readPanel(initialInputs(saved), saved), saved)).toBe(true);
  });
});

describe('current-printer line', () => {
  it.each([
    ['nothing chosen', NONE, NONE, 'No printer selected'],
    ['saved network printer', NET, NET, 'Selected: Network printer · 192.168.1.50:9100'],
    ['saved system printer in raw mode', SYS, SYS, 'Selected: USB or system printer · XP-80C · ESC/POS'],
    ['only the width changed', { ...NET, printerWidthMm: 58 }, NET, 'Selected: Network printer · 192.168.1.50:9100 — not saved, press Save'],
    ['only the copies changed', { ...NET, copies: 2 }, NET, 'Selected: Network printer · 192.168.1.50:9100 — not saved, press Save'],
    ['raw switched off', { ...SYS, printerRaw: false }, SYS, 'Selected: USB or system printer · XP-80C — not saved, press Save'],
    // Raw counts only for a system printer.
    ['raw differs on a network printer', { ...NET, printerRaw: false }, { ...NET, printerRaw: true }, 'Selected: Network printer · 192.168.1.50:9100'],
    ['another port', { ...NET, printerPort: 9101 }, NET, 'Selected: Network printer · 192.168.1.50:9101 — not saved, press Save'],
  ])('%s', (_, panel, saved, line) => {
    expect(currentLine(panel, saved, en)).toBe(line);
  });

  it('an emptied port reads as 9100 and still counts as saved', () => {
    const panel = readPanel(
      { mode: 'network', host: '192.168.1.50', port: '', width: '80', copies: '1', printer: '', raw: false },
      NET,
    );
    expect(isSaved(panel, NET)).toBe(true);
  });
});

describe('printer identity', () => {
  it.each([
    [NET, 'tcp:192.168.1.50:9100'],
    [{ ...NET, printerPort: 9101 }, 'tcp:192.168.1.50:9101'],
    [SYS, 'system:XP-80C'],
  ])('key of %j', (printer, key) => {
    expect(printerKey(printer)).toBe(key);
  });

  it.each([
    [{ kind: 'network', host: '192.168.1.50', port: 9100, lastOk: false }, NET, true],
    [{ kind: 'network', host: '192.168.1.50', port: 9101, lastOk: false }, NET, false],
    [{ kind: 'system', name: 'XP-80C', isDefault: false, lastOk: false }, SYS, true],
    [{ kind: 'system', name: 'XP-80C', isDefault: false, lastOk: false }, { ...SYS, printerHost: '10.0.0.5' }, false],
  ] as Array<[Entry, PrinterFields, boolean]>)('%j is the panel printer of %j: %s', (entry, panel, chosen) => {
    expect(isPanelPrinter(entry, panel)).toBe(chosen);
  });
});

describe('scan summary', () => {
  it.each([
    [{ status: 'fulfilled', value: { networks: ['192.168.1', '10.0.5'], neighbours: 0, hosts: [], lastNetwork: null } }, ' Networks checked: 192.168.1.*, 10.0.5.*.'],
    [{ status: 'fulfilled', value: { networks: [], neighbours: 0, hosts: [], lastNetwork: null } }, ' Networks checked: —.'],
    [{ status: 'rejected', reason: 'Invalid network' }, ' Could not complete the action: Invalid network.'],
  ] as Array<[PromiseSettledResult<never>, string]>)('%j', (scan, text) => {
    expect(scanSummary(scan, en)).toBe(text);
  });
});

describe('system printer card title', () => {
  const UA = {
    windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0',
    webkitgtk: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15',
    chromiumLinux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0 Safari/537.36',
    mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15',
  };
  it.each([
    [UA.windows, 'USB / Windows'],
    [UA.webkitgtk, 'USB / Linux'],
    [UA.chromiumLinux, 'USB / Linux'],
    [UA.mac, 'USB / macOS'],
  ])('%s', (userAgent, title) => {
    for (const t of [ru, am, en]) expect(systemCardTitle(userAgent, t)).toBe(title);
  });
});
