// What a receipt window and the receipt host say to each other. The host is a hidden page of the
// program that stays loaded with the receipt module, its fonts and its compiled code, and renders
// the receipts that the receipt windows hand it; each window keeps its own exchange with the job.
// The host holds the lock HOST_LOCK while it lives, so a window sees whether one is there.

export const HOST_LOCK = 'zavo-receipt-host';
export const CHANNEL = 'zavo-receipt';

export interface RenderRequest {
  kind: 'render';
  id: string;
  html: string;
  width: number;
}

// A rendered receipt (`error` null, `pixels` packed as receipt_pixels.ts packs them) or the text of
// what was thrown.
export interface RenderAnswer {
  kind: 'answer';
  id: string;
  width: number;
  height: number;
  pixels: string;
  error: string | null;
}

export function isRenderRequest(data: unknown): data is RenderRequest {
  const r = data as RenderRequest | null;
  return (
    typeof r === 'object' && r !== null && r.kind === 'render' && typeof r.id === 'string' &&
    typeof r.html === 'string' && typeof r.width === 'number'
  );
}

export function isAnswerTo(data: unknown, id: string): data is RenderAnswer {
  const a = data as RenderAnswer | null;
  return typeof a === 'object' && a !== null && a.kind === 'answer' && a.id === id;
}

// Whether a receipt host holds its lock now; when that cannot be told, none is.
export async function hostIsThere(): Promise<boolean> {
  if (typeof navigator === 'undefined' || !navigator.locks || typeof BroadcastChannel === 'undefined') return false;
  try {
    const { held } = await navigator.locks.query();
    return (held ?? []).some((lock) => lock.name === HOST_LOCK);
  } catch {
    return false;
  }
}
