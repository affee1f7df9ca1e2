// The receipt window's start: fetch the receipt, render it with the receipt module (loaded on demand),
// and hand the grey raster, or the error, back to the waiting job.

import { thrownText } from './errors';
import { invoke } from './ipc';

interface ReceiptData {
  html: string;
  width: number;
}

export async function runReceiptView(): Promise<void> {
  // A failure here is left to the page's own error line; the job then ends after its wait.
  const data = await invoke<ReceiptData>('receipt_data');
  try {
    const receipt = await import('./receipt');
    // Taking the member through the module object keeps every export of the receipt module in the
    // build (the bundler drops exports that no code names), so the module keeps its whole interface.
    const renderReceipt: typeof receipt.renderReceipt = Reflect.get(receipt, 'renderReceipt');
    const image = await renderReceipt(data.html, data.width);
    await invoke('finish_receipt', {
      width: image.width,
      height: image.height,
      pixels: Array.from(image.pixels),
      error: null,
    });
  } catch (e) {
    // Tell the job at once instead of letting it wait for its time limit.
    await invoke('finish_receipt', { width: 0, height: 0, pixels: [], error: thrownText(e) });
  }
}
