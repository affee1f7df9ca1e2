// The images html2canvas draws a receipt with.
//
// Left to itself, html2canvas loads every image of its copy of the page again, each with its own clock
// that starts when it meets the image while reading the copy. It reads the whole copy in one go before
// the image's load can be handled, so on a busy till, where reading a long receipt takes longer than
// the image wait, the clock ran out first and the receipt printed without its logo, although this page
// had loaded and redrawn the logo long before. The images this page has loaded are handed over as they
// are; any other one (a style's background image) is loaded here, within the image wait.

export class ReceiptImageCache {
  private readonly images = new Map<string, Promise<HTMLImageElement>>();

  constructor(
    loaded: Iterable<HTMLImageElement>,
    private readonly waitMs: number,
  ) {
    for (const image of loaded) {
      if (image.complete && image.naturalWidth > 0) this.images.set(image.currentSrc || image.src, Promise.resolve(image));
    }
  }

  // Called by html2canvas for each image it meets while reading the copy.
  addImage(src: string): Promise<void> {
    if (!this.images.has(src)) {
      const loading = loadImage(src, this.waitMs);
      // A failed image is dropped when it is drawn; it is not an unhandled rejection meanwhile.
      loading.catch(() => undefined);
      this.images.set(src, loading);
    }
    return Promise.resolve();
  }

  // Called by html2canvas when it draws the image: a failure leaves the image out.
  match(src: string): Promise<HTMLImageElement> {
    return this.images.get(src) ?? Promise.reject(new Error('image not loaded'));
  }
}

// Loads an image as html2canvas would with CORS images allowed: ready on its load, failed on its error
// or when the wait runs out.
function loadImage(src: string, waitMs: number): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    const timer = setTimeout(() => reject(new Error('image timed out')), waitMs);
    image.onload = () => {
      clearTimeout(timer);
      resolve(image);
    };
    image.onerror = () => {
      clearTimeout(timer);
      reject(new Error('image failed'));
    };
    image.crossOrigin = 'anonymous';
    image.src = src;
  });
}
