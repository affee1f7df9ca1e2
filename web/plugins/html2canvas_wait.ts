// html2canvas copies the receipt into an iframe and, once the iframe has loaded, looks every 50 ms
// whether the copy is complete. It always is by then, so each receipt waited 50 ms for nothing. This
// build step makes that look come after 1 ms; what html2canvas draws does not change. The build
// fails when the code is not found (another html2canvas version), so the wait cannot come back
// unnoticed.
import type { Plugin } from 'vite';

const MODULE = /[\\/]html2canvas[\\/]dist[\\/]html2canvas(\.esm)?\.js$/;
// The polling timer of html2canvas 1.4's iframeLoader.
const WAIT = /(var interval = setInterval\(function \(\) \{\s*if \(documentClone\.body\.childNodes\.length > 0 && documentClone\.readyState === 'complete'\) \{\s*clearInterval\(interval\);\s*resolve\(iframe\);\s*\}\s*\}, )50(\);)/;

export function shortenIframeWait(code: string): string {
  if (!WAIT.test(code)) throw new Error('html2canvas: the iframe wait to shorten was not found');
  return code.replace(WAIT, '$11$2');
}

export function html2canvasWait(): Plugin {
  return {
    name: 'zavo-html2canvas-wait',
    enforce: 'pre',
    transform(code, id) {
      if (!MODULE.test(id.split('?')[0])) return null;
      return { code: shortenIframeWait(code), map: null };
    },
  };
}
