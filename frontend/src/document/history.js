// Edit history of the album document: commands, undo and redo, transactions
// (live previews that land as one step) and system patches that survive undo.
// Documents are never changed in place, so comparisons and the inline image
// guard skip every branch whose identity did not change: an edit costs the
// changed path, not the document.

import { DocumentCommandError } from './errors.js';

export const DEFAULT_HISTORY_DEPTH = 100;

/** Longest `data:` text an edit may write into the document. */
export const INLINE_IMAGE_LIMIT = 32768;

/** Paths (suffixes) where a long inline image is still accepted, with a warning. */
const INLINE_IMAGE_TOLERATED = ['assetUrl', 'rasterFallback.src', 'background.value'];

// ---------------------------------------------------------------------------
// Deep comparison

/**
 * Structural equality of JSON-like values: NaN equals NaN, 0 and -0 differ,
 * keys whose value is undefined are ignored, an array never equals a non-array.
 */
export function deepEqual(a, b) {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  const aIsArray = Array.isArray(a);
  if (aIsArray !== Array.isArray(b)) return false;
  if (aIsArray) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) {
      if (!deepEqual(a[i], b[i])) return false;
    }
    return true;
  }
  let aCount = 0;
  for (const key in a) {
    if (!Object.hasOwn(a, key) || a[key] === undefined) continue;
    aCount += 1;
    if (!Object.hasOwn(b, key) || !deepEqual(a[key], b[key])) return false;
  }
  let bCount = 0;
  for (const key in b) {
    if (Object.hasOwn(b, key) && b[key] !== undefined) bCount += 1;
  }
  return aCount === bCount;
}

// ---------------------------------------------------------------------------
// Commands

/** The command of a builder's result: a command, or {command, ...extra results}. */
export function commandOf(result) {
  if (result && typeof result.apply === 'function' && typeof result.revert === 'function') return result;
  if (result?.command && typeof result.command.apply === 'function') return result.command;
  throw new TypeError('A command builder must return a command {label, apply, revert}');
}

/**
 * One command made of several builders: each builder runs on the result of the
 * previous command; apply runs them in order, revert in reverse order.
 */
export function combineCommands(document, label, builders) {
  if (!Array.isArray(builders) || builders.length === 0) {
    throw new DocumentCommandError('invalidSpreads', 'A combined step needs at least one command');
  }
  const commands = [];
  let current = document;
  for (const build of builders) {
    const command = commandOf(build(current));
    commands.push(command);
    current = command.apply(current);
  }
  const result = current;
  return {
    label,
    apply(doc) {
      if (doc === document) return result;
      return commands.reduce((acc, command) => command.apply(acc), doc);
    },
    revert(doc) {
      return commands.reduceRight((acc, command) => command.revert(acc), doc);
    },
  };
}

/** A builder of a combined step, for `execute` and `preview`. */
export function combinedStep(label, builders) {
  return (document) => combineCommands(document, label, builders);
}

/**
 * The result of a command takes the view fields (`currentSpreadId`, `filePath`)
 * of the document it ran on: commands never move the open spread or the file.
 */
export function keepViewFields(result, source) {
  if (result === source) return result;
  if (typeof result !== 'object' || result === null || Array.isArray(result)) {
    throw new TypeError('A document command must return a document object');
  }
  let out = result;
  for (const key of ['currentSpreadId', 'filePath']) {
    const wanted = source?.[key];
    if (wanted === undefined) {
      if (out[key] !== undefined || Object.hasOwn(out, key)) {
        if (out === result) out = { ...result };
        delete out[key];
      }
    } else if (!Object.is(out[key], wanted)) {
      if (out === result) out = { ...result };
      out[key] = wanted;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Inline image guard

function joinPath(path, key) {
  return path === '' ? String(key) : `${path}.${key}`;
}

function toleratedPath(path) {
  return INLINE_IMAGE_TOLERATED.some((suffix) => path === suffix || path.endsWith(`.${suffix}`));
}

function guardText(text, path) {
  if (text.length <= INLINE_IMAGE_LIMIT || !text.startsWith('data:')) return;
  if (toleratedPath(path)) {
    console.warn(
      `Inline image of ${text.length} characters written to ${path}; this field still waits for file-backed storage`,
    );
    return;
  }
  throw new DocumentCommandError(
    path.startsWith('assets.') ? 'invalidAsset' : 'invalidNodes',
    `A ${text.length}-character data: URL was written to ${path}; store generated images as files, not inside the document`,
  );
}

function guardValue(next, prev, path) {
  if (next === prev) return;
  if (typeof next === 'string') {
    guardText(next, path);
    return;
  }
  if (typeof next !== 'object' || next === null) return;
  if (Array.isArray(next)) {
    const prevArray = Array.isArray(prev) ? prev : null;
    let prevItems = null;
    for (let i = 0; i < next.length; i += 1) {
      const item = next[i];
      if (prevArray) {
        if (prevArray[i] === item) continue;
        if (prevItems === null) prevItems = new Set(prevArray);
        if (prevItems.has(item)) continue;
      }
      guardValue(item, prevArray ? prevArray[i] : undefined, joinPath(path, i));
    }
    return;
  }
  const prevObject = typeof prev === 'object' && prev !== null && !Array.isArray(prev) ? prev : null;
  for (const key of Object.keys(next)) {
    guardValue(next[key], prevObject ? prevObject[key] : undefined, joinPath(path, key));
  }
}

/**
 * Refuses long `data:` URLs that an edit wrote into the document, except in the
 * three fields that still hold inline images (those only warn).
 */
export function checkInlineImages(next, prev) {
  guardValue(next, prev, '');
}

// ---------------------------------------------------------------------------
// History

export class EditHistory {
  constructor({ maxDepth = DEFAULT_HISTORY_DEPTH } = {}) {
    if (!Number.isInteger(maxDepth) || maxDepth <= 0) {
      throw new RangeError(`History depth must be a positive integer, got ${maxDepth}`);
    }
    this.maxDepth = maxDepth;
    this.undoStack = [];
    this.redoStack = [];
    this.nextStateId = 0;
    this.currentStateId = 0;
    this.transaction = null;
    this.systemPatches = [];
  }

  get canUndo() {
    return this.undoStack.length > 0 || this.transaction !== null;
  }

  get canRedo() {
    return this.redoStack.length > 0;
  }

  get undoLabel() {
    if (this.transaction) return this.transaction.label;
    return this.undoStack.length > 0 ? this.undoStack[this.undoStack.length - 1].command.label : null;
  }

  get redoLabel() {
    return this.redoStack.length > 0 ? this.redoStack[this.redoStack.length - 1].command.label : null;
  }

  get stateId() {
    return this.currentStateId;
  }

  get isTransactionActive() {
    return this.transaction !== null;
  }

  get undoDepth() {
    return this.undoStack.length;
  }

  get redoDepth() {
    return this.redoStack.length;
  }

  /** The undo steps from the oldest, then the redo steps from the next to redo. */
  get entries() {
    const list = this.undoStack.map((e) => ({ stateId: e.afterStateId, label: e.command.label }));
    for (let i = this.redoStack.length - 1; i >= 0; i -= 1) {
      const e = this.redoStack[i];
      list.push({ stateId: e.afterStateId, label: e.command.label });
    }
    return list;
  }

  freshStateId() {
    this.nextStateId += 1;
    return this.nextStateId;
  }

  settle(document) {
    if (!this.transaction) return { doc: document, changed: false };
    return this.commit(document);
  }

  record(command) {
    const before = this.currentStateId;
    const after = this.freshStateId();
    this.currentStateId = after;
    this.undoStack.push({ command, beforeStateId: before, afterStateId: after });
    if (this.undoStack.length > this.maxDepth) this.undoStack.splice(0, this.undoStack.length - this.maxDepth);
    this.redoStack.length = 0;
  }

  applyPatches(document) {
    let doc = document;
    for (const patch of this.systemPatches) doc = patch(doc);
    return doc;
  }

  /** Runs a command and records it unless it changed nothing. */
  execute(document, command) {
    const settled = this.settle(document);
    const result = keepViewFields(command.apply(settled.doc), settled.doc);
    if (result === settled.doc || deepEqual(result, settled.doc)) return settled;
    checkInlineImages(result, settled.doc);
    this.record(command);
    return { doc: result, changed: true };
  }

  undo(document) {
    const settled = this.settle(document);
    const entry = this.undoStack.pop();
    if (!entry) return settled;
    this.redoStack.push(entry);
    this.currentStateId = entry.beforeStateId;
    const reverted = keepViewFields(entry.command.revert(settled.doc), settled.doc);
    return { doc: this.applyPatches(reverted), changed: true };
  }

  redo(document) {
    const settled = this.settle(document);
    const entry = this.redoStack.pop();
    if (!entry) return settled;
    this.undoStack.push(entry);
    this.currentStateId = entry.afterStateId;
    const applied = keepViewFields(entry.command.apply(settled.doc), settled.doc);
    return { doc: this.applyPatches(applied), changed: true };
  }

  /** Opens a transaction (committing an open one first) and returns its base. */
  begin(document, label) {
    const settled = this.settle(document);
    this.transaction = { label, base: settled.doc };
    return settled.doc;
  }

  /** Builds from the transaction's base, never from an earlier preview; records nothing. */
  preview(build) {
    if (!this.transaction) throw new Error('preview() called without an open transaction');
    const { base } = this.transaction;
    const result = keepViewFields(commandOf(build(base)).apply(base), base);
    if (result === base || deepEqual(result, base)) return base;
    checkInlineImages(result, base);
    return result;
  }

  /** Closes the transaction and records one step unless the document equals its base. */
  commit(document) {
    if (!this.transaction) throw new Error('commit() called without an open transaction');
    const { label, base } = this.transaction;
    this.transaction = null;
    const committed = keepViewFields(document, base);
    if (committed === base || deepEqual(committed, base)) return { doc: base, changed: false };
    this.record({ label, apply: () => committed, revert: () => base });
    return { doc: committed, changed: true };
  }

  cancel() {
    if (!this.transaction) return null;
    const { base } = this.transaction;
    this.transaction = null;
    return base;
  }

  /**
   * Applies a change the program makes on its own. It is remembered and applied
   * again after every undo and redo, and every state id is renamed so that no
   * remembered saved state matches any longer.
   */
  applySystemPatch(document, patch) {
    const patched = patch(document);
    if (patched === document) return document;
    this.systemPatches.push(patch);
    if (this.transaction) this.transaction.base = patch(this.transaction.base);
    const renamed = new Map();
    const rename = (id) => {
      let fresh = renamed.get(id);
      if (fresh === undefined) {
        fresh = this.freshStateId();
        renamed.set(id, fresh);
      }
      return fresh;
    };
    this.currentStateId = rename(this.currentStateId);
    for (const stack of [this.undoStack, this.redoStack]) {
      for (const entry of stack) {
        entry.beforeStateId = rename(entry.beforeStateId);
        entry.afterStateId = rename(entry.afterStateId);
      }
    }
    return patched;
  }

  clear() {
    this.undoStack = [];
    this.redoStack = [];
    this.systemPatches = [];
    this.transaction = null;
    this.currentStateId = this.freshStateId();
  }
}
