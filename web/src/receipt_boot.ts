// The receipt window's start: fetch the receipt, have it rendered (by the receipt host when one is
// there, else here with the receipt module loaded on demand), and hand the grey raster, or the
// error, back to the waiting job.

import {
  ACCEPT_WAIT_MS,
  CHANNEL,
  hostIsThere,
  isAnswerTo,
  isTakenNote,
  requestLock,
  type RenderAnswer,
} from './receipt_channel';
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

// The host's answer, or null when the host did not take the request within ACCEPT_WAIT_MS. The
// request's lock is held while the window waits, and let go when it stops waiting: the host skips a
// request whose window no longer waits (gone with its window, or rendered here).
async function renderInHost(data: ReceiptData): Promise<Rendered | null> {
  const id = `${Date.now()}-${Math.random()}`;
  let release!: () => void;
  const released = new Promise<void>((resolve) => {
    release = resolve;
  });
  await new Promise<void>((held) => {
    void navigator.locks.request(requestLock(id), () => {
      held();
      return released;
    });
  });
  const channel = new BroadcastChannel(CHANNEL);
  try {
    return await new Promise<Rendered | null>((resolve) => {
      const giveUp = setTimeout(() => resolve(null), ACCEPT_WAIT_MS);
      channel.onmessage = (event: MessageEvent) => {
        if (isTakenNote(event.data, id)) clearTimeout(giveUp);
        else if (isAnswerTo(event.data, id)) resolve(event.data);
      };
      channel.postMessage({ kind: 'render', id, html: data.html, width: data.width });
    });
  } finally {
    channel.close();
    release();
  }
}

export async function runReceiptView(): Promise<void> {
  // A failure here is left to the page's own error line; the job then ends after its wait.
  const data = await invoke<ReceiptData>('receipt_data');
  let error: string;
  try {
    const rendered = ((await hostIsThere()) && (await renderInHost(data))) || (await renderHere(data));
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
