// Small DOM helpers shared by the views.

export function byId<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

// Shows one text on a status line, in the normal or the error style. A missing line is skipped (the
// view may have been rendered again meanwhile).
export function setStatus(line: HTMLElement | null, text: string, error = false): void {
  if (!line) return;
  line.textContent = text;
  line.classList.toggle('error', error);
}

// Runs an action while its button is disabled and shows the waiting text. Whatever the outcome, the
// button gets its text back and is enabled again if it is still in the page. Resolves with the
// failure (or undefined on success); never rejects.
export async function whileBusy(
  button: HTMLButtonElement,
  waitText: string,
  action: () => Promise<unknown>,
): Promise<{ failed: false } | { failed: true; error: unknown }> {
  const label = button.textContent ?? '';
  button.disabled = true;
  button.textContent = waitText;
  try {
    await action();
    return { failed: false };
  } catch (error) {
    return { failed: true, error };
  } finally {
    if (button.isConnected) {
      button.disabled = false;
      button.textContent = label;
    }
  }
}
