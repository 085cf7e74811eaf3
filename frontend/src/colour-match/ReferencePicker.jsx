// The reference picker: a grid of the album's photos that have an editing
// proxy (a virtual card grid, so an album of thousands opens at once). A
// click toggles a photo; a shift-click adds every photo from the last clicked
// one to this one; at most five are chosen.

import { useEffect, useRef, useState } from 'react';
import { Check } from 'lucide-react';
import { Button, Dialog, EmptyState, Icon } from '../ui/index.js';
import { fillText } from '../i18n/fill.js';
import { assetImageUrl } from '../render/graded/index.js';
import { CardGrid } from '../photos/CardGrid.jsx';
import { MAX_REFERENCES } from './reference-match.js';
import { colourTextsFor } from './texts.js';

export const hasProxy = (asset) => typeof asset?.proxyPath === 'string' && asset.proxyPath !== '';
/** A photo's shown name: its name, else the file name of its original. */
export const photoName = (asset) => asset?.name || String(asset?.originalPath ?? '').split('/').pop() || asset?.id || '';

/**
 * The choice after a click on the photo at `index` of `items` (asset ids in
 * grid order): a toggle, or with `shift` every photo from `anchor` to it
 * added while fewer than `max` are chosen.
 */
export function pickReference(chosen, items, index, { shift = false, anchor = null, max = MAX_REFERENCES } = {}) {
  const id = items[index];
  if (!shift || anchor === null || anchor < 0) {
    if (chosen.includes(id)) return chosen.filter((x) => x !== id);
    return chosen.length < max ? [...chosen, id] : chosen;
  }
  const out = [...chosen];
  const step = index >= anchor ? 1 : -1;
  for (let i = anchor; ; i += step) {
    if (out.length >= max) break;
    if (!out.includes(items[i])) out.push(items[i]);
    if (i === index) break;
  }
  return out;
}

export function ReferencePicker({ open, assets, current, locale = 'vi', onCancel, onPick }) {
  const t = colourTextsFor(locale);
  const photos = (assets ?? []).filter(hasProxy);
  const items = photos.map((a) => a.id);
  const [chosen, setChosen] = useState([]);
  const anchor = useRef(null);
  useEffect(() => {
    if (!open) return;
    setChosen(current.filter((id) => items.includes(id)).slice(0, MAX_REFERENCES));
    anchor.current = null;
  }, [open]);
  const full = chosen.length >= MAX_REFERENCES;
  const use = chosen.length === 0 ? t.useNone : chosen.length === 1 ? t.useOne : fillText(t.useMany, { n: chosen.length });
  return (
    <Dialog open={open} onClose={onCancel} title={t.pickerTitle} width="lg" closeLabel={t.cancel} className="br-ref-picker"
      footer={<>
        <Button onClick={onCancel}>{t.cancel}</Button>
        <Button variant="primary" onClick={() => onPick(chosen)}>{use}</Button>
      </>}>
      {photos.length === 0 ? <EmptyState kind="empty" title={t.pickerEmpty} /> : (
        <CardGrid className="br-ref-picker-grid" items={photos} itemKey={(asset) => asset.id} minTileWidth={120} aspect={1} caption={22}
          label={t.pickerTitle} renderTile={(asset, { index }) => {
            const on = chosen.includes(asset.id);
            const disabled = full && !on;
            const name = photoName(asset);
            return (
              <button type="button" className={`br-ref-picker-tile${on ? ' is-chosen' : ''}`} aria-pressed={on} disabled={disabled}
                title={disabled ? fillText(t.pickerLimit, { max: MAX_REFERENCES }) : name} data-asset-id={asset.id}
                onClick={(e) => {
                  // The updater runs later, so it takes the anchor of before this click.
                  const from = anchor.current;
                  const shift = e.shiftKey;
                  setChosen((list) => pickReference(list, items, index, { shift, anchor: from }));
                  anchor.current = index;
                }}>
                <span className="br-ref-picker-thumb">
                  {assetImageUrl(asset, 'thumb') && <img src={assetImageUrl(asset, 'thumb')} alt="" draggable={false} />}
                  {on && <span className="br-ref-picker-check"><Icon icon={Check} size={14} /></span>}
                </span>
                <span className="br-ref-picker-caption">{name}</span>
              </button>
            );
          }} />
      )}
    </Dialog>
  );
}
