// Number field, slider and splitter.
import { useEffect, useId, useRef, useState } from 'react';
import { MixedLabel, TextField } from './controls.jsx';
import { useKitTexts } from './texts.js';
import { Tooltip } from './tooltip.jsx';

export const SCRUB_THRESHOLD = 3;
export const SCRUB_PX_PER_STEP = 2;

const decimalsOf = (step) => {
  const text = String(step);
  return text.includes('.') ? text.split('.')[1].length : 0;
};
const clamp = (v, lo, hi) => Math.min(hi ?? Infinity, Math.max(lo ?? -Infinity, v));

/** Typed text to a number: blanks removed, comma as the decimal point; null when there is nothing to read. */
export function parseNumberText(text) {
  const t = String(text).replace(/\s+/g, '').replace(',', '.');
  if (t === '' || t === '-' || t === '.' || t === '-.') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

const stepMultiplier = (e) => (e.shiftKey ? 10 : e.altKey ? 0.1 : 1);

export function NumberField({ label, value, onChange, min, max, step = 1, unit, compact, ...rest }) {
  const d = decimalsOf(step);
  const fine = decimalsOf(Number((step * 0.1).toPrecision(6)));
  const show = (v) => (typeof v === 'number' && Number.isFinite(v) ? v.toFixed(d) : '');
  const [text, setText] = useState(show(value));
  const editing = useRef(false);
  const input = useRef(null);
  const id = useId();
  useEffect(() => { if (!editing.current) setText(show(value)); }, [value, d]);
  // The input says whether it holds typing of its own: only then do undo and
  // redo act on its text; once committed they step through the document.
  const setEditing = (on) => {
    editing.current = on;
    if (!input.current) return;
    if (on) input.current.dataset.typing = 'true';
    else delete input.current.dataset.typing;
  };

  const commit = (n, decimals = d) => {
    const v = Number(clamp(n, min, max).toFixed(decimals));
    onChange(v);
    setText(v.toFixed(Math.max(d, decimalsOf(v))));
    return v;
  };
  const commitTyped = () => {
    setEditing(false);
    const n = parseNumberText(text);
    if (n === null) { setText(show(value)); return; }
    commit(n);
  };
  const scrub = useRef(null);
  return (
    <span className="fc-number">
      {label && (
        <label htmlFor={id} className="fc-number-label"
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            scrub.current = { x: e.clientX, start: value, moved: false };
            e.currentTarget.setPointerCapture?.(e.pointerId);
          }}
          onPointerMove={(e) => {
            const s = scrub.current;
            if (!s) return;
            const dx = e.clientX - s.x;
            if (!s.moved && Math.abs(dx) < SCRUB_THRESHOLD) return;
            s.moved = true;
            const steps = Math.trunc(dx / SCRUB_PX_PER_STEP);
            commit(s.start + steps * step * stepMultiplier(e), e.altKey ? fine : d);
          }}
          onPointerUp={() => {
            const s = scrub.current;
            scrub.current = null;
            if (s && !s.moved) input.current?.focus();
          }}>
          {label}
        </label>
      )}
      <TextField ref={input} id={id} compact={compact} unit={unit} inputMode="decimal" value={text} data-number-field="" {...rest}
        onChange={(e) => { setEditing(true); setText(e.target.value); }}
        onBlur={() => { if (editing.current) commitTyped(); }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            commitTyped();
            requestAnimationFrame(() => input.current?.select());
          } else if (e.key === 'Escape') {
            e.preventDefault();
            setEditing(false);
            setText(show(value));
            input.current?.blur();
          } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
            e.preventDefault();
            const base = editing.current ? (parseNumberText(text) ?? value) : value;
            setEditing(false);
            const delta = (e.key === 'ArrowUp' ? 1 : -1) * step * stepMultiplier(e);
            commit(base + delta, e.altKey ? fine : d);
          }
        }} />
    </span>
  );
}

export function Slider({ label, value, onChange, min = 0, max = 100, step = 1, defaultValue, unit, onChangeStart, onChangeEnd, tooltip, mixed = false, locale }) {
  const started = useRef(false);
  const release = useRef(null);
  const end = () => {
    release.current?.();
    release.current = null;
    if (started.current) { started.current = false; onChangeEnd?.(); }
  };
  const start = () => { if (!started.current) { started.current = true; onChangeStart?.(); } };
  // A press starts the gesture whichever of its events arrives: right after a
  // drag and drop the web view drops the next pointerdown (the pointer is
  // still marked cancelled) but still sends mousedown. The release is watched
  // on the window too, so a button let go beyond the track ends it as well.
  const press = () => {
    start();
    if (release.current || typeof window === 'undefined') return;
    const up = () => end();
    window.addEventListener('pointerup', up, true);
    window.addEventListener('mouseup', up, true);
    window.addEventListener('pointercancel', up, true);
    release.current = () => {
      window.removeEventListener('pointerup', up, true);
      window.removeEventListener('mouseup', up, true);
      window.removeEventListener('pointercancel', up, true);
    };
  };
  useEffect(() => () => release.current?.(), []);
  const origin = min <= 0 && max >= 0 ? 0 : min;
  const pct = (v) => `${((v - min) / (max - min)) * 100}%`;
  const [a, b] = value < origin ? [value, origin] : [origin, value];
  const id = useId();
  const range = (
    <input id={id} type="range" min={min} max={max} step={step} value={value} aria-label={label}
      style={{ '--fc-fill-start': pct(a), '--fc-fill-end': pct(b) }}
      onPointerDown={press} onMouseDown={press} onPointerUp={end} onMouseUp={end}
      onKeyDown={(e) => { if (/^(Arrow|Page|Home|End)/.test(e.key)) start(); }}
      onKeyUp={(e) => { if (/^(Arrow|Page|Home|End)/.test(e.key)) end(); }}
      onDoubleClick={() => defaultValue !== undefined && onChange(defaultValue)}
      onChange={(e) => onChange(Number(e.target.value))} />
  );
  return (
    <div className="fc-slider">
      <MixedLabel className="fc-slider-label" label={label} mixed={mixed} locale={locale} />
      <NumberField value={value} onChange={onChange} min={min} max={max} step={step} unit={unit} compact aria-label={label} />
      {tooltip ? <Tooltip text={tooltip}>{range}</Tooltip> : range}
    </div>
  );
}

/**
 * A slider for a gesture-like value (opacity, exposure…): its tooltip ends
 * with the reset hint, and a double-click goes back to the default value.
 */
export function GestureSlider({ tooltip, locale, ...rest }) {
  const words = useKitTexts(locale);
  return <Slider {...rest} locale={locale} tooltip={tooltip ? `${tooltip} · ${words.resetHint}` : words.resetHint} />;
}

export function Splitter({ label, orientation = 'vertical', value, min, max, defaultValue, onChange, onCommit, invert = false }) {
  const [dragging, setDragging] = useState(false);
  const drag = useRef(null);
  const set = (v) => {
    const next = clamp(Math.round(v), min, max);
    onChange?.(next);
    return next;
  };
  return (
    <div role="separator" tabIndex={0} aria-label={label} aria-orientation={orientation} aria-valuenow={value} aria-valuemin={min} aria-valuemax={max}
      className={`fc-splitter is-${orientation}${dragging ? ' is-dragging' : ''}`}
      onPointerDown={(e) => {
        e.preventDefault();
        e.currentTarget.setPointerCapture?.(e.pointerId);
        drag.current = { pos: orientation === 'vertical' ? e.clientX : e.clientY, start: value, last: value };
        setDragging(true);
      }}
      onPointerMove={(e) => {
        if (!drag.current) return;
        const delta = (orientation === 'vertical' ? e.clientX : e.clientY) - drag.current.pos;
        drag.current.last = set(drag.current.start + (invert ? -delta : delta));
      }}
      onPointerUp={() => {
        if (!drag.current) return;
        const last = drag.current.last;
        drag.current = null;
        setDragging(false);
        onCommit?.(last);
      }}
      onDoubleClick={() => onCommit?.(set(defaultValue))}
      onKeyDown={(e) => {
        const amount = e.shiftKey ? 32 : 8;
        const keys = orientation === 'vertical' ? { ArrowRight: amount, ArrowLeft: -amount } : { ArrowDown: amount, ArrowUp: -amount };
        let next = null;
        if (keys[e.key] !== undefined) next = value + (invert ? -keys[e.key] : keys[e.key]);
        else if (e.key === 'Home') next = min;
        else if (e.key === 'End') next = max;
        if (next === null) return;
        e.preventDefault();
        onCommit?.(set(next));
      }} />
  );
}
