// Values fixed when the pages are built (environment variables of the page build).

function origin(value: string | undefined, fallback: string): string {
  return value && value.length > 0 ? value : fallback;
}

export const CRM_ORIGIN: string = origin(import.meta.env.VITE_ZAVO_CRM_ORIGIN, 'https://crm.zavo.example');
export const API_ORIGIN: string = origin(import.meta.env.VITE_ZAVO_API_ORIGIN, 'https://api.zavo.example');
// The maker's site name in capitals: the connect view's version line and the sample receipt's head.
export const BRAND_LINE: string = origin(import.meta.env.VITE_ZAVO_BRAND_LINE, 'ZAVO.EXAMPLE');

// The host of an origin as URL parsing gives it (the port only when written and not the default).
export function hostOf(originText: string): string {
  try {
    return new URL(originText).host;
  } catch {
    return '';
  }
}

export const CRM_HOST: string = hostOf(CRM_ORIGIN);
export const API_HOST: string = hostOf(API_ORIGIN);
