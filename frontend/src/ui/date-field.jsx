// The date field (dd.mm.yyyy parts) and its calendar.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { CalendarDays, ChevronLeft, ChevronRight } from 'lucide-react';
import { IconButton } from './controls.jsx';
import { commitParts, daysInMonth, monthGrid, parsePastedDate, partsOf, stepPart, typeDigit } from './date.js';
import { placePopover } from './placement.js';

export const DATE_TEXTS = {
  en: { placeholders: ['dd', 'mm', 'yyyy'], parts: ['Day', 'Month', 'Year'], pick: 'Pick a day on the calendar',
    discarded: (kept) => (kept ? `The date you typed was not kept: the date stays ${kept}` : 'The date you typed was not kept: no date is set'),
    weekdays: ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'], prev: 'Previous month', next: 'Next month',
    title: (m, y) => `${new Intl.DateTimeFormat('en-GB', { month: 'long', timeZone: 'UTC' }).format(new Date(Date.UTC(2000, m - 1, 1)))} ${y}` },
  vi: { placeholders: ['ngày', 'tháng', 'năm'], parts: ['Ngày', 'Tháng', 'Năm'], pick: 'Chọn ngày trên lịch',
    discarded: (kept) => (kept ? `Ngày vừa gõ không được giữ: ngày vẫn là ${kept}` : 'Ngày vừa gõ không được giữ: chưa đặt ngày'),
    weekdays: ['T2', 'T3', 'T4', 'T5', 'T6', 'T7', 'CN'], prev: 'Tháng trước', next: 'Tháng sau',
    title: (m, y) => `Tháng ${m}, ${y}` },
};

const SEPARATORS = ['.', '/', '-', ' '];

/**
 * `onValidityChange(invalid)` hears whether the field holds an impossible
 * date (the value itself only changes to real dates or to none). With
 * `commitComplete` a real date is handed on as soon as the last digit of its
 * year is typed, without waiting for Enter or leaving the field, so a dialog
 * closed right after typing keeps it.
 *
 * A part reached by typing (after "15" the month) takes the Tab or separator
 * typed out of habit right after as that move, not as one more: "15⇥06⇥2024"
 * reads 15.06.2024. Escape over typed parts puts the committed date back and
 * says so, and is not passed on (a dialog around the field stays open); over
 * an untouched field it is left to the dialog.
 */
export function DateField({ value, onChange, locale = 'vi', label, invalidText, onValidityChange, commitComplete = false }) {
  const texts = DATE_TEXTS[locale] ?? DATE_TEXTS.vi;
  const [parts, setParts] = useState(partsOf(value));
  const [invalid, setInvalid] = useState(false);
  const [calendar, setCalendar] = useState(false);
  const [note, setNote] = useState(null);
  const refs = [useRef(null), useRef(null), useRef(null)];
  // The part that typing moved the focus into, until its next key.
  const advancedInto = useRef(null);
  const wrap = useRef(null);
  const selected = useRef([true, true, true]);
  const validity = useRef(onValidityChange);
  validity.current = onValidityChange;
  const first = useRef(true);
  useEffect(() => { setParts(partsOf(value)); setInvalid(false); setNote(null); }, [value?.year, value?.month, value?.day]);
  useEffect(() => {
    if (first.current) { first.current = false; return; }
    validity.current?.(invalid);
  }, [invalid]);

  const focusPart = (i) => {
    const el = refs[i]?.current;
    if (!el) return;
    el.focus();
    el.select();
    selected.current[i] = true;
  };
  const commit = (p = parts) => {
    const r = commitParts(p);
    if (!r.ok) { setInvalid(true); return; }
    setInvalid(false);
    const same = (r.value === null && !value) || (r.value && value && r.value.year === value.year && r.value.month === value.month && r.value.day === value.day);
    if (!same) onChange(r.value);
    else setParts(partsOf(r.value));
  };
  const update = (i, text) => setParts((p) => { const n = [...p]; n[i] = text; return n; });

  const onKeyDown = (i) => (e) => {
    const el = e.currentTarget;
    const advanced = advancedInto.current === i;
    advancedInto.current = null;
    const plain = !e.ctrlKey && !e.metaKey && !e.altKey;
    if (advanced && plain && ((e.key === 'Tab' && !e.shiftKey) || SEPARATORS.includes(e.key))) {
      e.preventDefault();
      e.stopPropagation();
      return;
    }
    if (e.key !== 'Escape' && e.key !== 'Shift') setNote(null);
    if (/^\d$/.test(e.key)) {
      e.preventDefault();
      const replace = selected.current[i] || (el.selectionStart === 0 && el.selectionEnd === el.value.length);
      const r = typeDigit(parts[i], e.key, i, replace);
      selected.current[i] = false;
      const next = [...parts];
      next[i] = r.text;
      setParts(next);
      if (commitComplete && i === 2 && next[2].length === 4 && next[0] !== '' && next[1] !== '' && commitParts(next).ok) commit(next);
      if (r.advance && i < 2) {
        focusPart(i + 1);
        advancedInto.current = i + 1;
      }
      return;
    }
    if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      e.preventDefault();
      setParts(stepPart(parts, i, e.key === 'ArrowUp' ? 1 : -1));
      selected.current[i] = true;
      return;
    }
    if (SEPARATORS.includes(e.key)) { e.preventDefault(); if (i < 2) focusPart(i + 1); return; }
    if (e.key === 'Backspace' && parts[i] === '') { e.preventDefault(); if (i > 0) focusPart(i - 1); return; }
    if (e.key === 'Backspace') { e.preventDefault(); update(i, selected.current[i] ? '' : parts[i].slice(0, -1)); selected.current[i] = false; return; }
    if (e.key === 'ArrowLeft' && el.selectionStart === 0 && i > 0) { e.preventDefault(); focusPart(i - 1); return; }
    if (e.key === 'ArrowRight' && el.selectionEnd === el.value.length && i < 2) { e.preventDefault(); focusPart(i + 1); return; }
    if (e.key === 'Enter') { e.preventDefault(); commit(); return; }
    if (e.key === 'Escape') {
      const kept = partsOf(value);
      if (parts.every((p, k) => p === kept[k])) return;
      e.preventDefault();
      e.stopPropagation();
      setParts(kept);
      setInvalid(false);
      setNote(texts.discarded(value ? kept.join('.') : null));
      selected.current[i] = true;
      requestAnimationFrame(() => el.select());
      return;
    }
    if (e.key.length === 1 && !e.ctrlKey && !e.metaKey) e.preventDefault();
  };
  const onPaste = (i) => (e) => {
    e.preventDefault();
    const text = e.clipboardData.getData('text');
    const full = parsePastedDate(text);
    setNote(null);
    if (full) { setParts(full); return; }
    const digits = text.replace(/\D+/g, '').slice(0, i === 2 ? 4 : 2);
    if (digits) update(i, digits);
  };
  return (
    <>
    <span ref={wrap} className={`fc-field fc-date${invalid ? ' is-invalid' : ''}`} role="group" aria-label={label}
      aria-invalid={invalid || undefined} title={invalid ? invalidText : undefined}
      onBlur={(e) => { if (!wrap.current.contains(e.relatedTarget) && !calendar) { advancedInto.current = null; commit(); } }}>
      {[0, 1, 2].map((i) => (
        <span key={i} style={{ display: 'contents' }}>
          {i > 0 && <span className="fc-date-sep" aria-hidden="true">.</span>}
          <input ref={refs[i]} className={`fc-date-part${i === 2 ? ' is-year' : ''}`} inputMode="numeric" aria-label={texts.parts[i]}
            placeholder={texts.placeholders[i]} value={parts[i]} spellCheck={false} data-part={['day', 'month', 'year'][i]}
            onChange={() => {}} onKeyDown={onKeyDown(i)} onPaste={onPaste(i)}
            onFocus={(e) => { e.currentTarget.select(); selected.current[i] = true; }}
            onPointerUp={() => { selected.current[i] = false; advancedInto.current = null; }} />
        </span>
      ))}
      <IconButton icon={CalendarDays} label={texts.pick} size="compact" onClick={() => setCalendar(true)} />
      {calendar && (
        <Calendar anchor={wrap.current} texts={texts} value={commitParts(parts).ok ? commitParts(parts).value : value}
          onClose={() => { setCalendar(false); focusPart(0); }}
          onPick={(v) => { setCalendar(false); setInvalid(false); setNote(null); setParts(partsOf(v)); onChange(v); requestAnimationFrame(() => focusPart(0)); }} />
      )}
    </span>
    {note && <span className="fc-date-note" role="status" data-testid="date-note">{note}</span>}
    </>
  );
}

function Calendar({ anchor, texts, value, onClose, onPick }) {
  const today = new Date();
  const [focus, setFocus] = useState(() => value ?? { year: today.getFullYear(), month: today.getMonth() + 1, day: today.getDate() });
  const [pos, setPos] = useState(null);
  const ref = useRef(null);
  useLayoutEffect(() => {
    const r = ref.current.getBoundingClientRect();
    setPos(placePopover({ anchor: anchor.getBoundingClientRect(), size: { width: r.width, height: r.height }, view: { width: window.innerWidth, height: window.innerHeight }, side: 'bottom', gap: 4 }));
  }, []);
  useEffect(() => {
    ref.current.querySelector('[data-focus="true"]')?.focus();
  }, [focus]);
  useEffect(() => {
    const outside = (e) => { if (!ref.current.contains(e.target)) onClose(); };
    document.addEventListener('pointerdown', outside, true);
    return () => document.removeEventListener('pointerdown', outside, true);
  }, []);
  const shift = (days) => {
    const d = new Date(Date.UTC(focus.year, focus.month - 1, focus.day + days));
    setFocus({ year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate() });
  };
  const changeMonth = (delta) => {
    const d = new Date(Date.UTC(focus.year, focus.month - 1 + delta, 1));
    const year = d.getUTCFullYear();
    const month = d.getUTCMonth() + 1;
    setFocus({ year, month, day: Math.min(focus.day, daysInMonth(month, year)) });
  };
  const onKeyDown = (e) => {
    const weekday = (new Date(Date.UTC(focus.year, focus.month - 1, focus.day)).getUTCDay() + 6) % 7;
    const map = {
      ArrowLeft: () => shift(-1), ArrowRight: () => shift(1), ArrowUp: () => shift(-7), ArrowDown: () => shift(7),
      Home: () => setFocus({ ...focus, day: Math.max(1, focus.day - weekday) }),
      End: () => setFocus({ ...focus, day: Math.min(daysInMonth(focus.month, focus.year), focus.day + (6 - weekday)) }),
      PageUp: () => changeMonth(-1), PageDown: () => changeMonth(1),
      Enter: () => onPick(focus), ' ': () => onPick(focus), Escape: () => onClose(),
    };
    if (map[e.key]) { e.preventDefault(); e.stopPropagation(); map[e.key](); }
  };
  const grid = monthGrid(focus.year, focus.month);
  const same = (a, b) => a && b && a.year === b.year && a.month === b.month && a.day === b.day;
  const todayValue = { year: today.getFullYear(), month: today.getMonth() + 1, day: today.getDate() };
  return createPortal(
    <div ref={ref} className="fc-calendar" role="dialog" aria-label={texts.pick} style={{ left: pos?.left ?? -9999, top: pos?.top ?? -9999 }} onKeyDown={onKeyDown}>
      <div className="fc-calendar-head">
        <IconButton icon={ChevronLeft} label={texts.prev} size="compact" onClick={() => changeMonth(-1)} />
        <span aria-live="polite">{texts.title(focus.month, focus.year)}</span>
        <IconButton icon={ChevronRight} label={texts.next} size="compact" onClick={() => changeMonth(1)} />
      </div>
      <div className="fc-calendar-grid" role="grid">
        {texts.weekdays.map((w) => <span key={w} className="fc-calendar-dow" role="columnheader">{w}</span>)}
        {grid.map((c) => (
          <button key={`${c.month}-${c.day}`} type="button" role="gridcell" tabIndex={same(c, focus) ? 0 : -1} data-focus={same(c, focus)}
            aria-pressed={same(c, value)} className={`fc-calendar-day${c.inMonth ? '' : ' is-outside'}${same(c, todayValue) ? ' is-today' : ''}`}
            onClick={() => onPick({ year: c.year, month: c.month, day: c.day })}>
            {c.day}
          </button>
        ))}
      </div>
    </div>,
    document.body,
  );
}
