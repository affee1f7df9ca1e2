// Records exchanged with the native side, as the commands send and receive them.

export interface KitchenPrinter {
  enabled: boolean;
  printerHost: string;
  printerPort: number;
  printerWidthMm: number;
  printerName: string;
  printerRaw: boolean;
  copies: number;
}

export interface Config {
  printerHost: string;
  printerPort: number;
  printerWidthMm: number;
  printerName: string;
  printerRaw: boolean;
  copies: number;
  kitchen: KitchenPrinter;
  autoPrint: boolean;
  autoPrintReceipt: boolean;
  autoPrintSince: number;
  locale: string;
  autostart: boolean;
  closeToTray: boolean;
}

// The six members that describe one printer (the receipt printer on the root, the kitchen printer
// inside `kitchen`).
export interface PrinterFields {
  printerHost: string;
  printerPort: number;
  printerWidthMm: number;
  printerName: string;
  printerRaw: boolean;
  copies: number;
}

export type PrinterClass = 'receipt' | 'other' | 'virtual';

export interface SystemPrinter {
  name: string;
  isDefault: boolean;
  driver: string;
  port: string;
  class: PrinterClass;
  lastOk: boolean;
}

export interface ScanHost {
  host: string;
  port: number;
}

export interface ScanResult {
  networks: string[];
  neighbours: number;
  hosts: ScanHost[];
  lastNetwork: string | null;
}

export interface Attempt {
  at: number;
  key: string;
  label: string;
  reason: string;
  detail: string;
}

export interface UpdateStatus {
  state: string;
  version?: string | null;
  percent?: number | null;
}

export type ReceiptKind = 'receipt' | 'kitchen';
