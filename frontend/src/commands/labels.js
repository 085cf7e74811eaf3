// A command's label and its tooltip with key caps, in a locale.

import { formatCaps, lookupCommand, shortcutCaps } from './registry.js';
import { commandTexts } from './texts.js';

export function commandLabel(id, locale = 'vi') {
  lookupCommand(id);
  return (commandTexts[locale] ?? commandTexts.vi).labels[id];
}

/** "Save (Ctrl+S)", or the label alone when the command has no key. */
export function commandTooltip(id, locale = 'vi') {
  const caps = shortcutCaps(id, locale);
  const label = commandLabel(id, locale);
  return caps ? `${label} (${formatCaps(caps)})` : label;
}
