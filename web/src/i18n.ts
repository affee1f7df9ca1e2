// Choosing the language of the views and the small text helpers every view uses.

import { am, en, ru, type Texts } from './texts';

const RECORDS: Record<string, Texts> = { ru, am, en };

// The language names of the settings view's language choice, in the order offered.
export const LANGUAGES: ReadonlyArray<readonly [string, string]> = [
  ['ru', 'Русский'],
  ['am', 'Հայերեն'],
  ['en', 'English'],
];

// The text record of a locale; a locale without a record gives the Russian one.
export function textsFor(locale: unknown): Texts {
  return typeof locale === 'string' && Object.prototype.hasOwnProperty.call(RECORDS, locale)
    ? RECORDS[locale]
    : ru;
}

// The document language of a locale: Armenian is "hy", the others are their own code.
export function documentLanguage(locale: string): string {
  return locale === 'am' ? 'hy' : locale;
}

// The language tag for dates and times.
export function dateLocale(locale: string): string {
  return locale === 'am' ? 'hy-AM' : locale;
}

// Replaces each "{name}" in a text by its value.
export function fill(text: string, values: Record<string, string | number>): string {
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

const ESCAPES: Record<string, string> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
};

// Escapes a text for markup (element content and quoted attribute values).
export function escapeHtml(text: unknown): string {
  return String(text).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}
