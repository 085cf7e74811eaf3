// Focus tests shared by the key handlers and the text-field rules.

const NON_TEXT_INPUTS = new Set(['checkbox', 'radio', 'range', 'color', 'button', 'submit', 'file', 'reset', 'image', 'hidden']);

/** An input, text area, select or editable element. */
export function isTextField(el) {
  if (!el || typeof el !== 'object') return false;
  const tag = String(el.tagName ?? '').toUpperCase();
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') return !NON_TEXT_INPUTS.has(String(el.type ?? 'text').toLowerCase());
  return Boolean(el.isContentEditable);
}

/** A field whose text the user can edit now: not read-only or disabled, not a select. */
export function isEditableTextField(el) {
  if (!el || typeof el !== 'object') return false;
  const tag = String(el.tagName ?? '').toUpperCase();
  if (tag === 'TEXTAREA' || tag === 'INPUT') {
    if (tag === 'INPUT' && NON_TEXT_INPUTS.has(String(el.type ?? 'text').toLowerCase())) return false;
    return !el.readOnly && !el.disabled;
  }
  return Boolean(el.isContentEditable);
}

/**
 * Whether undo and redo belong to the field's own text: an editable text
 * field, except a number field that holds no typing of its own. Its text is
 * the value it shows (Enter or leaving it committed the typing as an edit),
 * so there they step through the document like anywhere else.
 */
export function takesTextUndo(el) {
  if (!isEditableTextField(el)) return false;
  const data = el.dataset;
  return !(data && data.numberField !== undefined && data.typing !== 'true');
}

export function activeElementOf(doc = globalThis.document) {
  let el = doc?.activeElement ?? null;
  while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
  return el;
}

/**
 * Text undo or redo in the focused text field (the browser's own). A menu
 * accelerator fires before the page sees the key, so Ctrl+Z typed into a
 * field arrives as the menu command "undo"; this gives it back to the field.
 * Answers whether the field took it.
 */
export function textFieldUndo(kind, doc = globalThis.document) {
  const el = activeElementOf(doc);
  if (!isEditableTextField(el)) return false;
  doc.execCommand(kind === 'redo' ? 'redo' : 'undo');
  return true;
}

/** Selects all the text of the focused text field; answers whether there was one. */
export function textFieldSelectAll(doc = globalThis.document) {
  const el = activeElementOf(doc);
  if (!isTextField(el)) return false;
  if (typeof el.select === 'function') el.select();
  else doc.execCommand('selectAll');
  return true;
}
