// The receipt host: a hidden page that the program keeps open once it has printed, in the web process
// that every receipt window shares. It loads the receipt module once and renders, one after the
// other, the receipts that receipt windows hand it over the channel, so a receipt is laid out and
// rasterised in a warm page (fonts decoded, code compiled) instead of a fresh one. It calls no
// command: the windows keep the exchange with the job.

import {
  CHANNEL,
  HOST_LOCK,
  isRenderRequest,
  lockIsHeld,
  requestLock,
  type RenderAnswer,
  type RenderRequest,
} from './receipt_channel';
import { thrownText } from './errors';
import { packPixels } from './receipt_pixels';

export function runReceiptHost(): void {
  const receipt = import('./receipt');
  const channel = new BroadcastChannel(CHANNEL);
  let queue = Promise.resolve();

  // Never fails: whatever goes wrong, the window gets an answer with the text of what was thrown. A
  // request whose window no longer waits (destroyed after its job ended, or rendering by itself) is
  // skipped: nobody would read its answer.
  async function render(request: RenderRequest): Promise<void> {
    if (!(await lockIsHeld(requestLock(request.id)))) return;
    channel.postMessage({ kind: 'taken', id: request.id });
    let answer: RenderAnswer;
    let module: Awaited<typeof receipt> | undefined;
    try {
      module = await receipt;
      const image = await module.renderReceipt(request.html, request.width);
      answer = {
        kind: 'answer',
        id: request.id,
        width: image.width,
        height: image.height,
        pixels: await packPixels(image.pixels),
        error: null,
      };
    } catch (e) {
      answer = { kind: 'answer', id: request.id, width: 0, height: 0, pixels: '', error: thrownText(e) };
    }
    try {
      module?.clearReceipt();
    } catch {
      // The next receipt sets the document up anew anyway.
    }
    channel.postMessage(answer);
  }

  channel.onmessage = (event: MessageEvent) => {
    const request: unknown = event.data;
    if (!isRenderRequest(request)) return;
    queue = queue.then(() => render(request));
  };
  // Held for the life of the page: its end (a closed window, a lost web process) releases it.
  void navigator.locks.request(HOST_LOCK, () => new Promise<void>(() => undefined));
}
