// Which features of the window have landed. Every control, menu item (the
// native menu bar's too) and shortcut of a feature that has not landed yet is
// disabled and says "not available yet" in its tooltip; its shortcut shows the
// same notice instead of doing nothing.
//
// One line per feature: `false` until the feature lands. The change that
// brings a feature flips its own line to `true` (and registers its command
// handlers); nothing else here changes.

import { lookupCommand, matchShortcut, START_SCOPE } from './registry.js';
import { commandLabel } from './labels.js';
import { activeElementOf, isTextField } from './focus.js';

// feature: [landed, command ids]
const FEATURES = {
  export: [true, ['export']],
  packaging: [true, ['package-project']],
  assistant: [true, ['open-ai-assistant']],
  updates: [true, ['check-for-updates']],
  rulers: [true, ['toggle-rulers']],
  guides: [true, ['toggle-guides']],
  zoom: [true, ['actual-size', 'fit', 'zoom-in', 'zoom-out', 'pan-view']],
  canvasEditing: [true, ['cancel-gesture', 'copy-layers', 'cut-layers', 'paste-layers', 'nudge-layers', 'nudge-layers-far', 'crop-confirm', 'crop-guide-next']],
  layerCommands: [true, ['duplicate-layers', 'delete-layers', 'layer-forward', 'layer-backward', 'clip-to-below', 'group-layers', 'ungroup-layers', 'rotate-90', 'frame-shape-next', 'frame-shape-previous', 'swap-photos', 'anchor-layer', 'add-photo-slot']],
  layouts: [true, ['layout-next', 'layout-previous']],
  autoDesign: [true, ['refill-spreads', 'rebuild-album']],
  templateText: [true, ['switch-text-to-live']],
  loupe: [true, ['toggle-loupe']],
  albumOverview: [true, ['album-overview']],
  presentation: [true, ['open-presentation']],
  mockup: [true, ['open-mockup']],
  photoLibrary: [true, ['library-copy-paths', 'library-move-selection', 'library-extend-selection', 'library-rate', 'library-clear-rating', 'library-client-pick', 'library-compare-pick-best', 'library-reject', 'library-compare', 'library-clear-selection', 'library-remove']],
  photoImport: [true, []],
};

const FEATURE_OF = new Map();
for (const [feature, [, ids]] of Object.entries(FEATURES)) {
  for (const id of ids) {
    lookupCommand(id);
    FEATURE_OF.set(id, feature);
  }
}

export const FEATURE_NAMES = Object.freeze(Object.keys(FEATURES));

/** Whether a feature has landed; an unknown name is a programming error. */
export function featureAvailable(feature) {
  if (!(feature in FEATURES)) throw new Error(`Unknown feature ${feature}`);
  return FEATURES[feature][0];
}

/** Whether a command's feature has landed (commands of no listed feature always have). */
export function commandAvailable(id) {
  lookupCommand(id);
  const feature = FEATURE_OF.get(id);
  return feature === undefined || FEATURES[feature][0];
}

/** The command ids whose feature has not landed, in registry order of the features. */
export function unavailableCommands() {
  return Object.values(FEATURES).filter(([landed]) => !landed).flatMap(([, ids]) => ids);
}

export const availabilityTexts = {
  en: { notYet: 'not available yet', notYetTitle: (label) => `${label}: not available yet`, importNotYet: 'Importing photos is not available yet' },
  vi: { notYet: 'chưa có trong phiên bản này', notYetTitle: (label) => `${label}: chưa có trong phiên bản này`, importNotYet: 'Nhập ảnh chưa có trong phiên bản này' },
};

const textsOf = (locale) => availabilityTexts[locale] ?? availabilityTexts.vi;

/** The tooltip of an unavailable control: "{label}: not available yet". */
export function unavailableTooltip(label, locale = 'vi') {
  return textsOf(locale).notYetTitle(label);
}

/** The notice of an unavailable command, by its registry label. */
export function unavailableNotice(id, locale = 'vi') {
  return textsOf(locale).notYetTitle(commandLabel(id, locale));
}

// Keys that stay silent even while their feature is missing: Escape belongs
// to menus, dialogs and fields first.
const QUIET = new Set(['cancel-gesture', 'library-clear-selection']);
const MODAL_SELECTOR = 'dialog[open], [role="dialog"][aria-modal="true"], [role="alertdialog"], [role="menu"]';

/** Whether the focus is on the page itself (no control has it), or on the canvas area. */
function focusOnPage(doc) {
  const el = activeElementOf(doc);
  return !el || el === doc.body || el === doc.documentElement || Boolean(el.closest?.('.nubo-workbench'));
}

let scopeProvider = () => START_SCOPE;

/** Who tells the current scope (the editor while it is shown); answers the restore function. */
export function setShortcutScope(provider) {
  const previous = scopeProvider;
  scopeProvider = provider;
  return () => {
    if (scopeProvider === provider) scopeProvider = previous;
  };
}

export const currentShortcutScope = () => scopeProvider();

/**
 * The key-down listener that answers the shortcut of an unavailable command
 * with its notice. deps: {scope() (the workspace, or the start screen),
 * notify(id), hasHandler(id), doc}. Left alone: events already handled or
 * composing; rows that do not fire while typing when a text field has the
 * focus; keys without Ctrl or Alt unless the focus is on the page itself (a
 * focused button keeps its Enter and Space); a command whose handler is
 * registered (its feature answers it); anything while a dialog or menu is open.
 */
export function unavailableShortcutListener(deps) {
  const doc = deps.doc ?? globalThis.document;
  const scope = deps.scope ?? currentShortcutScope;
  const available = deps.available ?? commandAvailable;
  return (event) => {
    if (event.defaultPrevented || event.isComposing) return;
    const row = matchShortcut(event, { scope: scope() });
    if (!row || available(row.id) || QUIET.has(row.id)) return;
    if (deps.hasHandler?.(row.id)) return;
    if (!row.whileTyping && isTextField(activeElementOf(doc))) return;
    const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
    if (plain && !focusOnPage(doc)) return;
    if (doc?.querySelector?.(MODAL_SELECTOR)) return;
    event.preventDefault();
    if (!event.repeat) deps.notify(row.id);
  };
}
