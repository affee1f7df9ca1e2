// Line icons on a 24-unit grid, drawn in the current text colour. Decorative: hidden from assistive
// technology.

function icon(paths: string[], className = ''): string {
  const body = paths.map((d) => `<path d="${d}"/>`).join('');
  const cls = className ? ` class="${className}"` : '';
  return (
    `<svg${cls} viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" ` +
    `stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">${body}</svg>`
  );
}

// Two arrows circling each other.
export const CONNECTING_ICON = icon([
  'M4.6 10.2A7.6 7.6 0 0 1 18.2 7',
  'M19 3.2V7.4H14.8',
  'M19.4 13.8A7.6 7.6 0 0 1 5.8 17',
  'M5 20.8V16.6H9.2',
]);

// A Wi-Fi sign struck through by a diagonal line.
export const OFFLINE_ICON = icon([
  'M2.2 9A14.8 14.8 0 0 1 21.8 9',
  'M5.6 12.6A10 10 0 0 1 18.4 12.6',
  'M9 16.1A5 5 0 0 1 15 16.1',
  'M12 19.6H12.01',
  'M3.4 3.4L20.6 20.6',
]);

// Wi-Fi sign of the network mode card.
export const WIFI_ICON = icon([
  'M2.2 9A14.8 14.8 0 0 1 21.8 9',
  'M5.6 12.6A10 10 0 0 1 18.4 12.6',
  'M9 16.1A5 5 0 0 1 15 16.1',
  'M12 19.6H12.01',
]);

// USB plug of the system printer mode card.
export const USB_PLUG_ICON = icon([
  'M9 2.5V6.5',
  'M15 2.5V6.5',
  'M6.5 6.5H17.5V11A5.5 5.5 0 0 1 6.5 11Z',
  'M12 16.5V21.5',
]);
