// The sample receipt of a test print: one complete HTML document that exercises Armenian, Russian and
// English text, wrapping, right-aligned amounts, rules and an image (the brand symbol).

import { BRAND_SYMBOL_SVG } from '../brand_symbol';
import { BRAND_LINE } from '../build_config';
import { documentLanguage, escapeHtml } from '../i18n';
import type { Texts } from '../texts';
import type { ReceiptKind } from '../types';

const STYLE = [
  '*{margin:0;padding:0;box-sizing:border-box}',
  'body{font-family:"Courier New",Courier,monospace;font-size:19px;font-weight:600;color:#000;background:#fff}',
  '.receipt{margin:10px 0 14px}',
  '.center{text-align:center}',
  '.brand{font-size:26px;font-weight:900;letter-spacing:0.06em}',
  '.title{font-size:20px;font-weight:800}',
  '.small{font-size:15px}',
  '.box{border:2px solid #000;padding:8px;margin:8px 0;text-align:center;font-weight:900}',
  '.dashed{border-top:1px dashed #000;margin:7px 0}',
  '.solid{border-top:2px solid #000;margin:7px 0}',
  'table{width:100%;table-layout:fixed;border-collapse:collapse}',
  '.items td{font-size:17px;vertical-align:top;overflow-wrap:anywhere;word-break:break-word}',
  '.items .mod{font-size:15px;font-weight:500}',
  '.items .qty{width:48px;text-align:center}',
  '.items .price{width:120px;text-align:right}',
  '.totals td{font-size:19px}',
  '.amount{width:150px;text-align:right}',
  '.grand td{font-size:26px;font-weight:900}',
  '.logo{display:block;width:150px;margin:10px auto 0}',
].join('');

function utf8Base64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

export const BRAND_SYMBOL_DATA_URL = `data:image/svg+xml;base64,${utf8Base64(BRAND_SYMBOL_SVG)}`;

export function sampleReceipt(kind: ReceiptKind, t: Texts, locale: string): string {
  const title = kind === 'kitchen' ? t.kitchenTest : t.testTitle;
  return `<!doctype html>
<html lang="${escapeHtml(documentLanguage(locale))}">
<head>
<meta charset="UTF-8">
<title>${escapeHtml(title)}</title>
<style>${STYLE}</style>
</head>
<body>
<div class="receipt">
<div class="center">
<div class="brand">${escapeHtml(BRAND_LINE.toUpperCase())}</div>
<div class="title">${escapeHtml(title)}</div>
<div class="small">№ 10482 · 29.11.2026 19:42</div>
</div>
<div class="box">${escapeHtml(t.testText)}</div>
<div class="dashed"></div>
<div class="center">
<div><b>Անահիտ Պետրոսյան / Анна Петросян</b></div>
<div>+374 91 234567</div>
<div class="small">Երևան, Աբովյան փողոց 12, բն. 34</div>
</div>
<div class="dashed"></div>
<table class="items">
<tr><td>Խորոված խոզի չալաղաջով, լավաշով և թարմ բանջարեղենով<div class="mod">առանց սոխի, կծու սոուսով</div></td><td class="qty">2×</td><td class="price">7 800 ֏</td></tr>
<tr><td>Хачапури по-аджарски с яйцом и сливочным маслом<div class="mod">без зелени, двойной сыр</div></td><td class="qty">1×</td><td class="price">3 200 ֏</td></tr>
<tr><td>Caesar salad with chicken</td><td class="qty">1×</td><td class="price">2 900 ֏</td></tr>
<tr><td>Тан / Թան / Tan</td><td class="qty">3×</td><td class="price">1 500 ֏</td></tr>
</table>
<div class="dashed"></div>
<table class="totals">
<tr><td>Ենթագումար / Подытог</td><td class="amount">15 400 ֏</td></tr>
<tr><td>Առաքում / Доставка</td><td class="amount">1 000 ֏</td></tr>
<tr><td>Զեղչ / Скидка</td><td class="amount">−1 540 ֏</td></tr>
</table>
<div class="solid"></div>
<table class="grand">
<tr><td>ԸՆԴԱՄԵՆԸ</td><td class="amount">14 860 ֏</td></tr>
</table>
<div class="center small">Спасибо! Շնորհակալություն! Thank you!</div>
<img class="logo" src="${BRAND_SYMBOL_DATA_URL}" alt="ZAVO">
</div>
</body>
</html>`;
}
