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
  // A disabled button loses the keyboard focus (the engine drops it at its next style update): one
  // that had it gets it back when it is enabled again, so that a user on the keyboard goes on from
  // where the action was started, unless the focus went somewhere else meanwhile.
  const hadFocus = document.activeElement === button;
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
      const now = document.activeElement;
      if (hadFocus && (now === null || now === document.body || now === button)) button.focus();
    }
  }
}

// An Armenian ending joined by a hyphen to the word before it ("Wi‑Fi-ը", "<host>-ին") stays on that
// word's line, where the browsers would break after the hyphen and leave the ending alone on the
// next. The text itself is unchanged: the joined word is only kept from breaking.
const HYPHENATED_ENDING = /\S+-[\u0531-\u0587]+/gu;

export function setTextKeepingEndings(element: HTMLElement, text: string): void {
  element.textContent = '';
  let last = 0;
  for (const match of text.matchAll(HYPHENATED_ENDING)) {
    const at = match.index ?? 0;
    element.append(text.slice(last, at));
    const word = document.createElement('span');
    word.className = 'nobreak';
    word.textContent = match[0];
    element.append(word);
    last = at + match[0].length;
  }
  element.append(text.slice(last));
}
