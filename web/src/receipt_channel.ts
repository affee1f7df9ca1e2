// What a receipt window and the receipt host say to each other. The host is a hidden page of the
// program that stays loaded with the receipt module, its fonts and its compiled code, and renders
// the receipts that the receipt windows hand it; each window keeps its own exchange with the job.
// The host holds the lock HOST_LOCK while it lives, so a window sees whether one is there. A window
// holds the lock of its request (requestLock) while it waits for the host, so the host sees which
// requests still have a window waiting; the host says when it starts one (`taken`), and a window
// whose request is not taken within ACCEPT_WAIT_MS stops waiting and renders the receipt itself.

export const HOST_LOCK = 'zavo-receipt-host';
export const CHANNEL = 'zavo-receipt';

// An idle host takes a request within a few milliseconds. A host that has not taken it after this
// long is busy with something that is not this receipt (or gone), and the window does not wait
// behind it.
export const ACCEPT_WAIT_MS = 1000;

export function requestLock(id: string): string {
  return `${HOST_LOCK}-request-${id}`;
}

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

// The host has started on the request `id`.
export interface TakenNote {
  kind: 'taken';
  id: string;
}

export function isTakenNote(data: unknown, id: string): data is TakenNote {
  const t = data as TakenNote | null;
  return typeof t === 'object' && t !== null && t.kind === 'taken' && t.id === id;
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

// Whether the lock `name` is held now; when that cannot be told, it is not.
export async function lockIsHeld(name: string): Promise<boolean> {
  if (typeof navigator === 'undefined' || !navigator.locks) return false;
  try {
    const { held } = await navigator.locks.query();
    return (held ?? []).some((lock) => lock.name === name);
  } catch {
    return false;
  }
}

// Whether a receipt host holds its lock now; when that cannot be told, none is.
export async function hostIsThere(): Promise<boolean> {
  if (typeof BroadcastChannel === 'undefined') return false;
  return lockIsHeld(HOST_LOCK);
}
