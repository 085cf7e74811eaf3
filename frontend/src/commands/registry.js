// The command registry: every user command that has a keyboard shortcut or a
// menu item, in one fixed, ordered list. It feeds the page's key handling,
// the key caps of tooltips, menus and the Shortcuts tab, and the menu command
// ids the native menu bar sends.
//
// Key specs: {code, mod?, shift?, alt?, ctrl?} with `mod` meaning Control (or
// the Super/Command key), or {char} for a key matched by the character it
// types. On Linux the caps read "Ctrl", "Alt" and "Shift".

const key = (code, mods = '') => {
  const spec = { code };
  if (mods.includes('m')) spec.mod = true;
  if (mods.includes('s')) spec.shift = true;
  if (mods.includes('a')) spec.alt = true;
  if (mods.includes('c')) spec.ctrl = true;
  return Object.freeze(spec);
};
const char = (c) => Object.freeze({ char: c });
const arrows = (mods = '') => ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].map((c) => key(c, mods));

export const GROUPS = Object.freeze(['file', 'edit', 'layers', 'layout', 'view', 'present', 'library', 'presentation']);
export const WORKSPACES = Object.freeze(['library', 'album', 'social', 'slide']);
/** The scope of the start screen (project library): only global rows apply there. */
export const START_SCOPE = 'start';

const AS = ['album', 'social'];
const ALL = ['library', 'album', 'social', 'slide'];
const LIB = ['library'];
const PRES = ['presentation'];

// id, keys, scopes, whileTyping, source, handledBy, group, extra
const ROWS = [
  ['new-project', [key('KeyN', 'm')], 'global', true, 'menu', 'menu', 'file'],
  ['open-project', [key('KeyO', 'm')], 'global', true, 'menu', 'menu', 'file'],
  ['open-recent', [], 'global', true, 'menu', 'menu', 'file'],
  ['clear-recent', [], 'global', true, 'menu', 'menu', 'file'],
  ['save', [key('KeyS', 'm')], 'global', true, 'menu', 'menu', 'file'],
  ['save-as', [key('KeyS', 'ms')], 'global', true, 'menu', 'menu', 'file'],
  ['package-project', [], 'global', true, 'menu', 'menu', 'file'],
  ['export', [key('KeyE', 'm')], 'global', true, 'menu', 'menu', 'file'],
  ['preferences', [key('Comma', 'm')], 'global', true, 'menu', 'menu', 'file'],
  ['check-for-updates', [], 'global', true, 'menu', 'menu', 'file'],
  ['undo', [key('KeyZ', 'm')], 'global', false, 'menu', 'menu', 'edit'],
  ['redo', [key('KeyZ', 'ms')], 'global', false, 'menu', 'menu', 'edit'],
  ['select-all', [key('KeyA', 'm')], 'global', false, 'menu', 'menu', 'edit'],
  ['cancel-gesture', [key('Escape')], AS, false, 'page', 'canvas', 'edit'],
  ['copy-layers', [key('KeyC', 'm')], AS, false, 'edit', 'canvas', 'edit'],
  ['cut-layers', [key('KeyX', 'm')], AS, false, 'edit', 'canvas', 'edit'],
  ['paste-layers', [key('KeyV', 'm')], AS, false, 'edit', 'canvas', 'edit'],
  ['duplicate-layers', [key('KeyD', 'm')], AS, false, 'page', 'shell', 'layers'],
  ['delete-layers', [key('Backspace'), key('Delete')], AS, false, 'page', 'shell', 'layers'],
  ['layer-forward', [key('BracketRight', 'm')], AS, false, 'page', 'shell', 'layers'],
  ['layer-backward', [key('BracketLeft', 'm')], AS, false, 'page', 'shell', 'layers'],
  ['clip-to-below', [key('KeyG', 'ma')], AS, false, 'page', 'shell', 'layers'],
  ['group-layers', [key('KeyG', 'm')], AS, false, 'page', 'shell', 'layers'],
  ['ungroup-layers', [key('KeyG', 'ms')], AS, false, 'page', 'shell', 'layers'],
  ['nudge-layers', arrows(), AS, false, 'page', 'canvas', 'layers'],
  ['nudge-layers-far', arrows('s'), AS, false, 'page', 'canvas', 'layers'],
  ['crop-confirm', [key('Enter')], AS, false, 'page', 'canvas', 'layers'],
  ['crop-guide-next', [key('KeyO')], AS, false, 'page', 'canvas', 'layers'],
  ['rotate-90', [key('KeyR')], AS, false, 'page', 'shell', 'layers'],
  ['frame-shape-next', [key('KeyU')], AS, false, 'page', 'shell', 'layers'],
  ['frame-shape-previous', [key('KeyU', 's')], AS, false, 'page', 'shell', 'layers'],
  ['swap-photos', [key('KeyS')], AS, false, 'page', 'shell', 'layers'],
  ['anchor-layer', [key('KeyG')], AS, false, 'page', 'shell', 'layers'],
  ['add-photo-slot', [key('KeyN')], AS, false, 'page', 'shell', 'layout'],
  ['layout-next', [key('KeyL')], AS, false, 'page', 'shell', 'layout'],
  ['layout-previous', [key('KeyL', 's')], AS, false, 'page', 'shell', 'layout'],
  ['refill-spreads', [key('KeyD', 'ms')], ['album'], false, 'page', 'shell', 'layout'],
  ['switch-text-to-live', [], AS, false, 'page', 'shell', 'layers'],
  ['rebuild-album', [], AS, false, 'page', 'shell', 'layout'],
  ['actual-size', [key('Digit1', 'm')], AS, true, 'menu', 'menu', 'view', { alternates: [key('Numpad1', 'm')] }],
  ['fit', [key('Digit0', 'm')], AS, true, 'menu', 'menu', 'view', { alternates: [key('Numpad0', 'm')] }],
  ['zoom-in', [key('Equal', 'm')], AS, true, 'menu', 'menu', 'view', { alternates: [key('NumpadAdd', 'm'), key('Equal', 'ms')] }],
  ['zoom-out', [key('Minus', 'm')], AS, true, 'menu', 'menu', 'view', { alternates: [key('NumpadSubtract', 'm')] }],
  ['pan-view', [key('Space')], AS, false, 'page', 'canvas', 'view', { hold: true }],
  ['toggle-rulers', [key('KeyR', 'm')], AS, false, 'page', 'canvas', 'view'],
  ['toggle-guides', [key('Semicolon', 'm')], AS, false, 'page', 'canvas', 'view'],
  ['toggle-browser', [key('Digit1', 'ma')], ALL, false, 'page', 'shell', 'view'],
  ['toggle-inspector', [key('Digit2', 'ma')], ALL, false, 'page', 'shell', 'view'],
  ['toggle-page-strip', [key('Digit3', 'ma')], AS, false, 'page', 'shell', 'view'],
  ['swap-panels', [key('Digit4', 'ma')], ALL, false, 'page', 'shell', 'view'],
  ['toggle-loupe', [key('KeyP')], AS, false, 'page', 'shell', 'view'],
  ['album-overview', [key('KeyG', 's')], ['album'], false, 'page', 'shell', 'view'],
  ['shortcuts-help', [char('?')], ALL, false, 'page', 'shell', 'view'],
  ['open-presentation', [key('KeyQ')], AS, false, 'page', 'shell', 'present'],
  ['open-mockup', [], ALL, false, 'page', 'shell', 'present'],
  ['open-ai-assistant', [key('KeyJ', 'm')], AS, false, 'page', 'shell', 'present'],
  ['library-copy-paths', [key('KeyC', 'm')], LIB, false, 'edit', 'library', 'library'],
  ['library-move-selection', arrows(), LIB, false, 'page', 'library', 'library'],
  ['library-extend-selection', arrows('s'), LIB, false, 'page', 'library', 'library'],
  ['library-rate', ['Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5'].map((c) => key(c)), LIB, false, 'page', 'library', 'library'],
  ['library-clear-rating', [key('Digit0')], LIB, false, 'page', 'library', 'library'],
  ['library-client-pick', [key('KeyP')], LIB, false, 'page', 'library', 'library'],
  ['library-compare-pick-best', [key('KeyB')], LIB, false, 'page', 'library', 'library'],
  ['library-reject', [key('KeyX')], LIB, false, 'page', 'library', 'library'],
  ['library-compare', [key('Enter')], LIB, false, 'page', 'library', 'library'],
  ['library-clear-selection', [key('Escape')], LIB, false, 'page', 'library', 'library'],
  ['library-remove', [key('Backspace'), key('Delete')], LIB, false, 'page', 'library', 'library'],
  ['presentation-next', [key('ArrowRight')], PRES, false, 'page', 'presentation', 'presentation'],
  ['presentation-previous', [key('ArrowLeft')], PRES, false, 'page', 'presentation', 'presentation'],
  ['presentation-autoplay', [key('Space')], PRES, false, 'page', 'presentation', 'presentation'],
  ['presentation-close', [key('KeyQ'), key('Escape')], PRES, true, 'page', 'presentation', 'presentation'],
];

export const COMMANDS = Object.freeze(
  ROWS.map(([id, keys, scopes, whileTyping, source, handledBy, group, extra = {}]) =>
    Object.freeze({
      id,
      keys: Object.freeze(keys),
      alternates: Object.freeze(extra.alternates ?? []),
      scopes: scopes === 'global' ? 'global' : Object.freeze([...scopes]),
      whileTyping,
      hold: extra.hold ?? false,
      source,
      handledBy,
      group,
    }),
  ),
);

const BY_ID = new Map(COMMANDS.map((row) => [row.id, row]));

/** The 17 ids the native menu bar may send. */
export const MENU_COMMAND_IDS = Object.freeze([
  'open-recent', 'clear-recent', 'new-project', 'open-project', 'save', 'save-as', 'package-project', 'export',
  'undo', 'redo', 'select-all', 'preferences', 'check-for-updates', 'actual-size', 'fit', 'zoom-in', 'zoom-out',
]);

export const isMenuCommandId = (id) => MENU_COMMAND_IDS.includes(id);

/** The registry row of an id; an unknown id is a programming error. */
export function lookupCommand(id) {
  const row = BY_ID.get(id);
  if (!row) throw new Error(`Unknown shortcut ${id}`);
  return row;
}

export const isCommandId = (id) => BY_ID.has(id);

const KEY_TO_CODE = {
  ' ': 'Space', ',': 'Comma', '.': 'Period', ';': 'Semicolon', '=': 'Equal', '+': 'Equal', '-': 'Minus',
  '−': 'Minus', '[': 'BracketLeft', ']': 'BracketRight', '/': 'Slash', '`': 'Backquote',
};

/** The key code of an event: its physical code, else derived from the typed key. */
export function eventKeyCode(event) {
  if (event.code) return event.code;
  const k = event.key ?? '';
  if (/^[a-z]$/i.test(k)) return `Key${k.toUpperCase()}`;
  if (/^[0-9]$/.test(k)) return `Digit${k}`;
  return KEY_TO_CODE[k] ?? k;
}

/** Whether a key spec matches a key event. */
export function matchesKeySpec(spec, event) {
  const command = Boolean(event.metaKey);
  const control = Boolean(event.ctrlKey);
  if (Boolean(spec.mod) !== (command || control)) return false;
  if (Boolean(spec.alt) !== Boolean(event.altKey)) return false;
  if (spec.ctrl && !(command && control)) return false;
  if (spec.char !== undefined) return event.key === spec.char;
  if (Boolean(spec.shift) !== Boolean(event.shiftKey)) return false;
  return spec.code === eventKeyCode(event);
}

/** "global" always passes; a list passes in one of its scopes, never on the start screen. */
export function scopePasses(row, scope) {
  if (row.scopes === 'global') return true;
  return scope !== START_SCOPE && row.scopes.includes(scope);
}

/**
 * The first row (in registry order) that passes the filter {scope, sources?,
 * handledBy?} and one of whose keys or alternates matches the event; else null.
 */
export function matchShortcut(event, filter) {
  const handledBy = filter.handledBy === undefined ? null : [].concat(filter.handledBy);
  for (const row of COMMANDS) {
    if (!scopePasses(row, filter.scope)) continue;
    if (filter.sources && !filter.sources.includes(row.source)) continue;
    if (handledBy && !handledBy.includes(row.handledBy)) continue;
    if (row.keys.some((s) => matchesKeySpec(s, event)) || row.alternates.some((s) => matchesKeySpec(s, event))) {
      return row;
    }
  }
  return null;
}

const CODE_CAPS = {
  Comma: ',', Period: '.', Semicolon: ';', Equal: '=', Minus: '−', BracketLeft: '[', BracketRight: ']',
  Slash: '/', Backquote: '`', Backspace: '⌫', Delete: '⌦', Tab: '⇥',
  ArrowLeft: '←', ArrowRight: '→', ArrowUp: '↑', ArrowDown: '↓',
};
const KEY_NAMES = {
  en: { Space: 'Space', Enter: 'Enter', Escape: 'Esc' },
  vi: { Space: 'Phím cách', Enter: 'Enter', Escape: 'Esc' },
};
export const MODIFIER_CAPS = Object.freeze({ ctrl: 'Super', alt: 'Alt', shift: 'Shift', mod: 'Ctrl' });

/** The caps of one key spec, as a list ("Ctrl", "Shift", "S"). */
export function keySpecCaps(spec, locale = 'vi') {
  const caps = [];
  if (spec.mod) caps.push(MODIFIER_CAPS.mod);
  if (spec.ctrl) caps.push(MODIFIER_CAPS.ctrl);
  if (spec.alt) caps.push(MODIFIER_CAPS.alt);
  if (spec.shift && spec.char === undefined) caps.push(MODIFIER_CAPS.shift);
  if (spec.char !== undefined) {
    caps.push(spec.char);
    return caps;
  }
  const code = spec.code;
  const names = KEY_NAMES[locale] ?? KEY_NAMES.vi;
  let cap;
  if (/^Key[A-Z]$/.test(code)) cap = code.slice(3);
  else if (/^Digit[0-9]$/.test(code)) cap = code.slice(5);
  else if (names[code]) cap = names[code];
  else cap = CODE_CAPS[code] ?? code;
  caps.push(cap);
  return caps;
}

/** The caps of a row's first key, or null when it has none. */
export function shortcutCaps(id, locale = 'vi') {
  const row = lookupCommand(id);
  return row.keys.length > 0 ? keySpecCaps(row.keys[0], locale) : null;
}

/** Caps written as one text: "Ctrl+Shift+S". */
export function formatCaps(caps) {
  return caps ? caps.join('+') : '';
}

/** Every key of a row as caps, for the Shortcuts tab. */
export function allShortcutCaps(id, locale = 'vi') {
  return lookupCommand(id).keys.map((spec) => keySpecCaps(spec, locale));
}
