// The Inspector's controls over the kit: each reads its value from all
// targets (showing "Mixed" when they differ) and edits through the editor,
// a drag or scrub being one gesture that Escape cancels.
import { useContext, createContext, useEffect, useRef } from 'react';
import { Button, Checkbox, GestureSlider, MixedLabel, NumberField, Select, Tooltip } from '../ui/index.js';
import { lengthSliderView } from './model.js';

export const InspectorContext = createContext(null);
export const useInspector = () => useContext(InspectorContext);

/** Key handling of a control in a gesture: Escape cancels it without reaching the editor's keys. */
function escapeCancels(editor, key) {
  return (e) => {
    if (e.key === 'Escape' && editor.activeKey === key) {
      e.preventDefault();
      e.stopPropagation();
      editor.cancel();
    }
  };
}

/**
 * A slider of a stored value. `scale` turns the stored value into the shown
 * one (a fraction 0..1 shows as 0..100). A slider of a length takes `length`
 * (the display unit of `lengthUnit`) instead: it shows and takes that unit
 * with its label, and its track ends at the first step at or past `max`, so
 * the cap stays reachable (the edit clamps to it). `onValue` gets the stored value.
 */
export function LiveSlider({ id, label, history, value, mixed = false, min, max, step = 1, def, scale = 1, unit, length, disabled = false, tooltip, onValue }) {
  const { editor, locale } = useInspector();
  const view = length ? lengthSliderView(length, { min, max, def }) : {
    step, unit, min: min * scale, max: max * scale, def: def === undefined ? undefined : def * scale,
    toDisplay: (v) => Math.round((v * scale) / step) * step, fromDisplay: (v) => v / scale,
  };
  const shown = typeof value === 'number' ? view.toDisplay(value) : view.toDisplay(def ?? min);
  const emit = (v) => {
    if (disabled) return;
    if (editor.cancelledKey === id) return;
    onValue(view.fromDisplay(v));
  };
  const body = (
    <div className={`nubo-insp-slider${disabled ? ' is-disabled' : ''}`} data-control={id} data-mixed={mixed ? 'true' : undefined}
      onKeyDownCapture={escapeCancels(editor, id)} onPointerUpCapture={() => editor.release(id)} onMouseUpCapture={() => editor.release(id)}
      inert={disabled ? true : undefined}>
      <GestureSlider label={label} value={shown} min={view.min} max={view.max} step={view.step} unit={view.unit} mixed={mixed} locale={locale}
        defaultValue={view.def} tooltip={tooltip}
        onChangeStart={() => editor.begin(id, history)} onChangeEnd={() => editor.end()}
        onChange={emit} />
    </div>
  );
  return disabled && tooltip ? <Tooltip text={tooltip}><div>{body}</div></Tooltip> : body;
}

/** A number field of a length or size: shown through `unit` ({toDisplay, fromDisplay, step, label}). */
export function LiveNumber({ id, label, history, value, mixed = false, unit, min, max, disabled = false, onValue }) {
  const { editor, locale } = useInspector();
  const shown = typeof value === 'number' ? unit.toDisplay(value) : 0;
  return (
    <div className="nubo-insp-number" data-control={id} data-mixed={mixed ? 'true' : undefined}
      onPointerDownCapture={() => !disabled && editor.begin(id, history)} onMouseDownCapture={() => !disabled && editor.begin(id, history)}
      onPointerUpCapture={() => editor.end()}
      onKeyDownCapture={escapeCancels(editor, id)} onBlurCapture={() => editor.activeKey === id && editor.end()}>
      <MixedLabel className="nubo-insp-number-label" label={label} mixed={mixed} locale={locale} />
      <NumberField value={shown} step={unit.step} unit={unit.label} compact aria-label={label} disabled={disabled}
        min={min === undefined ? undefined : unit.toDisplay(min)} max={max === undefined ? undefined : unit.toDisplay(max)}
        onChange={(v) => !disabled && onValue(unit.fromDisplay(v))} />
    </div>
  );
}

/**
 * A colour well: picking in the system dialog previews live, and the pick
 * lands one step as soon as the dialog reports it (the input's "change"),
 * not when the well loses focus: the focus stays on the well after the
 * dialog closes, and an open step would hold back saving. The well opens
 * the dialog again on the next click.
 */
export function LiveColour({ id, label, history, value, mixed = false, disabled = false, onValue }) {
  const { editor, locale } = useInspector();
  const hex = /^#[0-9a-f]{6}$/iu.test(value ?? '') ? value.toLowerCase() : '#000000';
  const well = useRef(null);
  const latest = useRef(null);
  latest.current = { editor, id };
  // React's onChange follows every "input"; the committing "change" is the element's own.
  useEffect(() => {
    const input = well.current;
    if (!input) return undefined;
    const commit = () => {
      const { editor: ed, id: key } = latest.current;
      if (ed.activeKey === key) ed.end();
      // The web view ends its colour chooser only when the well loses the
      // focus; until then a click on the same well opens no dialog. A blur
      // and focus at once ends it and leaves the focus where it was.
      if (document.activeElement === input) {
        input.blur();
        input.focus({ preventScroll: true });
      }
    };
    input.addEventListener('change', commit);
    return () => input.removeEventListener('change', commit);
  }, []);
  return (
    <label className="nubo-insp-colour" data-control={id} data-mixed={mixed ? 'true' : undefined}>
      <MixedLabel className="nubo-insp-colour-label" label={label} mixed={mixed} locale={locale} />
      <input ref={well} type="color" value={hex} disabled={disabled} aria-label={label}
        onFocus={() => editor.begin(id, history)} onClick={() => editor.begin(id, history)}
        onBlur={() => editor.activeKey === id && editor.end()}
        onKeyDown={escapeCancels(editor, id)}
        onChange={(e) => onValue(e.target.value)} />
    </label>
  );
}

export function LiveSelect({ id, label, value, mixed = false, options, disabled = false, onValue }) {
  const { t, locale } = useInspector();
  return (
    <div className="nubo-insp-select" data-control={id} data-mixed={mixed ? 'true' : undefined}>
      <MixedLabel className="nubo-insp-select-label" label={label} mixed={mixed} locale={locale} />
      <Select label={label} value={mixed ? '__mixed' : value} disabled={disabled}
        options={[...(mixed ? [{ value: '__mixed', label: t.mixed, disabled: true }] : []), ...options]}
        onChange={(v) => v !== '__mixed' && onValue(v)} />
    </div>
  );
}

export function LiveCheck({ id, label, checked, mixed = false, disabled = false, tooltip, onValue }) {
  const box = (
    <div className="nubo-insp-check" data-control={id}>
      <Checkbox label={label} checked={Boolean(checked) && !mixed} indeterminate={mixed} disabled={disabled} onChange={onValue} />
    </div>
  );
  return tooltip ? <Tooltip text={tooltip}>{box}</Tooltip> : box;
}

/** A button; an unavailable one reads "{action} ({reason})" and stays disabled. */
export function ActionButton({ label, reason, onClick, icon, pressed, variant = 'secondary', tooltip }) {
  const { t } = useInspector();
  const text = reason ? t.unavailable(label, reason) : label;
  const button = (
    <Button variant={variant} icon={icon} disabled={Boolean(reason) || !onClick} aria-pressed={pressed === undefined ? undefined : pressed}
      onClick={onClick} className="nubo-insp-action" aria-label={text}>{label}</Button>
  );
  return <Tooltip text={tooltip ?? text}>{button}</Tooltip>;
}

export function Section({ title, children, trailing }) {
  return (
    <section className="nubo-insp-section" aria-label={title}>
      <h2 className="nubo-insp-section-title"><span>{title}</span>{trailing}</h2>
      {children}
    </section>
  );
}
