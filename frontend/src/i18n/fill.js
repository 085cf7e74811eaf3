// Placeholder filling: "{name}" (letters, digits, underscore) is replaced by
// the given value; a placeholder without a value stays as written.

export function fillText(text, values = {}) {
  return String(text).replace(/\{(\w+)\}/g, (whole, name) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

/** Reads a table entry: a function is called with the values, a text is filled. */
export function formatText(entry, values = {}) {
  return typeof entry === 'function' ? entry(values) : fillText(entry, values);
}
