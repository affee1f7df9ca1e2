// The update status line of the settings view, from the payload of the event "update-status".

import { fill } from '../i18n';
import type { Texts } from '../texts';
import type { UpdateStatus } from '../types';

export function updateStatusText(status: UpdateStatus, t: Texts): string {
  switch (status.state) {
    case 'checking':
      return t.checking;
    case 'available':
      return `${t.available} ${status.version ?? ''}`;
    case 'rolled-back':
      return fill(t.rolledBack, { version: status.version ?? '' });
    case 'failed':
      return t.updateFailed;
    case 'unsigned':
      return t.unsigned;
    case 'downloading':
      return `${t.downloading} ${Math.round(typeof status.percent === 'number' ? status.percent : 0)}%`;
    default:
      return t.current;
  }
}

// A state that ends an update attempt well: it replaces a failure line that an earlier attempt left
// on the page status line.
export function endsInSuccess(status: UpdateStatus | null): boolean {
  return status !== null && ['up-to-date', 'available', 'downloading', 'rolled-back'].includes(status.state);
}

// The install button is shown exactly while the last state received is "available".
export function showsInstall(status: UpdateStatus | null): boolean {
  return status?.state === 'available';
}
