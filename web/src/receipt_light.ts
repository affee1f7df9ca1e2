// Receipts print in the light scheme whatever the desktop or the program's other windows use: the
// receipt's own style sheets are read as if the user preferred light colours, so dark-mode rules of
// the CRM's receipt HTML (white text on black, hidden lines, `light-dark()` and system colours under a
// dark `color-scheme`) never reach the paper.
//
// This is decided on the parsed sheets (the CSSOM), never on the CSS text: the engine has already read
// comments, escapes and strings, so a condition written in any form is seen, and a string that only
// looks like a condition (`content:"(prefers-color-scheme: dark)"`) stays as the receipt wrote it.

// Media conditions on the colour scheme, as the engine writes them back, become conditions with the
// light answer: a dark query is never true, a light query (and the bare feature) always is, at any
// receipt width.
const NEVER = '(max-width: 0px)';
const ALWAYS = '(min-width: 0px)';
const SCHEME_QUERY = /\(\s*prefers-color-scheme\s*(?::\s*([a-z-]+)\s*)?\)/gi;
const SCHEME_FEATURE = /prefers-color-scheme/i;

// The light answer of one media list's text (as the engine serialises it).
export function lightMediaText(media: string): string {
  return media.replace(SCHEME_QUERY, (_, value: string | undefined) =>
    value === undefined || value.toLowerCase() === 'light' ? ALWAYS : NEVER,
  );
}

// Forbids the engine's own dark defaults (form controls, canvas colours) in the receipt; it holds for
// the whole receipt once no receipt rule sets a colour scheme of its own.
export const LIGHT_ONLY_STYLE = ':root{color-scheme:light only}';

interface RuleList {
  readonly length: number;
  [index: number]: CSSRule;
}

function settleRules(rules: RuleList): void {
  for (let i = 0; i < rules.length; i++) {
    const rule = rules[i] as CSSRule & { media?: MediaList; style?: CSSStyleDeclaration; cssRules?: RuleList };
    if (rule.media && SCHEME_FEATURE.test(rule.media.mediaText)) rule.media.mediaText = lightMediaText(rule.media.mediaText);
    // A receipt rule that sets a colour scheme would make `light-dark()` and the system colours
    // (Canvas, CanvasText) of its elements dark.
    if (rule.style && rule.style.getPropertyValue('color-scheme') !== '') rule.style.removeProperty('color-scheme');
    if (rule.cssRules) settleRules(rule.cssRules);
  }
}

// Reads the receipt's sheets (its style elements, already in the document) in the light scheme: every
// media condition on the colour scheme takes its light answer, and no rule or inline style of the
// receipt sets a colour scheme other than the light one that LIGHT_ONLY_STYLE sets for the whole
// document.
export function settleLightScheme(styles: HTMLStyleElement[], receiptRoot: Element): void {
  for (const style of styles) {
    let rules: CSSRuleList | undefined;
    try {
      rules = style.sheet?.cssRules;
    } catch {
      continue; // a sheet of another origin cannot be read; receipts bring none
    }
    if (rules) settleRules(rules);
  }
  for (const element of [receiptRoot, ...Array.from(receiptRoot.querySelectorAll<HTMLElement>('[style]'))]) {
    const style = (element as HTMLElement).style;
    if (style && style.getPropertyValue('color-scheme') !== '') style.removeProperty('color-scheme');
  }
}
