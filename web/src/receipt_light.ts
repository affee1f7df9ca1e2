// Receipts print in the light scheme whatever the desktop or the program's other windows use: the
// receipt's own style sheets are read as if the user preferred light colours, so dark-mode rules of
// the CRM's receipt HTML (white text on black, hidden lines) never reach the paper.

// Media conditions on the colour scheme become conditions with the light answer: a dark query is
// never true, a light query (and the bare feature) always is, at any receipt width.
const NEVER = '(max-width: 0px)';
const ALWAYS = '(min-width: 0px)';
const SCHEME_QUERY = /\(\s*prefers-color-scheme\s*(?::\s*([a-z-]+)\s*)?\)/gi;

export function asLightScheme(css: string): string {
  return css.replace(SCHEME_QUERY, (_, value: string | undefined) =>
    value === undefined || value.toLowerCase() === 'light' ? ALWAYS : NEVER,
  );
}

// Forbids the engine's own dark defaults (form controls, canvas colours) in the receipt.
export const LIGHT_ONLY_STYLE = ':root{color-scheme:light only}';
