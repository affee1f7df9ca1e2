// The settings view (window `settings`).

import type { Config } from '../types';

export async function startSettingsView(_config: Config, _version: string): Promise<void> {
  const app = document.getElementById('app');
  if (app) app.className = 'settings';
}
