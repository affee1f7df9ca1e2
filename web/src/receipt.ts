// The receipt module, loaded only by the receipt view: lays the receipt HTML out at the paper's dot
// width in this page's own document, rasterises it with html2canvas at twice the size and reduces it
// to one grey byte per printer dot.

import html2canvas, { type Options as CanvasOptions } from 'html2canvas';
import { API_HOST, CRM_HOST } from './build_config';
import { ReceiptImageCache } from './receipt_image_cache';
import { LIGHT_ONLY_STYLE, settleLightScheme } from './receipt_light';
import { settleAnimations } from './receipt_motion';

export const SCALE = 2;
export const ARMENIAN_FONT_URL = '/fonts/noto-sans-armenian.woff2';

const ARMENIAN_FAMILY = 'ZAVO Armenian';
const ARMENIAN_RANGE = 'U+0530-058F,U+FB13-FB17';
const HEIGHT_LIMIT = 10000;
const IMAGE_WAIT_MS = 4000;

const ALLOWED_TAGS = new Set([
  'HTML', 'HEAD', 'BODY', 'TITLE', 'META', 'STYLE', 'DIV', 'P', 'SPAN', 'H1', 'H2', 'H3', 'TABLE',
  'THEAD', 'TBODY', 'TR', 'TD', 'TH', 'STRONG', 'B', 'I', 'BR', 'HR', 'IMG',
]);
const ALLOWED_ATTRIBUTES = new Set(['style', 'class', 'src', 'alt', 'colspan', 'rowspan', 'lang']);
const IMAGE_HOSTS = [CRM_HOST, API_HOST];

// The attribute that marks the receipt's own style elements in the page.
const RECEIPT_STYLE_MARK = 'data-receipt-style';

const BASE_STYLE =
  'html,body{margin:0;padding:0;background:#fff;color:#000;letter-spacing:normal;word-spacing:normal;' +
  'font-size:16px;line-height:normal;text-rendering:geometricPrecision;-webkit-font-smoothing:none}';

export interface ReceiptRaster {
  width: number;
  height: number;
  pixels: Uint8Array;
}

export interface RenderOptions {
  allowImage?: (src: string) => boolean;
  armenianFont?: string;
}

// Left and right padding of the receipt in CSS pixels.
export function sideMargin(width: number): number {
  return width >= 576 ? 35 : 12;
}

// Receipt images: data URLs, and https images from the CRM and API hosts only.
export function imageAllowed(src: string): boolean {
  let url: URL;
  try {
    url = new URL(src);
  } catch {
    return false;
  }
  if (url.protocol === 'data:') return true;
  return url.protocol === 'https:' && IMAGE_HOSTS.includes(url.host);
}

// Parses the receipt and keeps only the allowed elements and attributes; images that fail the image
// test are dropped.
export function sanitize(html: string, allowImage: (src: string) => boolean = imageAllowed): Document {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const elements = Array.from(doc.getElementsByTagName('*'));
  for (const element of elements) {
    if (!ALLOWED_TAGS.has(element.tagName)) {
      element.remove();
      continue;
    }
    for (const name of element.getAttributeNames()) {
      if (!ALLOWED_ATTRIBUTES.has(name)) element.removeAttribute(name);
    }
    if (element.tagName === 'IMG' && !allowImage(element.getAttribute('src') ?? '')) element.remove();
  }
  return doc;
}

// Averages each scale x scale block of RGBA pixels to one grey value (0 black, 255 white).
export function downsample(
  rgba: ArrayLike<number>,
  canvasWidth: number,
  canvasHeight: number,
  outputWidth: number,
  scale: number = SCALE,
): { height: number; pixels: Uint8Array } {
  const height = Math.floor(canvasHeight / scale);
  const pixels = new Uint8Array(outputWidth * height);
  downsampleRows(rgba, canvasWidth, outputWidth, scale, height, pixels, 0);
  return { height, pixels };
}

// Reduces `rows` output rows whose source rows start at the beginning of `rgba` into `out`, from the
// byte `at` on.
function downsampleRows(
  rgba: ArrayLike<number>,
  canvasWidth: number,
  outputWidth: number,
  scale: number,
  rows: number,
  out: Uint8Array,
  at: number,
): void {
  // Luma weights in thousandths keep the sum an exact integer, so halves round up exactly.
  const divisor = 1000 * scale * scale;
  for (let y = 0; y < rows; y++) {
    for (let x = 0; x < outputWidth; x++) {
      let sum = 0;
      for (let dy = 0; dy < scale; dy++) {
        const row = y * scale + dy;
        for (let dx = 0; dx < scale; dx++) {
          const i = (row * canvasWidth + x * scale + dx) * 4;
          sum += rgba[i] * 299 + rgba[i + 1] * 587 + rgba[i + 2] * 114;
        }
      }
      out[at + y * outputWidth + x] = Math.floor((2 * sum + divisor) / (2 * divisor));
    }
  }
}

// Output rows read back from the canvas at a time: the read-back of a long receipt stays a few
// megabytes instead of four bytes for every pixel of the whole canvas.
const ROWS_PER_READ = 256;

// `downsample` of a whole canvas, read back strip by strip.
function downsampleCanvas(canvas: HTMLCanvasElement, outputWidth: number, scale: number): { height: number; pixels: Uint8Array } {
  const context = canvas.getContext('2d');
  if (!context) throw new Error('canvas unavailable');
  const height = Math.floor(canvas.height / scale);
  const pixels = new Uint8Array(outputWidth * height);
  for (let y = 0; y < height; y += ROWS_PER_READ) {
    const rows = Math.min(ROWS_PER_READ, height - y);
    const rgba = context.getImageData(0, y * scale, canvas.width, rows * scale).data;
    downsampleRows(rgba, canvas.width, outputWidth, scale, rows, pixels, y * outputWidth);
  }
  return { height, pixels };
}

function fontFaces(fontUrl: string): string {
  const url = fontUrl.replace(/["\\\n]/g, (c) => `\\${c === '\n' ? 'a ' : c}`);
  return ['500 500', '800 900']
    .map(
      (weight) =>
        `@font-face{font-family:"${ARMENIAN_FAMILY}";src:url("${url}") format("woff2");` +
        `font-weight:${weight};font-style:normal;unicode-range:${ARMENIAN_RANGE}}`,
    )
    .join('');
}

// Replaces the page's own document by the receipt at width `width`; returns the wrapper.
function setUpDocument(receipt: Document, width: number, fontUrl: string): HTMLDivElement {
  for (const link of Array.from(document.querySelectorAll('link'))) {
    if ((link.getAttribute('rel') ?? '').toLowerCase().includes('stylesheet')) link.remove();
  }
  for (const style of Array.from(document.querySelectorAll('style'))) style.remove();

  const root = document.documentElement;
  root.removeAttribute('style');
  root.lang = receipt.documentElement.getAttribute('lang') || 'en';

  const base = document.createElement('style');
  base.textContent = fontFaces(fontUrl) + BASE_STYLE + LIGHT_ONLY_STYLE;
  document.head.appendChild(base);
  const receiptStyles = Array.from(receipt.querySelectorAll('style'));
  for (const style of receiptStyles) {
    // Marked so that html2canvas's copy of the page can find them (the copy keeps attributes).
    style.setAttribute(RECEIPT_STYLE_MARK, '');
    document.head.appendChild(style);
  }

  const body = document.body;
  body.removeAttribute('class');
  body.setAttribute('style', `margin:0;padding:0;background:#fff;color:#000;width:${width}px;`);

  const wrapper = document.createElement('div');
  wrapper.setAttribute(
    'style',
    `box-sizing:border-box;width:${width}px;padding:0 ${sideMargin(width)}px;background:#fff;color:#000;overflow:hidden;`,
  );
  wrapper.append(...Array.from(receipt.body.childNodes));
  body.replaceChildren(wrapper);
  settleLightScheme(receiptStyles, wrapper);
  return wrapper;
}

// Puts the Armenian family first on every element that does not name it yet.
function preferArmenianFont(wrapper: HTMLElement): void {
  const elements: HTMLElement[] = [wrapper, ...Array.from(wrapper.querySelectorAll<HTMLElement>('*'))];
  for (const element of elements) {
    const family = getComputedStyle(element).fontFamily;
    if (!family.includes(ARMENIAN_FAMILY)) element.style.fontFamily = `"${ARMENIAN_FAMILY}", ${family}`;
  }
}

async function loadFonts(): Promise<void> {
  await Promise.all(
    [400, 600, 900].map((weight) =>
      document.fonts.load(`${weight} 20px "${ARMENIAN_FAMILY}"`, 'Աա֏').catch(() => undefined),
    ),
  );
  await document.fonts.ready;
}

// Ready when loaded, failed, or after the image wait, whichever comes first.
function imageSettled(image: HTMLImageElement): Promise<void> {
  if (image.complete) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      image.removeEventListener('load', done);
      image.removeEventListener('error', done);
      resolve();
    };
    const timer = setTimeout(done, IMAGE_WAIT_MS);
    image.addEventListener('load', done);
    image.addEventListener('error', done);
  });
}

// Draws every image once into a white-backed PNG of twice its laid-out size, and drops the images
// that did not load or lay out smaller than one pixel.
async function redrawImages(wrapper: HTMLElement): Promise<void> {
  for (const image of Array.from(wrapper.querySelectorAll('img'))) {
    const box = image.getBoundingClientRect();
    if (!image.naturalWidth || box.width < 1 || box.height < 1) {
      image.remove();
      continue;
    }
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(box.width * SCALE);
    canvas.height = Math.round(box.height * SCALE);
    const context = canvas.getContext('2d');
    if (!context) throw new Error('canvas unavailable');
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.drawImage(image, 0, 0, canvas.width, canvas.height);
    let redrawn: string;
    try {
      redrawn = canvas.toDataURL('image/png');
    } catch {
      // A cross-origin image served without CORS taints the canvas and cannot be read back; it is
      // dropped like an image that did not load, so the receipt still prints.
      image.remove();
      continue;
    }
    image.style.width = `${box.width}px`;
    image.style.height = `${box.height}px`;
    image.style.maxWidth = 'none';
    image.style.maxHeight = 'none';
    image.style.objectFit = 'fill';
    image.src = redrawn;
    await imageSettled(image);
  }
}

// html2canvas copies the page into a frame of its own and draws the copy. Each receipt style element
// arrives there with its sheet as settled here and, after it, its original text again, and the copy's
// animations start from their beginning: the copy is settled as the page was before it is read.
function settleCopy(copy: Document): void {
  settleLightScheme(Array.from(copy.querySelectorAll<HTMLStyleElement>(`style[${RECEIPT_STYLE_MARK}]`)), copy.body);
  settleAnimations(copy);
}

export async function renderReceipt(html: string, width: number, options: RenderOptions = {}): Promise<ReceiptRaster> {
  const receipt = sanitize(html, options.allowImage);
  const wrapper = setUpDocument(receipt, width, options.armenianFont ?? ARMENIAN_FONT_URL);
  preferArmenianFont(wrapper);
  await loadFonts();
  await Promise.all(Array.from(wrapper.querySelectorAll('img')).map(imageSettled));
  await redrawImages(wrapper);
  settleAnimations(document);

  const height = Math.ceil(wrapper.getBoundingClientRect().height);
  if (height > HEIGHT_LIMIT) throw new Error('Receipt is too long');

  // The loaded images go to html2canvas as they are, so that the time it spends reading a long receipt
  // on a busy till does not count as waiting for them; any other image is loaded within the image wait.
  const images = new ReceiptImageCache(wrapper.querySelectorAll('img'), IMAGE_WAIT_MS);
  const canvas = await html2canvas(wrapper, {
    width,
    height,
    scale: SCALE,
    backgroundColor: '#ffffff',
    useCORS: true,
    logging: false,
    imageTimeout: IMAGE_WAIT_MS,
    cache: images as unknown as CanvasOptions['cache'],
    onclone: settleCopy,
  });
  const { height: rows, pixels } = downsampleCanvas(canvas, width, SCALE);
  // The canvas's pixels are not needed any more: let them go now rather than at the next collection.
  canvas.width = 0;
  canvas.height = 0;
  return { width, height: rows, pixels };
}

// Empties the page's document after a receipt, so a page that renders one receipt after another
// keeps nothing of the last one (its images, its long layout) while it waits.
export function clearReceipt(): void {
  document.body.replaceChildren();
}
