// The review screen of a template made from a design file or from the
// assistant's plan: a live preview of the surface, the layers grouped as
// photo frames, text, ornaments, background and unused, each kept or dropped,
// with a frame's shape, a text's content, font and size, and the background
// colour edited in place.
import { useMemo, useState } from 'react';
import { Button, Checkbox, Select, StateBadge, TextField, Tooltip } from '../../ui/index.js';
import { NumberField } from '../../ui/inputs.jsx';
import { SpreadSvg } from '../../render/SpreadSvg.jsx';
import { previewAlbum } from '../../templates/preview.js';
import {
  REVIEW_GROUPS, editTextItem, layoutFromReview, setBackgroundColor, setFrameShape, setGroupKept, setItemKept,
} from '../review.js';
import { designImportTextsFor, fill } from '../texts.js';
import './review.css';

export const FRAME_SHAPES = Object.freeze(['rect', 'rounded', 'ellipse', 'circle', 'arch', 'pill']);
/** Template units (a third of a millimetre) per typographic point. */
export const UNITS_PER_POINT = (25.4 / 72) * 3;

const labelOf = (item) => item.label?.name ?? item.key;
const points = (units) => Math.round((units / UNITS_PER_POINT) * 2) / 2;

/** The surface drawn from the review by the screen renderer; a failure is said in a sentence. */
function ReviewPreview({ review, t, layoutOf, locale }) {
  const drawn = useMemo(() => {
    try {
      const layout = layoutOf(review, { kind: 'psdImport', templateName: review.source?.fileName ?? '' });
      return { ...previewAlbum(layout, { name: review.source?.fileName ?? '' }, { locale }), error: null };
    } catch (error) {
      return { document: null, spread: null, error };
    }
  }, [review, layoutOf, locale]);
  if (drawn.error) {
    return <p className="dir-preview-failed" role="alert">{fill(t.previewFailed, { detail: drawn.error?.message ?? String(drawn.error) })}</p>;
  }
  // As large as the column allows without passing 52 % of the window's height, at the surface's own aspect.
  const ratio = review.widthMm > 0 && review.heightMm > 0 ? review.widthMm / review.heightMm : 1.5;
  return (
    <div className="dir-preview" style={{ aspectRatio: `${ratio}`, width: `min(100%, calc(52vh * ${ratio}))` }} data-testid="review-preview">
      <SpreadSvg document={drawn.document} spread={drawn.spread} aria-label={t.preview} />
    </div>
  );
}

/** The mark of a text whose requested font is not installed, naming both fonts. */
function SubstituteMark({ substitute, t }) {
  const tip = fill(t.substituteTip, { requested: substitute.requested ?? '', family: substitute.family ?? '' });
  return (
    <Tooltip text={tip}>
      <span className="dir-substitute" tabIndex={0} aria-label={`${t.substituteFont}: ${tip}`} data-testid="font-substitute">
        <StateBadge tone="warning">{t.substituteFont}</StateBadge>
      </span>
    </Tooltip>
  );
}

function ItemEditor({ item, review, onChange, t }) {
  const node = item.node;
  const edit = (fields) => onChange(() => editTextItem(review, item.key, fields));
  if (node?.type === 'photo') {
    return (
      <Select label={t.shape} value={node.frameShape ?? 'rect'} onChange={(shape) => onChange(() => setFrameShape(review, item.key, shape))}
        options={FRAME_SHAPES.map((s) => ({ value: s, label: t.shapes[s] }))} />
    );
  }
  if (node?.type === 'text') {
    return (
      <div className="dir-text-edit">
        <label className="dir-field"><span>{t.text}</span>
          <TextField aria-label={t.text} value={node.text ?? ''} onChange={(e) => edit({ text: e.target.value })} />
        </label>
        <label className="dir-field"><span>{t.font}</span>
          <TextField aria-label={t.font} value={node.fontFamily ?? ''} onChange={(e) => edit({ fontFamily: e.target.value })} />
        </label>
        <NumberField label={t.size} value={points(node.fontSize ?? 12)} min={2} max={400} step={0.5}
          onChange={(pt) => edit({ fontSize: pt * UNITS_PER_POINT })} />
      </div>
    );
  }
  return null;
}

/**
 * Props: `review` (a TemplateReview), `onChange(review)`, and optional
 * `header`, `aside` and `footer` nodes the caller adds (the import dialog's
 * role list and apply choices, the assistant's plan and drawing bar);
 * `itemExtra(item)` adds a caller's controls under a layer row (the role
 * selector of an import); `locale`; `disabled` while the caller works.
 */
export function TemplateReviewScreen({ review, onChange, header = null, aside = null, footer = null, itemExtra = null, locale = 'vi', disabled = false, layoutOf = layoutFromReview }) {
  const t = designImportTextsFor(locale).review;
  const [selected, setSelected] = useState(null);
  if (!review) return null;
  // An operation refuses what it cannot take (a size of 0, a shape it does not know): the review stays.
  const change = (next) => { if (!disabled && next !== review) onChange?.(next); };
  const attempt = (operation) => {
    try {
      change(operation());
    } catch (error) {
      console.warn('The review did not take the change', error); // eslint-disable-line no-console
    }
  };
  const kept = review.items.some((item) => item.group !== 'unused' && item.keep);
  const background = review.background?.type === 'color' ? review.background.value : null;
  return (
    <div className="dir-review" data-testid="template-review">
      {header}
      <div className="dir-columns">
        <section className="dir-preview-column" aria-label={t.preview}>
          <ReviewPreview review={review} t={t} layoutOf={layoutOf} locale={locale} />
          {aside}
        </section>
        <section className="dir-layers" aria-label={t.layers}>
          {!kept ? <p className="dir-none-kept" role="status">{t.noneKept}</p> : null}
          {REVIEW_GROUPS.map((group) => {
            const items = review.items.filter((item) => item.group === group);
            if (items.length === 0 && !(group === 'background' && review.background)) return null;
            const keepable = group === 'unused' ? [] : items;
            return (
              <div key={group} className="dir-group" data-review-group={group} role="group" aria-labelledby={`dir-group-${group}`}>
                <div className="dir-group-head">
                  <h3 id={`dir-group-${group}`}>{`${t.groups[group]} (${items.length})`}</h3>
                  {keepable.length > 1 ? (
                    <span className="dir-group-actions">
                      <Button size="compact" disabled={disabled} onClick={() => attempt(() => setGroupKept(review, group, true))}>{t.keepAll}</Button>
                      <Button size="compact" disabled={disabled} onClick={() => attempt(() => setGroupKept(review, group, false))}>{t.dropAll}</Button>
                    </span>
                  ) : null}
                </div>
                {group === 'background' && review.background ? (
                  <label className="dir-field dir-colour"><span>{t.backgroundColour}</span>
                    <input type="color" aria-label={t.backgroundColour} value={background ?? '#ffffff'} disabled={disabled}
                      onChange={(e) => attempt(() => setBackgroundColor(review, e.target.value))} />
                  </label>
                ) : null}
                <ul className="dir-items">
                  {items.map((item) => {
                    const open = selected === item.key;
                    return (
                      <li key={item.key} className={`dir-item${open ? ' is-selected' : ''}${item.keep ? '' : ' is-dropped'}`} data-review-item={item.key}>
                        <div className="dir-item-row">
                          {group !== 'unused' ? (
                            <Checkbox label={labelOf(item)} checked={item.keep} disabled={disabled}
                              onChange={(keep) => attempt(() => setItemKept(review, item.key, keep))} />
                          ) : <span className="dir-item-name">{labelOf(item)}</span>}
                          {item.fontSubstitute ? <SubstituteMark substitute={item.fontSubstitute} t={t} /> : null}
                          {item.node && (item.node.type === 'photo' || item.node.type === 'text') ? (
                            <Button size="compact" aria-expanded={open} aria-label={fill(t.editItem, { label: labelOf(item) })}
                              onClick={() => setSelected(open ? null : item.key)}>{t.edit}</Button>
                          ) : null}
                        </div>
                        {itemExtra ? itemExtra(item) : null}
                        {open ? <ItemEditor item={item} review={review} onChange={attempt} t={t} /> : null}
                      </li>
                    );
                  })}
                </ul>
              </div>
            );
          })}
        </section>
      </div>
      {footer}
    </div>
  );
}
