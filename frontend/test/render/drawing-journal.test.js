// The page's side of the drawing journal, over a fake core, timers and
// frames: a drawing not known to paint in time is marked (with the others
// asked for meanwhile, in one mark) before it is handed over, and unmarked
// two frames after; known drawings cost nothing, up to the size they were
// painted at; held drawings are never handed over until the user lets them
// go; a core that cannot mark lets drawings paint as before. The keys of
// drawings and the sanitised form they share across roads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { KNOWN_DRAWINGS_KEY, KNOWN_DRAWINGS_MAX, createDrawingJournal, sizeClass } from '../../src/render/drawing-journal.js';
import { drawingKey, isDrawingKey } from '../../src/render/drawing-key.js';
import { sanitizeSvg, serializeSanitizedSvg } from '../../src/svg/sanitize.js';

/** A fake core ({read, mark, release} and what it was sent), timers and frames run by hand. */
function rig({ stopped = [], ended = null, storage = null, readFails = false, markFails = false } = {}) {
  const sent = [];
  const released = [];
  const timers = [];
  const frames = [];
  const native = {
    read: async () => {
      if (readFails) throw new Error('no core');
      return { stopped, ended };
    },
    mark: async (m) => {
      sent.push(structuredClone(m));
      if (markFails) throw new Error('disk full');
      return null;
    },
    release: async (keys) => {
      released.push(keys);
      return null;
    },
  };
  const journal = createDrawingJournal({
    native, storage, log: { warn: () => {} },
    later: (fn, ms = 0) => timers.push({ fn, ms }),
    nextFrame: (fn) => frames.push(fn),
  });
  const settle = async () => {
    for (let i = 0; i < 20; i += 1) {
      await new Promise((r) => setImmediate(r));
      const due = timers.splice(0).filter((t) => {
        if (t.ms > 0) timers.push(t);
        return t.ms === 0;
      });
      due.forEach((t) => t.fn());
    }
  };
  const frame = async () => {
    frames.splice(0).forEach((fn) => fn());
    await settle();
  };
  const wait = async () => {
    timers.splice(0).forEach((t) => t.fn());
    await settle();
  };
  return { journal, sent, released, settle, frame, wait, timers };
}

const d = (key, name = key, cls = 5) => ({ key, altOf: () => `${key}-s`, name, cls });

test('a drawing not known is marked, with the others asked for meanwhile, and unmarked two frames after it was handed over', async () => {
  const { journal, sent, settle, frame } = rig();
  await journal.start();
  assert.equal(journal.admit(d('a', 'Hoa')), false, 'not before the core has the mark');
  assert.equal(journal.admit(d('b', 'Lá')), false);
  assert.equal(journal.admit(d('a', 'Hoa')), false, 'asked again, marked once');
  await settle();
  assert.deepEqual(sent, [{ painting: [{ key: 'a', alt: 'a-s', name: 'Hoa' }, { key: 'b', alt: 'b-s', name: 'Lá' }] }]);
  assert.equal(journal.admit(d('a')), true);
  assert.equal(journal.admit(d('b')), true);
  assert.deepEqual(journal.paintingKeys(), ['a', 'b']);
  await frame();
  assert.equal(sent.length, 1, 'not after one frame: the drawing is painted in the frame after it was handed over');
  await frame();
  assert.deepEqual(sent.at(-1), { painted: ['a', 'b'] });
  assert.deepEqual(journal.paintingKeys(), []);

  // Known now: no mark up to the size it was painted at; a larger one is marked again.
  assert.equal(journal.admit(d('a', 'Hoa', 5)), true);
  assert.equal(journal.admit(d('a', 'Hoa', 2)), true);
  assert.equal(journal.admit(d('a', 'Hoa', 6)), false);
  await settle();
  assert.deepEqual(sent.at(-1), { painting: [{ key: 'a', alt: 'a-s', name: 'Hoa' }] });
  assert.equal(journal.knownClass('a'), 5);
});

test('a drawing marked but taken up by no screen (the spread changed meanwhile) is unmarked, not known', async () => {
  const { journal, sent, settle, wait } = rig();
  await journal.start();
  journal.admit(d('gone'));
  await settle();
  assert.deepEqual(journal.paintingKeys(), ['gone']);
  await wait();
  assert.deepEqual(sent.at(-1), { painted: ['gone'] });
  assert.deepEqual(journal.paintingKeys(), []);
  assert.equal(journal.knownClass('gone'), null, 'never painted: marked again when a screen asks for it');
});

test('held drawings are never handed over, by either key, until the user lets them go', async () => {
  const held = { key: 'k1', alt: 'k1-s', name: 'Xoắn', alone: true };
  const { journal, sent, released, settle } = rig({ stopped: [held], ended: { reason: 'unresponsive', album: null, drawings: ['Xoắn'] } });
  assert.deepEqual(await journal.start(), { reason: 'unresponsive', album: null, drawings: ['Xoắn'] });
  assert.deepEqual(journal.takeEnded().drawings, ['Xoắn']);
  assert.equal(journal.takeEnded(), null, 'told once');
  assert.deepEqual(journal.stoppedEntry('k1'), held);
  assert.deepEqual(journal.stoppedEntry('other', 'k1-s'), held, 'the same drawing reached by another road');
  assert.equal(journal.stoppedEntry('other'), null);
  assert.equal(journal.admit(d('k1')), false);
  await settle();
  assert.deepEqual(sent, [], 'a held drawing is not even marked');
  const before = journal.version();
  await journal.release(['k1-s']);
  assert.deepEqual(released, [['k1']]);
  assert.ok(journal.version() > before, 'screens redraw');
  assert.equal(journal.stoppedEntry('k1'), null);
  assert.equal(journal.admit(d('k1')), false, 'drawn again: marked first like any drawing not known');
  await settle();
  assert.equal(journal.admit(d('k1')), true);
});

test('without the core, or when a mark cannot be written, drawings are painted as before', async () => {
  const off = rig();
  assert.equal(off.journal.phase(), 'off');
  assert.equal(off.journal.admit(d('a')), true, 'a journal never started marks nothing');

  const unread = rig({ readFails: true });
  const starting = unread.journal.start();
  assert.equal(unread.journal.phase(), 'starting');
  assert.equal(unread.journal.admit(d('a')), false, 'nothing new is painted while the held drawings are read');
  await starting;
  await unread.settle();
  assert.equal(unread.journal.phase(), 'off');
  assert.equal(unread.journal.admit(d('a')), true);
  assert.deepEqual(unread.sent, []);

  const full = rig({ markFails: true });
  await full.journal.start();
  assert.equal(full.journal.admit(d('a')), false);
  await full.settle();
  assert.equal(full.sent.length, 1);
  assert.equal(full.journal.admit(d('a')), true, 'painted without the journal');
  assert.equal(full.journal.admit(d('a', 'a', 9)), true, 'and not asked again');
});

test('a drawing painted later than it is handed over stays marked until its painter lets go, and no longer', async () => {
  const { journal, sent, settle, frame } = rig();
  await journal.start();
  let release = null;
  journal.admitHeld([d('r1', 'R', 12), d('r2', 'S', 12)]).then((fn) => { release = fn; });
  await settle();
  assert.equal(sent.length, 1);
  assert.equal(typeof release, 'function', 'both admitted once marked');
  assert.equal(journal.admit(d('r1', 'R', 12)), true, 'a screen is handed one of them too');
  await frame();
  await frame();
  assert.deepEqual(journal.paintingKeys(), ['r1', 'r2'], 'held by the painter through the frames');
  release();
  release();
  await settle();
  // The painter's work is done when it lets go (the page may go on with other long work at once).
  assert.deepEqual(sent.at(-1), { painted: ['r2'] });
  await frame();
  await frame();
  assert.deepEqual(sent.at(-1), { painted: ['r1'] }, 'the one a screen was handed goes after its frames');
  assert.equal(journal.knownClass('r2'), 12);
  // Known: admitted at once, nothing marked.
  const marks = sent.length;
  const again = await journal.admitHeld([d('r1', 'R', 12)]);
  again();
  await settle();
  assert.equal(sent.length, marks);
  assert.deepEqual(journal.paintingKeys(), []);
});

test('a drawing let go one at a time is settled once painted, or after a moment when no screen asks for it', async () => {
  const { journal, settle, frame, wait } = rig();
  await journal.start();
  let painted = false;
  journal.settled('p').then(() => { painted = true; });
  journal.admit(d('p'));
  await settle();
  journal.admit(d('p'));
  await wait();
  assert.equal(painted, false, 'painting: not settled while it paints, however long');
  await frame();
  await frame();
  assert.equal(painted, true);

  let idle = false;
  journal.settled('nowhere').then(() => { idle = true; });
  await settle();
  assert.equal(idle, false);
  await wait();
  assert.equal(idle, true, 'no screen shows it: the next one goes');
});

test('known drawings are kept in local storage, the oldest let go past the bound; junk is ignored', async () => {
  const map = new Map([[KNOWN_DRAWINGS_KEY, JSON.stringify({ old: 3, junk: 'x', neg: -1 })]]);
  const storage = { getItem: (k) => map.get(k) ?? null, setItem: (k, v) => map.set(k, v) };
  const { journal, sent, settle, frame, wait } = rig({ storage });
  await journal.start();
  assert.equal(journal.admit(d('old', 'o', 3)), true, 'known from an earlier page');
  assert.equal(journal.admit(d('junk', 'j', 0)), false);
  await settle();
  assert.deepEqual(sent[0].painting.map((p) => p.key), ['junk']);
  journal.admit(d('junk', 'j', 0));
  await frame();
  await frame();
  await wait();
  assert.deepEqual(JSON.parse(map.get(KNOWN_DRAWINGS_KEY)), { old: 3, junk: 0 });

  const many = Object.fromEntries(Array.from({ length: KNOWN_DRAWINGS_MAX + 10 }, (_, i) => [`k${i}`, 1]));
  map.set(KNOWN_DRAWINGS_KEY, JSON.stringify(many));
  const next = rig({ storage });
  await next.journal.start();
  next.journal.admit(d('fresh', 'f', 0));
  await next.settle();
  next.journal.admit(d('fresh', 'f', 0));
  await next.frame();
  await next.frame();
  await next.wait();
  const kept = JSON.parse(map.get(KNOWN_DRAWINGS_KEY));
  assert.equal(Object.keys(kept).length, KNOWN_DRAWINGS_MAX);
  assert.ok(!('k0' in kept) && 'fresh' in kept, 'the least recently painted go first');
});

test('the album mark and drawing marks reach the core in the order they were made', async () => {
  const { journal, sent, settle } = rig();
  await journal.start();
  journal.setAlbum({ path: '/a.nubo', name: 'A' });
  journal.admit(d('x'));
  journal.setAlbum(null);
  await settle();
  assert.deepEqual(sent, [{ album: { path: '/a.nubo', name: 'A' } }, { album: null }, { painting: [{ key: 'x', alt: 'x-s', name: 'x' }] }]);
});

test('drawing keys: the journal form, distinct for distinct markup, and one sanitised key for the same drawing by two roads', () => {
  const file = '<?xml version="1.0"?>\n<!-- drawn by hand -->\n<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="gold"/></svg>';
  const stored = serializeSanitizedSvg(sanitizeSvg(file)); // what a template or the assistant keeps
  for (const markup of ['', 'a', file, stored, 'é'.repeat(100_000)]) assert.ok(isDrawingKey(drawingKey(markup)), markup.slice(0, 20));
  assert.notEqual(drawingKey(file), drawingKey(stored));
  assert.equal(drawingKey(serializeSanitizedSvg(sanitizeSvg(stored))), drawingKey(stored), 'sanitising what was kept sanitised keeps its key');
  const keys = new Set(['ab', 'ba', 'a b', 'ab ', '<svg/>', '<svg />'].map(drawingKey));
  assert.equal(keys.size, 6);
  assert.deepEqual([0, 1, 2, 4, 5, 16, 17, 1e6, 4e6].map(sizeClass), [0, 0, 1, 1, 2, 2, 3, 10, 11]);
});
