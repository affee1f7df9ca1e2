// How a rendered raster travels to the native side: its grey bytes packed into one text, the base64
// (standard alphabet, padded) of their zlib stream. A receipt is mostly white paper, so the text is a
// small fraction of the raster, where a JSON array took up to four characters a pixel: the program's
// main thread, which receives the call, handles kilobytes instead of megabytes, and a worker unpacks.

type WithBase64 = Uint8Array & { toBase64?: () => string };

// Bytes per String.fromCharCode call: well under the engines' limit on arguments.
const CHUNK = 0x8000;

export function base64Of(bytes: Uint8Array): string {
  const native = (bytes as WithBase64).toBase64;
  if (typeof native === 'function') return native.call(bytes);
  let binary = '';
  for (let at = 0; at < bytes.length; at += CHUNK) {
    binary += String.fromCharCode.apply(null, bytes.subarray(at, at + CHUNK) as unknown as number[]);
  }
  return btoa(binary);
}

export async function packPixels(pixels: Uint8Array): Promise<string> {
  const stream = new Blob([pixels as BlobPart]).stream().pipeThrough(new CompressionStream('deflate'));
  return base64Of(new Uint8Array(await new Response(stream).arrayBuffer()));
}
