// Client photo codes: the list a client sends back ("12, 45, 78-80,
// DSC_1234.JPG") read into terms and matched against file names. Plain
// module (node runs it).

import { foldText } from '../i18n/fold.js';

export const RAW_EXTENSIONS = Object.freeze([
  'raw', 'nef', 'cr2', 'cr3', 'arw', 'dng', 'orf', 'rw2', 'pef', 'srw', 'raf', '3fr', 'fff', 'iiq', 'k25', 'kdc', 'mos', 'mrw', 'nrw',
  'ptx', 'pxn', 'r3d', 'rwl', 'rwz', 'x3f', 'gpr',
]);
/** Extensions a code or a name loses before comparing (photo and design files). */
export const CODE_EXTENSIONS = Object.freeze([
  'jpg', 'jpeg', 'png', 'gif', 'bmp', 'tiff', 'tif', 'webp', ...RAW_EXTENSIONS, 'heic', 'heif', 'avif', 'jxl', 'svg', 'eps', 'ai', 'psd', 'xcf', 'ico', 'icns',
]);
const VIDEO_EXTENSIONS = ['mp4', 'mov', 'm4v', 'avi', 'mkv', 'webm', 'mxf'];
const CODE_EXT = new Set(CODE_EXTENSIONS);
const NAME_EXT = new Set([...CODE_EXTENSIONS, ...VIDEO_EXTENSIONS]);
const RAW = new Set(RAW_EXTENSIONS);
export const MAX_RANGE_SPAN = 200;
const RANGE = /^(\d{1,9})\s*(?:-|\.\.|–|—)\s*(\d{1,9})$/u;
const RANGE_LIKE = /^\d+\s*(?:-|\.\.|–|—)\s*\d+$/u;
const EDGE = /^[^\p{L}\p{M}\p{N}]+|[^\p{L}\p{M}\p{N}]+$/gu;

function splitExtension(name, known) {
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return { stem: name, ext: '' };
  const ext = name.slice(dot + 1).toLowerCase();
  return known.has(ext) ? { stem: name.slice(0, dot), ext } : { stem: name, ext: '' };
}

const fold = (text) => foldText(text).trim();

/**
 * Reads pasted codes: {terms (unique, in first-seen order), total (codes
 * read, ranges expanded), repeated: [{term, count}]}.
 */
export function parseClientCodes(text) {
  const pieces = String(text ?? '').normalize('NFC').split(/[\r\n,;]+/u)
    .map((p) => p.replace(EDGE, ''))
    .filter((p) => p !== '');
  const codes = [];
  for (const piece of pieces) {
    const range = RANGE.exec(piece);
    if (range) {
      const a = Number(range[1]);
      const b = Number(range[2]);
      if (b >= a && b - a <= MAX_RANGE_SPAN) {
        const width = range[1].startsWith('0') ? range[1].length : 0;
        for (let n = a; n <= b; n += 1) codes.push(String(n).padStart(width, '0'));
        continue;
      }
      codes.push(piece);
      continue;
    }
    codes.push(splitExtension(piece, CODE_EXT).stem);
  }
  const seen = new Map();
  for (const code of codes) {
    const key = fold(splitExtension(code, CODE_EXT).stem);
    if (key === '') continue;
    const entry = seen.get(key);
    if (entry) entry.count += 1;
    else seen.set(key, { term: code, count: 1 });
  }
  const terms = [...seen.values()].map((e) => e.term);
  const repeated = [...seen.values()].filter((e) => e.count > 1).map(({ term, count }) => ({ term, count }));
  return { terms, total: codes.length, repeated };
}

/** A candidate's comparable stem: NFC, known extension removed, folded. */
export function candidateStem(name) {
  return fold(splitExtension(String(name ?? '').normalize('NFC'), NAME_EXT).stem);
}

/** Tokens for loose matching: parts between separators, o read as 0, digit runs without leading zeros. */
export function looseTokens(text) {
  const out = [];
  for (const part of fold(text).split(/[^\p{L}\p{N}]+/u)) {
    if (part === '') continue;
    for (const run of part.replace(/o/gu, '0').match(/\d+|\D+/gu) ?? []) {
      out.push(/^\d+$/u.test(run) && run.startsWith('0') ? run.replace(/^0+/u, '') || '0' : run);
    }
  }
  return out;
}

const kindOf = (ch) => (ch === undefined ? null : /\p{N}/u.test(ch) ? 'digit' : /\p{L}/u.test(ch) ? 'letter' : null);

function occurrenceQuality(stem, term) {
  const first = kindOf(term[0]);
  const last = kindOf(term[term.length - 1]);
  let found = false;
  for (let at = stem.indexOf(term); at >= 0; at = stem.indexOf(term, at + 1)) {
    found = true;
    const before = kindOf(stem[at - 1]);
    const after = kindOf(stem[at + term.length]);
    if ((before === null || before !== first) && (after === null || after !== last)) return 'confident';
  }
  return found ? 'review' : null;
}

function looseMatch(termTokens, nameTokens) {
  const target = termTokens.join('');
  if (target === '') return false;
  for (let i = 0; i < nameTokens.length; i += 1) {
    let joined = '';
    for (let j = i; j < nameTokens.length && joined.length < target.length; j += 1) joined += nameTokens[j];
    if (joined === target) return true;
  }
  return false;
}

/**
 * Matches terms against candidates ({id, name, folder}). Answers {rows, notFound}:
 * rows one per matched candidate in candidate order, {candidate, terms,
 * partialOnly, fuzzy, rawSiblingOnly, multi, needsReview, checked (default),
 * badge}; notFound the terms without a match.
 */
export function matchClientCodes(terms, candidates, { exact = false } = {}) {
  const cands = candidates.map((c) => {
    const name = String(c.name ?? '').normalize('NFC');
    const { ext } = splitExtension(name, NAME_EXT);
    const stem = candidateStem(name);
    return { c, stem, ext, file: `${c.folder ?? ''}/${stem}`, tokens: null };
  });
  const perCandidate = new Map();
  const notFound = [];
  for (const term of terms) {
    const t = fold(splitExtension(String(term).normalize('NFC'), CODE_EXT).stem);
    const matches = [];
    if (!RANGE_LIKE.test(t) && t !== '') {
      const allDigits = /^\d+$/u.test(t);
      const zeroLed = allDigits && t.startsWith('0');
      for (const cand of cands) {
        let quality = null;
        if (cand.stem === t) quality = 'confident';
        else if (!exact) {
          if (allDigits && !zeroLed) {
            const groups = cand.stem.split(/\D+/u).filter(Boolean);
            if (groups.some((g) => (g.replace(/^0+/u, '') || '0') === t)) quality = 'confident';
            else if (groups.some((g) => g.includes(t))) quality = 'review';
          } else {
            quality = occurrenceQuality(cand.stem, t);
            if (quality === 'review' && zeroLed) quality = null;
          }
        }
        if (quality) matches.push({ cand, quality });
      }
      if (matches.length === 0 && !exact && !zeroLed) {
        const termTokens = looseTokens(t);
        for (const cand of cands) {
          cand.tokens ??= looseTokens(cand.stem);
          if (looseMatch(termTokens, cand.tokens)) matches.push({ cand, quality: 'fuzzy' });
        }
      }
    }
    if (matches.length === 0) {
      notFound.push(term);
      continue;
    }
    const files = new Set(matches.map((m) => m.cand.file));
    const jpegFiles = new Set(matches.filter((m) => m.cand.ext === 'jpg' || m.cand.ext === 'jpeg').map((m) => m.cand.file));
    for (const m of matches) {
      const confident = m.quality === 'confident' || (m.quality === 'fuzzy' && files.size === 1);
      const entry = {
        term,
        quality: m.quality,
        needsReview: !confident || files.size > 1,
        rawSibling: RAW.has(m.cand.ext) && jpegFiles.has(m.cand.file),
        multi: files.size > 1,
      };
      if (!perCandidate.has(m.cand)) perCandidate.set(m.cand, []);
      perCandidate.get(m.cand).push(entry);
    }
  }
  const rows = [];
  for (const cand of cands) {
    const list = perCandidate.get(cand);
    if (!list) continue;
    const partialOnly = list.every((m) => m.quality === 'review');
    const fuzzy = list.some((m) => m.quality === 'fuzzy');
    const rawSiblingOnly = list.every((m) => m.rawSibling);
    const multi = list.some((m) => m.multi);
    const needsReview = list.every((m) => m.needsReview);
    const badge = partialOnly ? 'partial' : fuzzy ? 'fuzzy' : rawSiblingOnly ? 'raw' : multi ? 'multi' : needsReview ? 'partial' : null;
    rows.push({
      candidate: cand.c, terms: list.map((m) => m.term), partialOnly, fuzzy, rawSiblingOnly, multi, needsReview,
      checked: !partialOnly && !rawSiblingOnly, badge,
    });
  }
  return { rows, notFound };
}
