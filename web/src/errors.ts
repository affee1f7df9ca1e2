// Texts of failures as the pages show them.

// The text of a failure: a command's refusal arrives as a plain text; a thrown error shows its message.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

// The text form of what was thrown, as the receipt view hands it back to the waiting job: an error
// object reads as its name, ": " and its message; a command's refusal text stays as it is.
export function thrownText(e: unknown): string {
  if (e instanceof Error) return `${e.name}: ${e.message}`;
  return String(e);
}
