// Basic controls of the kit: icon, buttons, segmented control, tabs, fields,
// select, check box and switch, progress, empty state, captions and badges.
import { forwardRef, useEffect, useId, useRef, useState } from 'react';
import { ChevronDown, ChevronRight, CircleAlert, Inbox, MonitorOff } from 'lucide-react';
import { Tooltip } from './tooltip.jsx';
import { useKitTexts } from './texts.js';

const cx = (...names) => names.filter(Boolean).join(' ');

export function Icon({ icon: Glyph, size = 16, label, className }) {
  return (
    <Glyph className={cx('fc-icon', className)} size={size} strokeWidth={1.5} absoluteStrokeWidth
      aria-hidden={label ? undefined : true} aria-label={label} role={label ? 'img' : undefined} />
  );
}

export const Button = forwardRef(function Button(
  { variant = 'secondary', size, icon, trailingIcon, fullWidth, className, children, type = 'button', ...rest }, ref,
) {
  return (
    <button ref={ref} type={type} {...rest}
      className={cx('fc-button', variant !== 'secondary' && `is-${variant}`, size === 'compact' && 'is-compact', fullWidth && 'is-full', className)}>
      {icon && <Icon icon={icon} />}
      {children}
      {trailingIcon && <Icon icon={trailingIcon} />}
    </button>
  );
});

export const IconButton = forwardRef(function IconButton(
  { icon, label, tooltip, caps, pressed, tone, size, className, side, ...rest }, ref,
) {
  return (
    <Tooltip text={tooltip ?? label} caps={caps} side={side}>
      <button ref={ref} type="button" aria-label={label} aria-pressed={pressed === undefined ? undefined : pressed} {...rest}
        className={cx('fc-button is-ghost fc-icon-button', size === 'compact' && 'is-compact', tone === 'danger' && 'is-tone-danger', className)}>
        <Icon icon={icon} />
      </button>
    </Tooltip>
  );
});

/** Roving focus over enabled items: arrows, Home, End, wrapping. */
export function rovingKey(event, options, currentIndex, vertical = false) {
  const enabled = options.map((o, i) => (o.disabled ? -1 : i)).filter((i) => i >= 0);
  if (!enabled.length) return null;
  const pos = Math.max(0, enabled.indexOf(currentIndex));
  const next = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
  if (next) return enabled[(pos + next + enabled.length) % enabled.length];
  if (event.key === 'Home') return enabled[0];
  if (event.key === 'End') return enabled[enabled.length - 1];
  return null;
}

export function SegmentedControl({ label, options, value, onChange, size, iconsOnly = false }) {
  const refs = useRef([]);
  const current = options.findIndex((o) => o.value === value);
  return (
    <div role="radiogroup" aria-label={label} className={cx('fc-segmented', size === 'compact' && 'is-compact')}>
      {options.map((o, i) => {
        const button = (
          <button key={o.value} ref={(n) => { refs.current[i] = n; }} type="button" role="radio" aria-checked={o.value === value}
            aria-label={iconsOnly ? o.label : undefined} disabled={o.disabled} tabIndex={o.value === value || (current < 0 && i === 0) ? 0 : -1}
            className="fc-segmented-option" onClick={() => onChange(o.value)}
            onKeyDown={(e) => {
              const n = rovingKey(e, options, i);
              if (n === null) return;
              e.preventDefault();
              onChange(options[n].value);
              refs.current[n]?.focus();
            }}>
            {o.icon && <Icon icon={o.icon} />}
            {!iconsOnly && <span>{o.label}</span>}
          </button>
        );
        return iconsOnly ? <Tooltip key={o.value} text={o.tooltip ?? o.label}>{button}</Tooltip> : button;
      })}
    </div>
  );
}

export function Tabs({ label, tabs, value, onChange, children, idBase }) {
  const refs = useRef([]);
  const auto = useId();
  const base = idBase ?? auto;
  return (
    <>
      <div role="tablist" aria-label={label} className="fc-tabs">
        {tabs.map((t, i) => (
          <button key={t.value} ref={(n) => { refs.current[i] = n; }} type="button" role="tab" id={`${base}-tab-${t.value}`}
            aria-selected={t.value === value} aria-controls={`${base}-panel-${t.value}`} tabIndex={t.value === value ? 0 : -1}
            disabled={t.disabled} className="fc-tab" onClick={() => onChange(t.value)}
            onKeyDown={(e) => {
              const n = rovingKey(e, tabs, i);
              if (n === null) return;
              e.preventDefault();
              onChange(tabs[n].value);
              refs.current[n]?.focus();
            }}>
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`${base}-panel-${value}`} aria-labelledby={`${base}-tab-${value}`} className="fc-tab-panel" tabIndex={-1}>
        {children}
      </div>
    </>
  );
}

export const TextField = forwardRef(function TextField(
  { icon, unit, compact, mono, invalid, className, style, ...rest }, ref,
) {
  return (
    <span className={cx('fc-field', compact && 'is-compact', mono && 'is-mono', invalid && 'is-invalid', className)} style={style}>
      {icon && <Icon icon={icon} />}
      <input ref={ref} spellCheck={false} aria-invalid={invalid || undefined} {...rest} />
      {unit && <span className="fc-field-unit">{unit}</span>}
    </span>
  );
});

export function TextArea({ value, onChange, onChangeStart, onChangeEnd, ...rest }) {
  const started = useRef(null);
  return (
    <textarea className="fc-textarea" spellCheck={false} value={value} {...rest}
      onChange={(e) => {
        if (started.current === null) { started.current = value; onChangeStart?.(); }
        onChange?.(e.target.value);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape' && started.current !== null) {
          e.preventDefault();
          onChange?.(started.current);
          started.current = null;
        } else if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
          e.preventDefault();
          started.current = null;
          onChangeEnd?.();
        }
      }}
      onBlur={() => { if (started.current !== null) { started.current = null; onChangeEnd?.(); } }} />
  );
}

export function Select({ label, value, onChange, options, ...rest }) {
  return (
    <span className="fc-select">
      <select aria-label={label} value={value} onChange={(e) => onChange(e.target.value)} {...rest}>
        {options.map((o) => <option key={o.value} value={o.value} disabled={o.disabled}>{o.label}</option>)}
      </select>
      <Icon icon={ChevronDown} size={14} />
    </span>
  );
}

export function Checkbox({ label, checked, indeterminate = false, onChange, disabled }) {
  const ref = useRef(null);
  useEffect(() => { if (ref.current) ref.current.indeterminate = indeterminate; }, [indeterminate]);
  return (
    <label className="fc-check">
      <input ref={ref} type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

export function Switch({ label, checked, onChange, disabled, hideLabel = false }) {
  return (
    <label className="fc-check">
      <span className="fc-switch">
        <input type="checkbox" role="switch" checked={checked} aria-checked={checked} aria-label={hideLabel ? label : undefined}
          disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
        <span className="fc-switch-track" />
      </span>
      {!hideLabel && <span>{label}</span>}
    </label>
  );
}

export function Progress({ value = null, label, valueText, showHead = true }) {
  const determinate = typeof value === 'number';
  return (
    <div className={cx('fc-progress', !determinate && 'is-indeterminate')} role="progressbar" aria-label={label ?? valueText ?? 'Progress'}
      aria-valuemin={determinate ? 0 : undefined} aria-valuemax={determinate ? 100 : undefined}
      aria-valuenow={determinate ? Math.round(value * 100) : undefined} aria-valuetext={valueText}>
      {showHead && (label || valueText) && <div className="fc-progress-head"><span>{label}</span><span>{valueText}</span></div>}
      <div className="fc-progress-track"><div className="fc-progress-fill" style={determinate ? { width: `${Math.max(0, Math.min(1, value)) * 100}%` } : undefined} /></div>
    </div>
  );
}

export function EmptyState({ kind = 'empty', title, message, progress, action, locale }) {
  const words = useKitTexts(locale);
  const glyph = kind === 'error' ? CircleAlert : kind === 'unavailable' ? MonitorOff : Inbox;
  const text = title ?? (kind === 'unavailable' ? words.unavailable : '');
  return (
    <div className={cx('fc-empty', `is-${kind}`)} role={kind === 'error' ? 'alert' : 'status'}>
      {kind === 'loading' ? <Progress value={progress ?? null} label={text} /> : <Icon icon={glyph} size={28} />}
      {kind !== 'loading' && <div className="fc-empty-title">{text}</div>}
      {message && <div>{message}</div>}
      {action && <Button onClick={action.onClick}>{action.label}</Button>}
    </div>
  );
}

/**
 * A file path read left to right whatever its letters, with the ellipsis at
 * its start when it does not fit, so the end of the path (the file or folder
 * itself) stays in view.
 */
export function PathText({ path, className }) {
  return (
    <span className={cx('fc-path', className)} dir="rtl">
      <bdi dir="ltr">{path}</bdi>
    </span>
  );
}

/** A label with " · Mixed" added when the selection holds different values. */
export function MixedLabel({ label, mixed, mixedText, locale, className }) {
  const words = useKitTexts(locale);
  return <span className={className}>{label}{mixed && <span className="fc-field-row-mixed"> · {mixedText ?? words.mixed}</span>}</span>;
}

export function FieldRow({ label, mixed = false, mixedText, locale, children }) {
  return (
    <div className="fc-field-row">
      <MixedLabel className="fc-field-row-label" label={label} mixed={mixed} mixedText={mixedText} locale={locale} />
      <div>{children}</div>
    </div>
  );
}

export function Disclosure({ title, defaultOpen = true, children }) {
  const [open, setOpen] = useState(defaultOpen);
  const id = useId();
  return (
    <section className="fc-disclosure">
      <button type="button" className="fc-disclosure-head" aria-expanded={open} aria-controls={id} onClick={() => setOpen(!open)}>
        <Icon icon={open ? ChevronDown : ChevronRight} size={14} />{title}
      </button>
      <div id={id} className="fc-disclosure-body" inert={open ? undefined : true}>{children}</div>
    </section>
  );
}

export function GroupLabel({ children, value, trailing }) {
  return <div className="fc-group-label"><span>{children}</span>{value !== undefined && <span className="fc-group-label-value">{value}</span>}{trailing}</div>;
}

export function RegionHeader({ title, children }) {
  return <div className="fc-region-header"><span className="fc-region-header-title">{title}</span>{children}</div>;
}

export function StateBadge({ tone = 'neutral', icon, children }) {
  return <span className={cx('fc-badge', tone !== 'neutral' && `is-${tone}`)}>{icon && <Icon icon={icon} size={12} />}{children}</span>;
}

const BRAND_SIZES = [12, 14, 16, 20];
export function BrandMark({ size = 14, word = 'NUBO ALBUM' }) {
  const fs = BRAND_SIZES.reduce((best, s) => (Math.abs(s - size) < Math.abs(best - size) ? s : best), 14);
  const b = Math.round(fs * 0.62);
  const g = Math.max(1, Math.round(fs / 10));
  const all = b * 2 + g;
  return (
    <span className="fc-brand" style={{ fontSize: fs }}>
      <svg width={all} height={all} viewBox={`0 0 ${all} ${all}`} aria-hidden="true">
        <rect x="0" y="0" width={b} height={b} fill="currentColor" />
        <rect x={b + g} y="0" width={b} height={b} fill="currentColor" />
        <rect x="0" y={b + g} width={b} height={b} fill="currentColor" />
        <path fillRule="evenodd" fill="var(--fc-accent)"
          d={`M${b + g} ${b + g}h${b}v${b}h-${b}z M${b + g + b / 3} ${b + g + b / 3}h${b / 3}v${b / 3}h-${b / 3}z`} />
      </svg>
      <span className="fc-brand-word">{word}</span>
    </span>
  );
}
