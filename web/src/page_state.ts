// What one page load keeps: the settings that `get_config` returned at page start.

import type { Config } from './types';

let settings: Config | null = null;

export function loadedSettings(): Config | null {
  return settings;
}

export function keepSettings(config: Config): void {
  settings = config;
}

// The query key `view` of the page's URL ("" when absent or empty).
export function currentView(): string {
  return new URLSearchParams(window.location.search).get('view') ?? '';
}
