// The page's side of the drawing journal. A drawing (a decoration's SVG) the
// page has not yet painted in time at the size it is about to paint it is
// first marked as painting in the core's journal, a small file that
// outlives the page and the program; only once the core has it on disk is
// the drawing handed to the engine. Two frames later it has been painted:
// the mark is taken back and the drawing is known, at that size and below,
// in this page's local storage (losing the last of those writes costs a
// mark, never a drawing). A page that stops answering while it paints is
// ended by the shell, and the drawings it was painting are held: the plan
// draws each as a marked placeholder without reading it, and an import of
// the same drawing is refused. So a drawing no budget foresaw costs one
// wait, never an album.
//
// Drawings are marked in batches (all a spread asks for at once, and the
// marks of drawings painted meanwhile ride along), and never again once
// known: an album of known drawings opens without any mark. Without the
// desktop core, or when a mark cannot be written, drawings are painted as
// before. Pure apart from what is handed in: loads in node.

import { drawingKey } from './drawing-key.js';

/** Local storage key of the drawings known to paint in time: {key: size class}. */
export const KNOWN_DRAWINGS_KEY = 'nubo.drawings.known';
/** How many known drawings are kept (the least recently painted go first). */
export const KNOWN_DRAWINGS_MAX = 4000;
/** How long a marked drawing waits to be taken up by a screen or a painter before it is unmarked. */
const UNUSED_MS = 1500;

/**
 * The size class of a drawing painted over `pixels` device pixels: each
 * class is four times the area of the one below (twice the zoom). A drawing
 * known at a class is known at every class below it.
 */
export const sizeClass = (pixels) => (Number.isFinite(pixels) && pixels > 1 ? Math.ceil(Math.log2(pixels) / 2) : 0);

/**
 * A journal over `native` ({read, mark, release}, the checked wrappers),
 * `storage` (local storage or null), `nextFrame` (requestAnimationFrame),
 * `later` (a timer: (fn, ms) → id), `spinName` (the test's drawing name
 * that makes the page spin once it is handed over, or null).
 */
export function createDrawingJournal({
  native, storage = null, nextFrame = (fn) => setTimeout(fn, 16), later = (fn, ms = 0) => setTimeout(fn, ms),
  log = console, spinName = () => null,
} = {}) {
  // "off": nothing is marked, everything is painted (no core, or before the
  // window's start step); "starting": the held drawings are being read and
  // nothing new is painted meanwhile; "on".
  let phase = 'off';
  const stopped = new Map(); // key or sanitised key → {key, alt, name, alone}
  const known = new Map(); // key → size class, least recently painted first
  const unmarked = new Set(); // keys painted without a mark (the mark could not be written)
  const wanted = new Map(); // key → {key, alt, name, cls}: to be marked
  const painting = new Map(); // key → {alt, name, cls, drawn, holds, handed}: marked, not yet painted
  const waiters = new Set(); // (change) => void
  const listeners = new Set();
  let ended = null;
  let version = 0;
  let heldVersion = 0; // rises when the held drawings change
  let chain = Promise.resolve();
  let marking = false;
  let flushSet = false;
  let closeSet = false;
  let saveSet = false;

  const bump = () => {
    version += 1;
    for (const fn of [...listeners]) fn(version);
    for (const fn of [...waiters]) fn();
  };

  function loadKnown() {
    if (!storage) return;
    try {
      const value = JSON.parse(storage.getItem(KNOWN_DRAWINGS_KEY) ?? '{}');
      if (value && typeof value === 'object' && !Array.isArray(value)) {
        for (const [key, cls] of Object.entries(value)) if (Number.isInteger(cls) && cls >= 0) known.set(key, cls);
      }
    } catch {
      // unreadable: every drawing is marked once more
    }
  }

  function saveKnown() {
    if (!storage || saveSet) return;
    saveSet = true;
    later(() => {
      saveSet = false;
      while (known.size > KNOWN_DRAWINGS_MAX) known.delete(known.keys().next().value);
      try {
        storage.setItem(KNOWN_DRAWINGS_KEY, JSON.stringify(Object.fromEntries(known)));
      } catch (error) {
        log.warn?.('The drawings known to paint in time could not be kept', error);
      }
    }, 500);
  }

  /** Runs the core's marks one after the other, in the order they were made. */
  function send(mark) {
    const run = chain.then(() => native.mark(mark));
    chain = run.catch(() => {});
    return run;
  }

  function heldEntry(key, alt) {
    return stopped.get(key) ?? (alt ? stopped.get(alt) : undefined) ?? null;
  }

  /** Whether `key` may be painted at `cls` now, without a mark. */
  function clear(key, cls) {
    if (phase === 'off' || unmarked.has(key)) return true;
    const k = known.get(key);
    if (k !== undefined && k >= cls) return true;
    const p = painting.get(key);
    return Boolean(p && p.cls >= cls);
  }

  function want(key, altOf, name, cls) {
    const had = wanted.get(key);
    if (had) {
      had.cls = Math.max(had.cls, cls);
      return;
    }
    const p = painting.get(key);
    wanted.set(key, { key, alt: p?.alt ?? altOf(), name: String(name ?? ''), cls: Math.max(cls, p?.cls ?? 0) });
    if (!flushSet) {
      flushSet = true;
      later(flush, 0);
    }
  }

  function flush() {
    flushSet = false;
    if (phase === 'starting' || marking || wanted.size === 0) return;
    if (phase === 'off') {
      wanted.clear();
      bump();
      return;
    }
    const batch = [...wanted.values()];
    wanted.clear();
    marking = true;
    send({ painting: batch.map(({ key, alt, name }) => ({ key, alt, name })) }).then(
      () => {
        for (const d of batch) {
          const p = painting.get(d.key);
          if (p) p.cls = Math.max(p.cls, d.cls);
          else painting.set(d.key, { alt: d.alt, name: d.name, cls: d.cls, drawn: -1, holds: 0, handed: false });
        }
        // A drawing no screen took up meanwhile (the spread changed) is unmarked, not known: the
        // shell watches the page while anything is marked.
        later(() => unmarkUnused(batch.map((d) => d.key)), UNUSED_MS);
      },
      (error) => {
        // Not on disk: painted as before, without the journal's guard.
        log.warn?.('The drawings to paint could not be marked; they are painted without the journal', error);
        for (const d of batch) unmarked.add(d.key);
      },
    ).finally(() => {
      marking = false;
      bump();
      if (wanted.size > 0) flush();
    });
  }

  function spinIfAsked(entries) {
    const name = spinName();
    if (name && entries.some((p) => p.name === name)) {
      // The test's drawing that never finishes painting: the page gives no answer from here on.
      for (;;) { /* spin */ }
    }
  }

  function unmarkUnused(keys) {
    const unused = keys.filter((key) => {
      const p = painting.get(key);
      return p && !p.handed && p.holds === 0;
    });
    if (unused.length === 0) return;
    for (const key of unused) painting.delete(key);
    send({ painted: unused }).catch((error) => log.warn?.('Unused drawings could not be unmarked', error));
    bump();
  }

  /** Takes back the marks of painted drawings (`keys`), which are known from now on. */
  function close(keys) {
    if (keys.length === 0) return;
    for (const key of keys) {
      const p = painting.get(key);
      const before = known.get(key) ?? 0;
      painting.delete(key);
      known.delete(key);
      known.set(key, Math.max(p.drawn, before, 0));
    }
    saveKnown();
    send({ painted: keys }).catch((error) => log.warn?.('Painted drawings could not be unmarked', error));
    bump();
  }

  /** Two frames after a drawing was handed over to a screen it has been painted: its mark is taken back. */
  function scheduleClose() {
    if (closeSet) return;
    closeSet = true;
    nextFrame(() => {
      spinIfAsked([...painting.values()].filter((p) => p.handed));
      nextFrame(() => {
        closeSet = false;
        close([...painting].filter(([, p]) => p.handed && p.holds === 0).map(([key]) => key));
      });
    });
  }

  function hand(key, cls) {
    const p = painting.get(key);
    if (!p) return;
    p.drawn = Math.max(p.drawn, cls);
    p.handed = true;
    scheduleClose();
  }

  const journal = {
    /** Reads what the core holds; until it answers, new drawings wait. Answers the end the core told, or null. */
    async start({ storageLoaded = true } = {}) {
      phase = 'starting';
      if (storageLoaded) loadKnown();
      try {
        const read = await native.read();
        stopped.clear();
        for (const d of read.stopped) {
          stopped.set(d.key, d);
          stopped.set(d.alt, d);
        }
        ended = read.ended;
        phase = 'on';
        heldVersion += 1;
      } catch (error) {
        log.warn?.('The drawing journal could not be read; drawings are painted without it', error);
        phase = 'off';
      }
      bump();
      flush();
      return ended;
    },

    /** How the window or the program last stopped while painting (once), or null. */
    takeEnded() {
      const out = ended;
      ended = null;
      return out;
    },

    /** How many drawings are held. */
    stoppedCount: () => new Set([...stopped.values()].map((d) => d.key)).size,

    /** The held entry ({key, alt, name, alone}) of a drawing by its key or sanitised key, or null. */
    stoppedEntry: (key, alt = null) => heldEntry(key, alt),

    /**
     * Whether the drawing (`key`, `altOf` () → its sanitised key, its layer
     * `name`) may be painted now at size class `cls`. When not, it is marked
     * (with the others asked for meanwhile) and screens redraw once it may.
     * A held drawing is never painted.
     */
    admit({ key, altOf = () => key, name = '', cls = 0 }) {
      if (phase !== 'off' && heldEntry(key, null)) return false;
      if (clear(key, cls)) {
        hand(key, cls);
        return true;
      }
      want(key, altOf, name, cls);
      return false;
    },

    /**
     * For a drawing that paints later than it is handed over (the
     * rasterizer): waits until every entry ({key, altOf, name, cls}) may be
     * painted (held ones are skipped: the plan leaves them out), keeps their
     * marks until the answered `release` () is called after the painting.
     */
    async admitHeld(entries) {
      const open = () => entries.filter((e) => !(phase !== 'off' && heldEntry(e.key, null)) && !clear(e.key, e.cls));
      for (let left = open(); left.length > 0; left = open()) {
        for (const e of left) want(e.key, e.altOf ?? (() => e.key), e.name, e.cls);
        await new Promise((resolve) => {
          const fn = () => {
            waiters.delete(fn);
            resolve();
          };
          waiters.add(fn);
        });
      }
      const held = entries.filter((e) => painting.has(e.key));
      for (const e of held) {
        const p = painting.get(e.key);
        p.holds += 1;
        p.drawn = Math.max(p.drawn, e.cls);
      }
      let released = false;
      // The painter painted them before it lets go: their marks are taken back at once, unless a screen
      // was handed one too and its frames have not passed yet.
      return () => {
        if (released) return;
        released = true;
        const done = [];
        let screens = false;
        for (const e of held) {
          const p = painting.get(e.key);
          if (!p) continue;
          p.holds -= 1;
          if (p.holds > 0 || done.includes(e.key)) continue;
          if (p.handed) screens = true;
          else done.push(e.key);
        }
        close(done);
        if (screens) scheduleClose();
      };
    },

    /**
     * Resolves once `key` has been painted (or known), or when nothing has
     * asked to paint it for `idleMs` (it is on no screen now). For drawing
     * held drawings again one at a time.
     */
    settled(key, { idleMs = 1500 } = {}) {
      return new Promise((resolve) => {
        let timer = null;
        const check = () => {
          if (phase === 'off' || known.has(key) || unmarked.has(key)) return done();
          if (painting.has(key) || wanted.has(key)) {
            timer = null;
            return undefined;
          }
          if (timer === null) timer = later(() => (painting.has(key) || wanted.has(key) ? (timer = null) : done()), idleMs);
          return undefined;
        };
        const done = () => {
          waiters.delete(check);
          resolve();
        };
        waiters.add(check);
        check();
      });
    },

    /** The user draws these held drawings again (each by its key or sanitised key). */
    async release(keys) {
      const entries = keys.map((k) => stopped.get(k)).filter(Boolean);
      if (entries.length === 0) return;
      await native.release([...new Set(entries.map((d) => d.key))]);
      for (const d of entries) {
        stopped.delete(d.key);
        stopped.delete(d.alt);
      }
      heldVersion += 1;
      bump();
    },

    /** Tells the core which album is open ({path, name} or null), so a restart can offer it. */
    setAlbum(album) {
      if (phase === 'off') return Promise.resolve(null);
      return send({ album }).catch((error) => log.warn?.('The open album could not be noted in the drawing journal', error));
    },

    /** Whether the journal guards the painting ("on"), is reading ("starting") or is off. */
    phase: () => phase,
    version: () => version,
    /** A number that rises whenever the drawings held change (pictures of spreads depend on it). */
    heldVersion: () => heldVersion,
    subscribe(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    /** Drawings marked and not yet painted (tests and diagnostics). */
    paintingKeys: () => [...painting.keys()],
    knownClass: (key) => known.get(key) ?? null,
  };
  return journal;
}

/** Keys of a drawing's markup, cached by the markup (a layer's drawing is hashed once). */
const keys = new Map();
const KEYS_MAX = 2000;

/** The journal key of `markup` (cached). */
export function markupKey(markup) {
  let key = keys.get(markup);
  if (key === undefined) {
    key = drawingKey(markup);
    if (keys.size >= KEYS_MAX) keys.delete(keys.keys().next().value);
    keys.set(markup, key);
  }
  return key;
}
