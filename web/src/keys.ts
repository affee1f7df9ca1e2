// The page's one key handler. It acts only on the connect view (a page URL without a `view` value):
// F11 toggles full screen, Ctrl or Meta with "," opens the settings window. Failures stay silent.

import { invoke } from './ipc';
import { currentLocale, currentView } from './page_state';

export function installKeyHandler(): void {
  window.addEventListener('keydown', (event) => {
    if (currentView() !== '') return;
    if (event.key === 'F11') {
      event.preventDefault();
      invoke('toggle_fullscreen').catch(() => undefined);
      return;
    }
    if ((event.ctrlKey || event.metaKey) && event.key === ',') {
      event.preventDefault();
      currentLocale()
        .then((locale) => invoke('open_settings', { locale }))
        .catch(() => undefined);
    }
  });
}
