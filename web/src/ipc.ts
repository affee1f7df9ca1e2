// The native bridge of the local pages. The shell injects `window.__ZAVO_IPC__` into the top frame
// before any page script runs; every other module talks to the native side through this one.

export type Unlisten = () => Promise<void>;

interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __ZAVO_IPC__?: NativeBridge;
  }
}

function bridge(): NativeBridge {
  const b = window.__ZAVO_IPC__;
  if (!b) throw new Error('native bridge unavailable');
  return b;
}

// Invokes a native command with one object of named arguments. Resolves with the command's JSON
// result; rejects with the command's error text.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

// Listens for a native event; resolves with the function that stops listening.
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  try {
    return bridge().listen(event, (payload) => handler(payload as T));
  } catch (e) {
    return Promise.reject(e);
  }
}
