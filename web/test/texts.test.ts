import { describe, expect, it } from 'vitest';
import { CRM_HOST } from '../src/build_config';
import { dateLocale, documentLanguage, escapeHtml, fill, textsFor } from '../src/i18n';
import { am, en, ru, type Texts } from '../src/texts';

const RECORDS: Array<[string, Texts]> = [
  ['ru', ru],
  ['am', am],
  ['en', en],
];

describe('text table', () => {
  it.each(RECORDS)('%s holds every key of the Russian record, in the same order, none empty', (_, record) => {
    expect(Object.keys(record)).toEqual(Object.keys(ru));
    for (const [key, text] of Object.entries(record)) expect(text.trim(), key).not.toBe('');
  });

  it.each(RECORDS)('%s keeps the placeholders the views replace', (_, record) => {
    expect(record.showAll).toContain('{n}');
    expect(record.offerText).toContain('{printer}');
    expect(record.offerText).toContain('{copies}');
    expect(record.rolledBack).toContain('{version}');
  });

  it.each(RECORDS)('%s names the CRM host in the middle of the offline hint', (_, record) => {
    const at = record.offlineHint.indexOf(CRM_HOST);
    expect(CRM_HOST).not.toBe('');
    expect(at).toBeGreaterThan(0);
    expect(at + CRM_HOST.length).toBeLessThan(record.offlineHint.length);
  });

  // Product names and the platform names of the mode cards are the same in every language; every
  // other Armenian text must really be Armenian, not a copied Russian or English one.
  const SAME_IN_EVERY_LANGUAGE = new Set(['title', 'cardUsbWindows', 'cardUsbMac', 'cardUsbLinux']);
  it('every Armenian text is written in Armenian', () => {
    for (const [key, text] of Object.entries(am)) {
      if (SAME_IN_EVERY_LANGUAGE.has(key)) continue;
      expect(text, key).toMatch(/[\u0531-\u0587]/u);
      expect(text, key).not.toMatch(/[\u0400-\u04FF]/u);
    }
  });

  it.each([
    ['subtitle', 'Ձեր ռեստորանի աշխատավայրը'],
    ['telegramChannel', 'ZAVO-ն Telegram-ում'],
    ['kitchenTest', 'ZAVO խոհանոցի տպիչի փորձարկում'],
    ['testTitle', 'ZAVO տպագրության փորձարկում'],
    ['testText', 'Հայերեն տեքստի և հստակ գծերի ստուգում'],
    ['showAll', 'Ցույց տալ բոլորը (ևս {n}՝ PDF, XPS, ֆաքս և այլն)'],
    ['unsaved', 'պահպանված չէ, սեղմեք «Պահպանել»'],
    ['failure', 'Չհաջողվեց կատարել գործողությունը'],
    ['wait', 'Սպասեք…'],
    ['offlineHint', `ZAVO CRM-ը չի կարող միանալ ${CRM_HOST}-ին։ Ստուգեք Wi‑Fi-ը կամ մալուխը և սեղմեք «Փորձել կրկին»։`],
  ] as Array<[keyof Texts, string]>)('Armenian %s reads as given', (key, text) => {
    expect(am[key]).toBe(text);
  });

  // The Armenian texts quoted inside other texts name the real labels.
  it('Armenian texts quote the labels they refer to', () => {
    expect(am.offlineHint).toContain(`«${am.retry}»`);
    expect(am.unsaved).toContain(`«${am.save}»`);
    expect(am.offerText).toContain(`«${am.autoTitle}»`);
    expect(ru.unsaved).toContain(`«${ru.save}»`);
    expect(ru.offerText).toContain(`«${ru.autoTitle}»`);
  });
});

describe('language choice', () => {
  it.each([
    ['ru', ru],
    ['am', am],
    ['en', en],
    ['RU', ru],
    ['de', ru],
    ['', ru],
    [undefined, ru],
    [null, ru],
    ['constructor', ru],
    ['__proto__', ru],
    ['toString', ru],
  ])('locale %j selects its record', (locale, record) => {
    expect(textsFor(locale)).toBe(record);
  });

  it.each([
    ['am', 'hy', 'hy-AM'],
    ['ru', 'ru', 'ru'],
    ['en', 'en', 'en'],
  ])('locale %s: document language %s, dates for %s', (locale, lang, dates) => {
    expect(documentLanguage(locale)).toBe(lang);
    expect(dateLocale(locale)).toBe(dates);
  });
});

describe('text helpers', () => {
  it.each([
    ['{n} more', { n: 3 }, '3 more'],
    ['on {printer}, copies: {copies}.', { printer: '10.0.0.5:9100', copies: 2 }, 'on 10.0.0.5:9100, copies: 2.'],
    // A value that looks like a placeholder is not replaced again.
    ['{printer} / {copies}', { printer: '{copies}', copies: 1 }, '{copies} / 1'],
    ['{unknown} stays', { n: 1 }, '{unknown} stays'],
  ])('fill(%j)', (text, values, out) => {
    expect(fill(text, values)).toBe(out);
  });

  it.each([
    ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    ['"quoted" & \'single\'', '&quot;quoted&quot; &amp; &#39;single&#39;'],
    ['Ցանց · Сеть', 'Ցանց · Сеть'],
    [42, '42'],
  ])('escapeHtml(%j)', (text, out) => {
    expect(escapeHtml(text)).toBe(out);
  });
});
