// Compare up to four photos side by side: shared (or unlinked) zoom and pan,
// rating, client pick, reject and "Pick best" of the active photo.
import { useEffect, useRef, useState } from 'react';
import { Link2, Link2Off, Heart, Trophy, X, Maximize, ZoomIn } from 'lucide-react';
import { Button } from '../ui/index.js';
import { assetImageUrl } from '../render/graded/inputs.js';
import { photoTextsFor } from './texts.js';

const FIT = { scale: 1, x: 0, y: 0 };
const clampScale = (s) => Math.min(8, Math.max(1, s));

/** Zooms a view by a factor about a point of the cell (fractions from the centre). */
export function zoomAbout(view, factor, px, py) {
  const scale = clampScale(view.scale * factor);
  if (scale === 1) return FIT;
  const k = scale / view.scale;
  return { scale, x: px - (px - view.x) * k, y: py - (py - view.y) * k };
}

function Cell({ asset, view, active, onView, onActivate }) {
  const ref = useRef(null);
  const [failed, setFailed] = useState(false);
  const src = asset ? assetImageUrl(asset, 'proxy') : null;
  const local = (e) => {
    const r = ref.current.getBoundingClientRect();
    return [e.clientX - r.left - r.width / 2, e.clientY - r.top - r.height / 2];
  };
  useEffect(() => {
    const el = ref.current;
    const wheel = (e) => {
      e.preventDefault();
      onView(zoomAbout(view, Math.exp(-0.002 * e.deltaY), ...local(e)));
    };
    el.addEventListener('wheel', wheel, { passive: false });
    return () => el.removeEventListener('wheel', wheel);
  });
  const down = (e) => {
    onActivate();
    if (view.scale <= 1 || e.button !== 0) return;
    const start = { x: e.clientX, y: e.clientY, view };
    const move = (m) => onView({ ...start.view, x: start.view.x + m.clientX - start.x, y: start.view.y + m.clientY - start.y });
    const up = () => { window.removeEventListener('pointermove', move); window.removeEventListener('pointerup', up); };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  return (
    <div ref={ref} className={`ph-compare-cell${active ? ' is-active' : ''}`} onPointerDown={down} data-asset-id={asset?.id}
      onDoubleClick={(e) => onView(view.scale > 1 ? FIT : zoomAbout(FIT, 2, ...local(e)))}>
      {src && !failed && (
        <img src={src} alt={asset.name} draggable={false} onError={() => setFailed(true)}
          style={{ transform: `translate(${view.x}px, ${view.y}px) scale(${view.scale})` }} />
      )}
      {asset && (
        <span className="ph-compare-caption">
          {asset.colorTag && <span className={`ph-dot is-${asset.colorTag}`} />}
          {asset.name} {asset.rating ? '★'.repeat(asset.rating) : ''}
          {asset.clientPicked && !asset.rejected && <Heart size={12} />}{asset.rejected && <X size={12} />}
        </span>
      )}
    </div>
  );
}

export function ComparePhotos({ assets, ids, focus, locale, onRate, onPick, onReject, onPickBest, onClose }) {
  const t = photoTextsFor(locale);
  const byId = new Map(assets.map((a) => [a.id, a]));
  const photos = ids.map((id) => byId.get(id)).filter(Boolean);
  const [active, setActive] = useState(Math.max(0, ids.indexOf(focus)));
  const [linked, setLinked] = useState(true);
  const [views, setViews] = useState(() => photos.map(() => FIT));
  const current = photos[Math.min(active, photos.length - 1)];
  const setView = (i, v) => setViews((all) => (linked ? all.map(() => v) : all.map((old, j) => (j === i ? v : old))));
  const setAll = (v) => setViews((all) => all.map(() => v));
  const state = useRef({});
  state.current = { current, photos, active };
  useEffect(() => {
    const onKey = (e) => {
      if (e.defaultPrevented || e.metaKey || e.ctrlKey || e.altKey) return;
      const { current: photo, photos: list, active: at } = state.current;
      if (!photo) return;
      const digit = /^(Digit|Numpad)([0-5])$/.exec(e.code);
      let handled = true;
      if (e.key === 'Escape') onClose();
      else if (digit) onRate(photo.id, Number(digit[2]));
      else if (e.code === 'KeyP') onPick(photo.id);
      else if (e.code === 'KeyX') onReject(photo.id);
      else if (e.code === 'KeyB' && list.length >= 2) onPickBest(photo.id, list.map((p) => p.id));
      else if (e.key === 'ArrowLeft') setActive((at - 1 + list.length) % list.length);
      else if (e.key === 'ArrowRight') setActive((at + 1) % list.length);
      else handled = false;
      if (handled) { e.preventDefault(); e.stopPropagation(); }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  return (
    <div className="ph-compare" data-testid="compare" role="region" aria-label={t.comparing(photos.length)}>
      <header className="ph-compare-head">
        <strong>{t.comparing(photos.length)}</strong>
        <Button size="compact" variant="ghost" icon={linked ? Link2 : Link2Off} aria-pressed={linked}
          onClick={() => {
            if (!linked) setAll(views[active] ?? FIT);
            setLinked(!linked);
          }}>{linked ? t.synced : t.unlinked}</Button>
        <Button size="compact" icon={Maximize} onClick={() => setAll(FIT)}>{t.fit}</Button>
        <Button size="compact" icon={ZoomIn} onClick={() => setAll({ scale: 2, x: 0, y: 0 })}>{t.zoom200}</Button>
        <Button size="compact" icon={Heart} disabled={!current} onClick={() => onPick(current.id)}>{t.clientPick}</Button>
        <Button size="compact" variant="primary" icon={Trophy} disabled={photos.length < 2} onClick={() => onPickBest(current.id, photos.map((p) => p.id))}>{t.pickBest}</Button>
        <Button size="compact" variant="ghost" icon={X} onClick={onClose}>{t.closeCompare}</Button>
      </header>
      <div className={`ph-compare-grid is-${photos.length}`}>
        {photos.map((p, i) => (
          <Cell key={p.id} asset={p} view={views[i] ?? FIT} active={i === active} onActivate={() => setActive(i)} onView={(v) => setView(i, v)} />
        ))}
      </div>
    </div>
  );
}
