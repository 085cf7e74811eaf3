// Couple names and wedding date in text layers: reading and writing dates,
// line formats with tokens, finding names and dates in template texts,
// rewriting bound lines with their style runs, and wedding calendars.

import { isContentLocked, isPlainObject } from '../model.js';
import { fail, findSpread, isNonEmptyText, spreadSwapCommand } from './common.js';
import { finishSpreadUpdate } from './frames.js';

export const MONTH_NAMES = Object.freeze([
  'January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December',
]);

const pad2 = (n) => String(n).padStart(2, '0');

export function daysInMonth(year, month) {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

export function isValidDate(date) {
  if (!date) return false;
  const { year, month, day } = date;
  return [year, month, day].every(Number.isInteger) && year >= 1900 && year <= 2199
    && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

function monthFromName(name) {
  const lower = name.toLowerCase();
  const index = MONTH_NAMES.findIndex((m) => m.toLowerCase() === lower || m.slice(0, 3).toLowerCase() === lower);
  return index < 0 ? null : index + 1;
}

const SEP = String.raw`\s*[./-]\s*`;
const SUFFIX = '(?:st|nd|rd|th)?';
/** The five date forms, in the order they are tried; groups named d, m (or mn for names), y. */
const DATE_FORMS = [
  { kind: 'dmy', re: new RegExp(String.raw`^(?<d>\d{1,2})(?<s1>${SEP})(?<m>\d{1,2})(?<s2>${SEP})(?<y>\d{4}|\d{2})$`, 'du') },
  { kind: 'iso', re: /^(?<y>\d{4})-(?<m>\d{1,2})-(?<d>\d{1,2})$/du },
  { kind: 'vi', re: /^(?:ngày\s+)?(?<d>\d{1,2})\s+tháng\s+(?<m>\d{1,2})(?:\s*,?\s*năm\s+|\s*[./-]\s*|\s+)(?<y>\d{4})$/diu },
  { kind: 'mdy', re: new RegExp(String.raw`^(?<mn>[A-Za-z]{3,9})\.?\s+(?<d>\d{1,2})${SUFFIX},?\s+(?<y>\d{4})$`, 'du') },
  { kind: 'dmy-name', re: new RegExp(String.raw`^(?<d>\d{1,2})${SUFFIX}\s+(?<mn>[A-Za-z]{3,9})\.?,?\s+(?<y>\d{4})$`, 'du') },
];

function matchDate(text) {
  for (const form of DATE_FORMS) {
    const m = form.re.exec(text);
    if (!m) continue;
    const g = m.groups;
    const month = g.mn !== undefined ? monthFromName(g.mn) : Number(g.m);
    let year = Number(g.y);
    if (g.y.length === 2) year += 2000;
    const date = { year, month, day: Number(g.d) };
    return { form, match: m, date: month !== null && isValidDate(date) ? date : null };
  }
  return null;
}

/** The date of a free text ({year, month, day}) or null. */
export function readWeddingDate(text) {
  if (typeof text !== 'string') return null;
  const found = matchDate(text.trim().replace(/\s+/gu, ' '));
  return found?.date ?? null;
}

/** The project's way of writing a date: "DD.MM.YYYY". */
export function writeWeddingDate(date) {
  return `${pad2(date.day)}.${pad2(date.month)}.${date.year}`;
}

// ---------------------------------------------------------------------------
// Formats

const TOKEN_RE = /\{(GROOM|BRIDE|DD|D|MMMM|MMM|MM|M|YYYY|YY)\}/gu;

/** The parts of a format: {literal} or {token}. */
export function formatParts(format) {
  const parts = [];
  let last = 0;
  for (const m of format.matchAll(TOKEN_RE)) {
    if (m.index > last) parts.push({ literal: format.slice(last, m.index) });
    parts.push({ token: m[1] });
    last = m.index + m[0].length;
  }
  if (last < format.length || parts.length === 0) parts.push({ literal: format.slice(last) });
  return parts;
}

export const upperVi = (text) => text.toLocaleUpperCase('vi');

function tokenValue(token, details, date) {
  switch (token) {
    case 'GROOM': return (details.groomName ?? '').trim();
    case 'BRIDE': return (details.brideName ?? '').trim();
    default: break;
  }
  if (!date) return '';
  switch (token) {
    case 'D': return String(date.day);
    case 'DD': return pad2(date.day);
    case 'M': return String(date.month);
    case 'MM': return pad2(date.month);
    case 'MMM': return MONTH_NAMES[date.month - 1].slice(0, 3);
    case 'MMMM': return MONTH_NAMES[date.month - 1];
    case 'YYYY': return String(date.year);
    case 'YY': return pad2(date.year % 100);
    default: return '';
  }
}

/**
 * The words that stand in a bound line for what the album lacks, in the
 * album's language: a template line never shows its tokens, another
 * couple's names or a made-up date. The name words are also what the
 * couple detection reads as the partners, so a line keeps its binding.
 */
export const PLACEHOLDER_WORDS = Object.freeze({
  vi: Object.freeze({ GROOM: 'Chú rể', BRIDE: 'Cô dâu', date: 'Ngày cưới', dateInLine: 'ngày cưới' }),
  en: Object.freeze({ GROOM: 'Groom', BRIDE: 'Bride', date: 'Wedding date', dateInLine: 'wedding date' }),
});

/** The placeholder words of a language (Vietnamese unless English). */
export const placeholderWordsFor = (locale) => (locale === 'en' ? PLACEHOLDER_WORDS.en : PLACEHOLDER_WORDS.vi);

const isDateToken = (token) => token !== undefined && token !== 'GROOM' && token !== 'BRIDE';

/** True when a text still holds a token such as {GROOM} or {DD}. */
export const holdsRawToken = (text) => typeof text === 'string' && new RegExp(TOKEN_RE.source, 'u').test(text);

/**
 * Filled parts of a format (one string per part), or null when a value is
 * missing, unless `words` are given: then a missing name shows its word,
 * and a missing date shows the date words in place of the whole run from
 * its first token to its last (a "ngày" just before it included), the
 * other parts of the run left empty so the parts still match the format.
 */
function fillParts(parts, details, date, upper, words = null) {
  const values = parts.map((part) => (part.token === undefined ? null : tokenValue(part.token, details, date)));
  const missing = values.some((v) => v === '');
  if (missing && !words) return null;
  const cased = (text) => (upper ? upperVi(text) : text);
  const out = parts.map((part, i) => {
    if (part.literal !== undefined) return part.literal;
    return values[i] === '' ? (isDateToken(part.token) ? '' : cased(words[part.token])) : cased(values[i]);
  });
  const run = parts.map((part, i) => (isDateToken(part.token) && values[i] === '' ? i : -1)).filter((i) => i >= 0);
  if (run.length > 0) {
    const [first, last] = [run[0], run[run.length - 1]];
    for (let i = first; i <= last; i += 1) out[i] = '';
    if (first > 0 && parts[first - 1].literal !== undefined) {
      const lead = /(^|\s)ngày\s*$/iu.exec(out[first - 1]);
      if (lead) out[first - 1] = out[first - 1].slice(0, lead.index + lead[1].length);
    }
    // The words sit on the run's last part, so that a style run over the whole date still ends at its end.
    out[last] = cased(out.slice(0, first).join('').trim() === '' ? words.date : words.dateInLine);
  }
  return out;
}

/**
 * What the album's details lack for a format: {names, date} (true where a
 * token of that kind has no value).
 */
export function missingDetails(format, details) {
  const date = readWeddingDate(details.weddingDate ?? '');
  const out = { names: false, date: false };
  for (const part of formatParts(format)) {
    if (part.token === undefined || tokenValue(part.token, details, date) !== '') continue;
    if (part.token === 'GROOM' || part.token === 'BRIDE') out.names = true;
    else out.date = true;
  }
  return out;
}

/**
 * The lines of a live text layer that still show a template's sample or
 * placeholder wording: bound lines the album's details cannot fill yet, and
 * lines holding raw tokens. Each is {line (index), text, names, date}
 * (what is missing); an empty list when the layer shows the album's own.
 */
export function sampleLines(node, details) {
  if (!isLiveText(node) || typeof node.text !== 'string') return [];
  const lines = node.text.split('\n');
  const out = new Map();
  for (const binding of Array.isArray(node.textBind) ? node.textBind : []) {
    if (typeof binding?.format !== 'string') continue;
    const missing = missingDetails(binding.format, details);
    if (!missing.names && !missing.date) continue;
    let index = typeof binding.value === 'string' ? lines.indexOf(binding.value) : -1;
    if (index < 0 && Number.isInteger(binding.line) && binding.line >= 0 && binding.line < lines.length) index = binding.line;
    if (index < 0 || lines[index].trim() === '') continue;
    out.set(index, { line: index, text: lines[index].trim(), ...missing });
  }
  lines.forEach((line, index) => {
    if (!out.has(index) && holdsRawToken(line)) out.set(index, { line: index, text: line.trim(), ...missingDetails(line, details) });
  });
  return [...out.values()].sort((a, b) => a.line - b.line);
}

/** A format filled with the couple's details, or null when a value is missing. */
export function fillFormat(format, details, { upper = false } = {}) {
  const filled = fillParts(formatParts(format), details, readWeddingDate(details.weddingDate ?? ''), upper);
  return filled === null ? null : filled.join('');
}

// ---------------------------------------------------------------------------
// Detection

/** Unicode NFD, marks removed, đ → d, lower case. */
export function foldText(text) {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/gu, '').replace(/[đĐ]/gu, 'd').replace(/’/gu, "'").toLowerCase();
}

const GROOM_WORDS = ['groom', 'chu re'];
const GROOM_PHRASES = ['ten chu re', 'groom name', "groom's name", 'groom s name'];
const BRIDE_WORDS = ['bride', 'co dau'];
const BRIDE_PHRASES = ['ten co dau', 'bride name', "bride's name", 'bride s name'];

const roleOf = (text, catalogue, words = true) => {
  const f = foldText(text.trim()).replace(/\s+/gu, ' ');
  if (GROOM_PHRASES.includes(f) || (words && GROOM_WORDS.includes(f))) return 'GROOM';
  if (BRIDE_PHRASES.includes(f) || (words && BRIDE_WORDS.includes(f))) return 'BRIDE';
  return null;
};

const isCapitals = (text) => /\p{L}/u.test(text) && text === upperVi(text);
const hasVietnameseMarks = (text) => /[đĐ]/u.test(text) || /[\u0300-\u036f]/u.test(text.normalize('NFD'));
const looksLikeName = (text, [minWords, maxWords]) => {
  const words = text.trim().split(/\s+/u);
  return words.length >= minWords && words.length <= maxWords && words.every((w) => /^\p{L}{1,7}$/u.test(w));
};

const COUPLE_RE = /^(?<left>.*?\S)(?<sep>\s+(?:&|x|X|×|and|AND|\+|♥|❤)\s+|\s*&\s*)(?<right>\S.*)$/u;
const PLACEHOLDER_SEP = String.raw`(\s*[./-]\s*|\s+)`;
const DATE_PLACEHOLDERS = [
  new RegExp(String.raw`^(DD|D)${PLACEHOLDER_SEP}(MM|M)${PLACEHOLDER_SEP}(YYYY|YY)$`, 'u'),
  new RegExp(String.raw`^(MM|M)${PLACEHOLDER_SEP}(DD|D)${PLACEHOLDER_SEP}(YYYY|YY)$`, 'u'),
  new RegExp(String.raw`^(YYYY)${PLACEHOLDER_SEP}(MM)${PLACEHOLDER_SEP}(DD)$`, 'u'),
];

function realDateFormat(text) {
  const found = matchDate(text);
  if (!found?.date) return null;
  const { form, match } = found;
  if (form.kind === 'iso') return { format: '{YYYY}-{MM}-{DD}' };
  const idx = match.indices.groups;
  const pieces = [];
  let upper = false;
  for (const key of ['d', 'm', 'mn', 'y']) {
    const at = idx[key];
    if (!at) continue;
    const value = match.groups[key];
    let token;
    if (key === 'd') token = value.length === 1 ? '{D}' : '{DD}';
    else if (key === 'm') token = value.length === 1 ? '{M}' : '{MM}';
    else if (key === 'mn') {
      token = value.length === 3 ? '{MMM}' : '{MMMM}';
      upper = value.length > 1 && value === value.toUpperCase();
    } else token = value.length === 2 ? '{YY}' : '{YYYY}';
    pieces.push({ start: at[0], end: at[1], token });
  }
  pieces.sort((a, b) => b.start - a.start);
  let format = text;
  for (const p of pieces) format = format.slice(0, p.start) + p.token + format.slice(p.end);
  return upper ? { format, upper: true } : { format };
}

/**
 * The binding of one line, or null. Modes "catalogue" (built-in templates and
 * the fill command) and "placeholders" (other templates).
 */
export function detectLine(line, mode = 'placeholders') {
  const catalogue = mode === 'catalogue' || mode === 'explicit';
  const lead = line.match(/^\s*/u)[0];
  const trail = line.slice(lead.length).match(/\s*$/u)[0];
  const body = line.slice(lead.length, line.length - trail.length);
  if (body === '') return null;
  const wrap = (format, upper) => (upper ? { format: lead + format + trail, upper: true } : { format: lead + format + trail });
  // 1. Already a format.
  if (/\{(GROOM|BRIDE)\}/u.test(body)) return { format: line };
  // 2. A couple line.
  const couple = COUPLE_RE.exec(body);
  if (couple) {
    const { left, sep, right } = couple.groups;
    const l = roleOf(left, catalogue, true);
    const r = roleOf(right, catalogue, true);
    const upper = isCapitals(left) && isCapitals(right);
    if (l === 'GROOM' && r === 'BRIDE') return wrap(`{GROOM}${sep}{BRIDE}`, upper);
    if (l === 'BRIDE' && r === 'GROOM') return wrap(`{BRIDE}${sep}{GROOM}`, upper);
    if (catalogue && l === null && r === null && looksLikeName(left, [1, 4]) && looksLikeName(right, [1, 4])
      && (hasVietnameseMarks(left) || hasVietnameseMarks(right))) {
      return wrap(`{GROOM}${sep}{BRIDE}`, false);
    }
  }
  // 3. A single role.
  const role = roleOf(body, catalogue, catalogue);
  if (role) return wrap(`{${role}}`, isCapitals(body));
  // 4. A date placeholder.
  for (const re of DATE_PLACEHOLDERS) {
    const m = re.exec(body);
    if (m) return wrap(`{${m[1]}}${m[2]}{${m[3]}}${m[4]}{${m[5]}}`, false);
  }
  if (!catalogue) return null;
  // 5. A real date.
  const real = realDateFormat(body);
  if (real) return wrap(real.format, real.upper === true);
  // 6. Save the date with its year.
  const folded = foldText(body);
  if (/\bsave (the|our) date\b/u.test(folded)) {
    const years = [...body.matchAll(/(?<!\d)(19\d{2}|20\d{2})(?!\d)/gu)];
    if (years.length === 1) {
      const y = years[0];
      return wrap(`${body.slice(0, y.index)}{YYYY}${body.slice(y.index + 4)}`, false);
    }
  }
  return null;
}

/** Bindings of a text, one per detected line, each with its line index and value. */
export function detectBindings(text, mode) {
  const bindings = [];
  text.split('\n').forEach((line, index) => {
    const found = detectLine(line, mode);
    if (found) bindings.push({ line: index, ...found, value: line });
  });
  return bindings;
}

const hasNameToken = (binding) => /\{(GROOM|BRIDE)\}/u.test(binding.format);
const isLiveText = (node) => node?.type === 'text' && node.useRasterFallback !== true;

/**
 * Bindings for a set of text layers (modes "explicit", "catalogue",
 * "placeholders"): id → new bindings, for live texts without bindings.
 */
export function bindTextLayers(nodes, mode) {
  const result = new Map();
  const candidates = nodes.filter((n) => isLiveText(n) && !(Array.isArray(n.textBind) && n.textBind.length > 0));
  let nameFound = nodes.some((n) => Array.isArray(n.textBind) && n.textBind.some(hasNameToken));
  for (const node of candidates) {
    const bindings = detectBindings(node.text, mode === 'explicit' ? 'catalogue' : mode);
    if (bindings.length > 0) result.set(node.id, bindings);
    if (bindings.some(hasNameToken)) nameFound = true;
  }
  if (mode !== 'placeholders' && !nameFound) {
    const named = candidates.filter((n) => !n.text.includes('\n') && looksLikeName(n.text, [2, 4]) && hasVietnameseMarks(n.text));
    if (named.length === 2) {
      const [a, b] = named;
      const ca = a.transform.y + a.transform.height / 2;
      const cb = b.transform.y + b.transform.height / 2;
      const apart = Math.abs(ca - cb) > Math.min(a.transform.height, b.transform.height) / 2;
      const aFirst = apart ? ca < cb : a.transform.x + a.transform.width / 2 <= b.transform.x + b.transform.width / 2;
      const [first, second] = aFirst ? [a, b] : [b, a];
      const lead = (t) => t.match(/^\s*/u)[0];
      const trail = (t) => t.match(/\s*$/u)[0];
      result.set(first.id, [{ line: 0, format: `${lead(first.text)}{GROOM}${trail(first.text)}`, value: first.text }]);
      result.set(second.id, [{ line: 0, format: `${lead(second.text)}{BRIDE}${trail(second.text)}`, value: second.text }]);
    }
  }
  return result;
}

/** True when the bound texts name both partners. */
export function holdsCoupleNames(nodes) {
  const formats = nodes.flatMap((n) => (Array.isArray(n.textBind) ? n.textBind.map((b) => b.format) : []));
  if (formats.some((f) => f.includes('{GROOM}') && f.includes('{BRIDE}'))) return true;
  return formats.some((f) => f.includes('{GROOM}')) && formats.some((f) => f.includes('{BRIDE}'));
}

// ---------------------------------------------------------------------------
// Rewriting bound lines

function matchLengths(line, parts) {
  const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/gu, '\\$&');
  const source = parts.map((p) => (p.literal !== undefined ? `(${escape(p.literal)})` : '(.*?)')).join('');
  const m = new RegExp(`^${source}$`, 'su').exec(line);
  return m ? m.slice(1).map((s) => s.length) : null;
}

function mapOffset(p, oldLengths, newLengths) {
  let a = 0;
  let b = 0;
  for (let i = 0; i < oldLengths.length; i += 1) {
    const L = oldLengths[i];
    const N = newLengths[i];
    if (p <= a + L) {
      const inside = p - a;
      return b + (L === N || L === 0 ? Math.min(inside, N) : Math.round((inside * N) / L));
    }
    a += L;
    b += N;
  }
  return b + (p - a);
}

/**
 * A text layer with its bound lines written for the couple's details; the
 * same object when nothing changed. `placeholders` (a language) writes
 * placeholder words where a value is missing, as a template inserted into
 * an album does; without it such a line stays as it is.
 */
export function rewriteBoundText(node, details, { placeholders = null } = {}) {
  if (!Array.isArray(node.textBind) || node.textBind.length === 0) return node;
  const date = readWeddingDate(details.weddingDate ?? '');
  const lines = node.text.split('\n');
  const taken = new Set();
  const jobs = [];
  const bindings = [];
  for (const binding of node.textBind) {
    let index = -1;
    if (binding.value === undefined) {
      if (binding.line < lines.length && !taken.has(binding.line)) index = binding.line;
    } else {
      let best = Infinity;
      lines.forEach((line, i) => {
        if (taken.has(i) || line !== binding.value) return;
        const d = Math.abs(i - binding.line);
        if (d < best) {
          best = d;
          index = i;
        }
      });
    }
    if (index < 0) continue;
    taken.add(index);
    const line = lines[index];
    const parts = formatParts(binding.format);
    let filled = fillParts(parts, details, date, binding.upper === true);
    if (filled === null) {
      // The line keeps its own words until the details come, unless they are
      // a template's (a sample couple, a made-up date) or raw tokens: those
      // give way to placeholder words.
      if (!placeholders && !holdsRawToken(line)) {
        bindings.push({ ...binding, line: index, value: line });
        continue;
      }
      filled = fillParts(parts, details, date, binding.upper === true, placeholderWordsFor(placeholders));
    }
    const newLine = filled.join('');
    const newLengths = filled.map((s) => s.length);
    const next = { line: index, format: binding.format };
    if (binding.upper === true) next.upper = true;
    next.value = newLine;
    next.lengths = newLengths;
    bindings.push(next);
    if (newLine === line) continue;
    let oldLengths = null;
    const stored = binding.lengths;
    if (line === binding.value && Array.isArray(stored) && stored.length === parts.length && stored.reduce((s, n) => s + n, 0) === line.length) {
      oldLengths = stored;
    } else {
      oldLengths = matchLengths(line, parts);
    }
    jobs.push({ index, newLine, oldLengths: oldLengths ?? [line.length], newLengths: oldLengths ? newLengths : [newLine.length] });
  }
  let spans = Array.isArray(node.spans) ? node.spans : [];
  jobs.sort((a, b) => b.index - a.index);
  const starts = [];
  let offset = 0;
  for (const line of lines) {
    starts.push(offset);
    offset += line.length + 1;
  }
  for (const job of jobs) {
    const start = starts[job.index];
    const oldLen = lines[job.index].length;
    const delta = job.newLine.length - oldLen;
    const move = (o) => {
      if (o < start) return o;
      if (o > start + oldLen) return o + delta;
      return start + mapOffset(o - start, job.oldLengths, job.newLengths);
    };
    spans = spans.map((s) => ({ ...s, start: move(s.start), end: move(s.end) })).filter((s) => s.end > s.start);
    lines[job.index] = job.newLine;
  }
  const text = lines.join('\n');
  const sameBindings = JSON.stringify(bindings) === JSON.stringify(node.textBind);
  if (text === node.text && sameBindings) return node;
  const out = { ...node, text };
  if (jobs.length > 0) out.spans = spans;
  if (bindings.length > 0) out.textBind = bindings;
  else delete out.textBind;
  return out;
}

// ---------------------------------------------------------------------------
// Wedding calendars

const INKS = Object.freeze({
  dark: { title: '#2b2622', weekdays: '#8c8178', days: '#3a332e', rule: '#d9cfc4', heart: '#b98a5e', marked: '#fffdf8' },
  light: { title: '#faf6ee', weekdays: '#d8cec3', days: '#f2ece3', rule: '#a89c90', heart: '#c99b6d', marked: '#201c19' },
});

const num = (n) => {
  const v = Math.round(n * 100) / 100;
  return Object.is(v, -0) ? '0' : String(v);
};

export function escapeXml(text) {
  return String(text).replace(/&/gu, '&amp;').replace(/</gu, '&lt;').replace(/>/gu, '&gt;').replace(/"/gu, '&quot;').replace(/'/gu, '&apos;');
}

/** Weekday of a date, Monday = 0. */
export function mondayWeekday(year, month, day) {
  return (new Date(Date.UTC(year, month - 1, day)).getUTCDay() + 6) % 7;
}

export function heartPath(x, y, s = 78) {
  return `M${num(x)} ${num(y + 0.42 * s)}C${num(x - 0.62 * s)} ${num(y + 0.02 * s)} ${num(x - 0.52 * s)} ${num(y - 0.5 * s)} ${num(x)} ${num(y - 0.24 * s)}`
    + `C${num(x + 0.52 * s)} ${num(y - 0.5 * s)} ${num(x + 0.62 * s)} ${num(y + 0.02 * s)} ${num(x)} ${num(y + 0.42 * s)}Z`;
}

/**
 * The SVG of a wedding calendar: {svg, width, height, aspect}. Without a date,
 * 1 June 2026 with no title and no marked day.
 */
export function drawWeddingCalendar(calendar, date = null) {
  if (!Array.isArray(calendar?.weekdays) || calendar.weekdays.length !== 7) {
    fail('invalidNodes', 'A wedding calendar needs seven weekday labels');
  }
  const ink = INKS[calendar.ink === 'light' ? 'light' : 'dark'];
  const shown = date ?? { year: 2026, month: 6, day: 1 };
  const parts = [];
  const text = (x, y, content, attrs) => `<text x="${num(x)}" y="${num(y)}" text-anchor="middle" ${attrs}>${escapeXml(content)}</text>`;
  if (date) {
    const title = fillParts(formatParts(calendar.monthTitle ?? ''), {}, date, false)?.join('') ?? '';
    parts.push(text(350, 56, upperVi(title), `font-family="Cormorant Garamond" font-size="40" font-weight="600" letter-spacing="6" fill="${ink.title}"`));
  }
  parts.push(`<line x1="260" y1="84" x2="440" y2="84" stroke="${ink.rule}" stroke-width="2"/>`);
  calendar.weekdays.forEach((label, i) => {
    parts.push(text(50 + 100 * i, 138, label, `font-family="Montserrat" font-size="17" font-weight="500" letter-spacing="2" fill="${ink.weekdays}"`));
  });
  const cells = [];
  let height;
  if (calendar.kind === 'week') {
    const weekday = mondayWeekday(shown.year, shown.month, shown.day);
    for (let i = 0; i < 7; i += 1) {
      const d = new Date(Date.UTC(shown.year, shown.month - 1, shown.day - weekday + i));
      const same = d.getUTCFullYear() === shown.year && d.getUTCMonth() + 1 === shown.month && d.getUTCDate() === shown.day;
      cells.push({ col: i, cy: 202, day: d.getUTCDate(), marked: same });
    }
    height = 260;
  } else {
    const lead = mondayWeekday(shown.year, shown.month, 1);
    const days = daysInMonth(shown.year, shown.month);
    const rows = Math.ceil((lead + days) / 7);
    for (let d = 1; d <= days; d += 1) {
      const cell = lead + d - 1;
      const r = Math.floor(cell / 7);
      cells.push({ col: cell % 7, cy: 160 + 84 * (r + 0.5), day: d, marked: d === shown.day });
    }
    height = 160 + 84 * rows + 16;
  }
  for (const cell of cells) {
    const x = 50 + 100 * cell.col;
    if (date && cell.marked) {
      parts.push(`<g id="wedding-day"><path d="${heartPath(x, cell.cy + 2)}" fill="${ink.heart}"/>${text(x, cell.cy + 9.36, String(cell.day), `font-family="Montserrat" font-size="26" font-weight="600" fill="${ink.marked}"`)}</g>`);
    } else {
      parts.push(text(x, cell.cy + 9.36, String(cell.day), `font-family="Montserrat" font-size="26" font-weight="400" fill="${ink.days}"`));
    }
  }
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 700 ${num(height)}" width="700" height="${num(height)}">${parts.join('')}</svg>`;
  return { svg, width: 700, height, aspect: 700 / height };
}

/** A calendar element redrawn for a date; the same object when the drawing is unchanged. */
export function redrawCalendar(node, date) {
  if (!isPlainObject(node.weddingCalendar)) return node;
  const { svg, aspect } = drawWeddingCalendar(node.weddingCalendar, date);
  if (svg === node.svgContent) return node;
  return { ...node, svgContent: svg, transform: { ...node.transform, height: node.transform.width / aspect } };
}

// ---------------------------------------------------------------------------
// Details changes and the fill command

/** Spreads rewritten for new project details (the same array when nothing changed). */
export function rewriteForDetails(before, after) {
  const namesChanged = before.groomName !== after.groomName || before.brideName !== after.brideName;
  const dateChanged = before.weddingDate !== after.weddingDate;
  if (!namesChanged && !dateChanged) return before.spreads;
  const date = dateChanged ? readWeddingDate(after.weddingDate) : null;
  let changed = false;
  const spreads = before.spreads.map((spread) => {
    const nodes = spread.nodes.map((node) => {
      let out = node;
      if (isLiveText(node) && Array.isArray(node.textBind) && node.textBind.length > 0 && !isContentLocked(node)) {
        out = rewriteBoundText(node, after);
      } else if (date && node.type === 'element' && isPlainObject(node.weddingCalendar)) {
        out = redrawCalendar(node, date);
      }
      return out;
    });
    if (nodes.every((n, i) => n === spread.nodes[i])) return spread;
    changed = true;
    return { ...spread, nodes };
  });
  return changed ? spreads : before.spreads;
}

/**
 * The layers of an inserted template with their texts bound ("catalogue" for
 * the built-in catalogue, "placeholders" for other templates) and written for
 * the couple, placeholder words in `locale` where the album lacks a name or
 * its date; calendars are redrawn when the wedding date can be read.
 */
export function bindTemplateLayers(nodes, details, { mode = 'placeholders', locale = 'vi' } = {}) {
  const found = bindTextLayers(nodes, mode);
  const date = readWeddingDate(details.weddingDate ?? '');
  const options = { placeholders: locale };
  return nodes.map((node) => {
    if (found.has(node.id)) return rewriteBoundText({ ...node, textBind: found.get(node.id) }, details, options);
    if (isLiveText(node) && Array.isArray(node.textBind) && node.textBind.length > 0) return rewriteBoundText(node, details, options);
    if (date && node.type === 'element' && isPlainObject(node.weddingCalendar)) return redrawCalendar(node, date);
    return node;
  });
}

export const FILL_MESSAGES = Object.freeze({
  filled: { en: ['Names and date filled in 1 text layer', 'Names and date filled in {count} text layers'], vi: ['Đã điền tên và ngày cưới vào {count} lớp chữ', 'Đã điền tên và ngày cưới vào {count} lớp chữ'] },
  noBinding: { en: 'No couple names or wedding date found in the selected text', vi: 'Không tìm thấy tên cô dâu chú rể hay ngày cưới trong chữ đã chọn' },
  nothingToFill: { en: 'The album has no bride and groom names or wedding date yet', vi: 'Album chưa có tên cô dâu chú rể hay ngày cưới' },
  alreadyFilled: { en: 'The text already shows the album’s names and date', vi: 'Chữ đã hiện đúng tên và ngày cưới của album' },
});

/** The screen message of a fill result. */
export function fillMessage(result, locale = 'en') {
  const texts = FILL_MESSAGES[result.status][locale === 'vi' ? 'vi' : 'en'];
  if (result.status !== 'filled') return texts;
  return (result.count === 1 ? texts[0] : texts[1]).replace('{count}', String(result.count));
}

/**
 * Fills the couple's names and date into chosen text layers of a spread.
 * @returns {{command: object|null, status: string, count: number}}
 */
export function fillNamesAndDate(document, spreadId, ids) {
  const spread = findSpread(document, spreadId);
  const chosen = spread.nodes.filter((n) => ids.includes(n.id));
  if (chosen.length === 0) fail('nodeNotFound', `None of the layers is on spread ${spreadId}`);
  const open = chosen.filter((n) => isLiveText(n) && !isContentLocked(n));
  const fresh = bindTextLayers(open, 'explicit');
  let bound = 0;
  let count = 0;
  const updated = new Map();
  for (const node of open) {
    const bindings = fresh.get(node.id) ?? node.textBind;
    if (!Array.isArray(bindings) || bindings.length === 0) continue;
    bound += 1;
    const rewritten = rewriteBoundText({ ...node, textBind: bindings }, document);
    if (rewritten.text !== node.text) count += 1;
    if (JSON.stringify(rewritten) !== JSON.stringify(node)) updated.set(node.id, rewritten);
  }
  if (bound === 0) return { command: null, status: 'noBinding', count: 0 };
  let status = 'filled';
  if (count === 0) {
    const anyValue = isNonEmptyText(document.groomName?.trim()) || isNonEmptyText(document.brideName?.trim()) || readWeddingDate(document.weddingDate) !== null;
    status = anyValue ? 'alreadyFilled' : 'nothingToFill';
  }
  if (updated.size === 0) return { command: null, status, count };
  const next = { ...spread, nodes: spread.nodes.map((n) => updated.get(n.id) ?? n) };
  const command = spreadSwapCommand('historyFillText', spread, finishSpreadUpdate(document, spread, next));
  return { command, status, count };
}
