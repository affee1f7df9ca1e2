// How a rendered raster travels to the native side: its grey bytes as one base64 text (standard
// alphabet, padded), a third longer than the bytes instead of a JSON array of up to four characters
// per pixel, which the native side decodes off its main thread.

type WithBase64 = Uint8Array & { toBase64?: () => string };

// Bytes per String.fromCharCode call: well under the engines' limit on arguments.
const CHUNK = 0x8000;

export function pixelsAsBase64(pixels: Uint8Array): string {
  const native = (pixels as WithBase64).toBase64;
  if (typeof native === 'function') return native.call(pixels);
  let binary = '';
  for (let at = 0; at < pixels.length; at += CHUNK) {
    binary += String.fromCharCode.apply(null, pixels.subarray(at, at + CHUNK) as unknown as number[]);
  }
  return btoa(binary);
}
