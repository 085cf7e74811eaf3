// The date field's rules (day, month, year), as pure functions.

export const YEAR_MIN = 1900;
export const YEAR_MAX = 2199;
export const PART_LENGTH = [2, 2, 4];

export function daysInMonth(month, year) {
  if (!month) return 31;
  if (!year) return month === 2 ? 29 : new Date(Date.UTC(2001, month, 0)).getUTCDate();
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

const digits = (text) => String(text ?? '').replace(/\D+/g, '');

/**
 * A typed digit in part `index` (0 day, 1 month, 2 year), `replace` when the
 * part's text is selected. Answers {text, advance}.
 */
export function typeDigit(current, digit, index, replace) {
  const d = digits(digit);
  if (!d) return { text: current, advance: false };
  let text = (replace ? '' : current) + d;
  if (text.length > PART_LENGTH[index]) text = d;
  if (index === 2) return { text, advance: false };
  if (text.length === 2) return { text, advance: true };
  const firstMax = index === 0 ? 3 : 1;
  if (Number(text) > firstMax) return { text: text.padStart(2, '0'), advance: true };
  return { text, advance: false };
}

/** Arrow up (+1) or down (−1) on a part; an empty part starts from today. */
export function stepPart(parts, index, delta, today = new Date()) {
  const [dd, mm, yy] = parts;
  if (index === 2) {
    const year = yy === '' ? today.getFullYear() : Number(yy) < 100 && yy.length <= 2 ? 2000 + Number(yy) : Number(yy);
    const next = yy === '' ? year : Math.min(YEAR_MAX, Math.max(YEAR_MIN, year + delta));
    return [dd, mm, String(next)];
  }
  if (index === 1) {
    const month = mm === '' ? today.getMonth() + 1 : ((Number(mm) - 1 + delta + 120) % 12) + 1;
    return [dd, String(month).padStart(2, '0'), yy];
  }
  const max = daysInMonth(Number(mm) || 0, yy.length === 4 ? Number(yy) : yy.length === 2 ? 2000 + Number(yy) : 0);
  const day = dd === '' ? Math.min(today.getDate(), max) : ((Number(dd) - 1 + delta + max * 10) % max) + 1;
  return [String(day).padStart(2, '0'), mm, yy];
}

const isRealDate = (y, m, d) => y >= YEAR_MIN && y <= YEAR_MAX && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(m, y);

/** A pasted date: "yyyy-mm-dd" or day month year joined by . / - or blanks. Answers parts or null. */
export function parsePastedDate(text) {
  const t = String(text ?? '').trim();
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(t);
  let y, mo, d;
  if (m) [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  else {
    m = /^(\d{1,2})[./\-\s]+(\d{1,2})[./\-\s]+(\d{2}|\d{4})$/.exec(t);
    if (!m) return null;
    [d, mo, y] = [Number(m[1]), Number(m[2]), m[3].length === 2 ? 2000 + Number(m[3]) : Number(m[3])];
  }
  if (!isRealDate(y, mo, d)) return null;
  return [String(d).padStart(2, '0'), String(mo).padStart(2, '0'), String(y)];
}

/**
 * Committing the parts: {ok: true, value: null} for no date, {ok: true,
 * value: {year, month, day}}, or {ok: false} (field invalid, value kept).
 */
export function commitParts([dd, mm, yy]) {
  if (dd === '' && mm === '' && yy === '') return { ok: true, value: null };
  if (dd === '' || mm === '' || !(yy.length === 2 || yy.length === 4)) return { ok: false };
  const year = yy.length === 2 ? 2000 + Number(yy) : Number(yy);
  const month = Number(mm);
  const day = Number(dd);
  if (!isRealDate(year, month, day)) return { ok: false };
  return { ok: true, value: { year, month, day } };
}

export function partsOf(value) {
  if (!value) return ['', '', ''];
  return [String(value.day).padStart(2, '0'), String(value.month).padStart(2, '0'), String(value.year)];
}

/** The calendar grid of a month, Monday first: 6 weeks of {year, month, day, inMonth}. */
export function monthGrid(year, month) {
  const first = new Date(Date.UTC(year, month - 1, 1));
  const offset = (first.getUTCDay() + 6) % 7;
  const cells = [];
  for (let i = 0; i < 42; i += 1) {
    const date = new Date(Date.UTC(year, month - 1, 1 - offset + i));
    cells.push({ year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate(), inMonth: date.getUTCMonth() + 1 === month });
  }
  return cells;
}
