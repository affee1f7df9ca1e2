// What one page load keeps: the settings that `get_config` returned at page start.

import { invoke } from './ipc';
import type { Config } from './types';

let settings: Config | null = null;

export function keepSettings(config: Config): void {
  settings = config;
}

// The language of the settings as they are now, for opening the settings window: the settings window
// may have saved another one since this page started. "ru" before the page has its settings; the
// page's own when the settings cannot be read.
export async function currentLocale(): Promise<string> {
  const loaded = settings;
  if (!loaded) return 'ru';
  try {
    return (await invoke<Config>('get_config')).locale;
  } catch {
    return loaded.locale;
  }
}

// The query key `view` of the page's URL ("" when absent or empty).
export function currentView(): string {
  return new URLSearchParams(window.location.search).get('view') ?? '';
}
