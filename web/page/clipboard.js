// The clipboard, written at a click: the clipboard's own interface where the
// browser gives it, else the old copy command.

/** Puts `text` on the clipboard; resolves whether it did. Called at a
 * click, as browsers ask: the old copy command, where the clipboard's own
 * interface is missing (an insecure origin) or refuses, must come inside
 * the click's handler. */
export function copyText(/** @type {string} */ text) {
  const clipboard = /** @type {Clipboard | undefined} */ (navigator.clipboard);
  if (clipboard?.writeText === undefined) return Promise.resolve(copyByCommand(text));
  return clipboard.writeText(text).then(() => true, () => copyByCommand(text));
}

/** Copies `text` with the old copy command, from a field made for it. */
function copyByCommand(/** @type {string} */ text) {
  const field = document.createElement('textarea');
  field.value = text;
  field.readOnly = true;
  field.style.position = 'fixed';
  field.style.opacity = '0';
  document.body.append(field);
  field.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  }
  field.remove();
  return copied;
}
