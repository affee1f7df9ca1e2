// The receipt window's start: fetch the receipt, have it rendered (by the receipt host when one is
// there, else here with the receipt module loaded on demand), and hand the grey raster, or the
// error, back to the waiting job.

import { CHANNEL, hostIsThere, isAnswerTo, type RenderAnswer } from './receipt_channel';
import { thrownText } from './errors';
import { invoke } from './ipc';
import { packPixels } from './receipt_pixels';

interface ReceiptData {
  html: string;
  width: number;
}

type Rendered = Pick<RenderAnswer, 'width' | 'height' | 'pixels' | 'error'>;

async function renderHere(data: ReceiptData): Promise<Rendered> {
  const receipt = await import('./receipt');
  // Taking the member through the module object keeps every export of the receipt module in the
  // build (the bundler drops exports that no code names), so the module keeps its whole interface.
  const renderReceipt: typeof receipt.renderReceipt = Reflect.get(receipt, 'renderReceipt');
  const image = await renderReceipt(data.html, data.width);
  return { width: image.width, height: image.height, pixels: await packPixels(image.pixels), error: null };
}

function renderInHost(data: ReceiptData): Promise<Rendered> {
  const id = `${Date.now()}-${Math.random()}`;
  const channel = new BroadcastChannel(CHANNEL);
  return new Promise((resolve) => {
    channel.onmessage = (event: MessageEvent) => {
      if (!isAnswerTo(event.data, id)) return;
      channel.close();
      resolve(event.data);
    };
    channel.postMessage({ kind: 'render', id, html: data.html, width: data.width });
  });
}

export async function runReceiptView(): Promise<void> {
  // A failure here is left to the page's own error line; the job then ends after its wait.
  const data = await invoke<ReceiptData>('receipt_data');
  let error: string;
  try {
    const rendered = (await hostIsThere()) ? await renderInHost(data) : await renderHere(data);
    if (rendered.error !== null) throw rendered.error;
    await invoke('finish_receipt', {
      width: rendered.width,
      height: rendered.height,
      pixels: rendered.pixels,
      error: null,
    });
    return;
  } catch (e) {
    error = thrownText(e);
  }
  // Tell the job at once instead of letting it wait for its time limit.
  await invoke('finish_receipt', { width: 0, height: 0, pixels: [], error });
}
