// The Layouts tab of the editor's browser: the auto-design panel on top, then
// a count filter and the photo layouts that suit the open page as cards. A
// card applies its layout when activated or dragged onto the page.

import { useMemo, useState } from 'react';
import { useStore } from 'zustand';
import { EmptyState, Select, Tooltip } from '../ui/index.js';
import { shapePath } from '../render/geometry.js';
import { assetImageUrl } from '../render/graded/inputs.js';
import { setDragPayload, endDrag } from '../ui/drag-payload.js';
import { spreadGeometry, spreadSurfaceKind } from '../document/model.js';
import { fillText } from '../i18n/fill.js';
import { layoutForApply, layoutsFor, pageModeOf } from './presets.js';
import { layoutTextsFor } from './texts.js';
import { AutoDesignPanel } from './AutoDesignPanel.jsx';
import './layouts.css';

import { LAYOUT_DRAG_KIND } from './register.js';

function LayoutCard({ preset, aspect, thumbs, words, onApply }) {
  const H = 100;
  const W = H * aspect;
  const caption = fillText(preset.slotCount === 1 ? words.photoOne : words.photoMany, { n: preset.slotCount });
  const fold = preset.category !== 'social' && !preset.category.startsWith('cover');
  return (
    <Tooltip text={`${caption} · ${words.cardTip}`}>
      <button type="button" className="lt-card" data-layout-id={preset.id} draggable
        onClick={() => onApply(preset)}
        onDragStart={(e) => setDragPayload(e.dataTransfer, { kind: LAYOUT_DRAG_KIND, data: { layout: layoutForApply(preset) } })}
        onDragEnd={() => endDrag()}>
        <svg viewBox={`0 0 ${W} ${H}`} aria-hidden="true" className="lt-card-page">
          <rect x="0" y="0" width={W} height={H} className="lt-card-paper" />
          {preset.slots.map((s, i) => {
            const box = { x: s.x * W, y: s.y * H, width: s.w * W, height: s.h * H };
            const shape = s.shape ?? 'rect';
            const r = 0.08 * Math.min(box.width, box.height);
            const d = shape === 'rounded'
              ? `M${box.x + r},${box.y}H${box.x + box.width - r}A${r},${r} 0 0 1 ${box.x + box.width},${box.y + r}V${box.y + box.height - r}A${r},${r} 0 0 1 ${box.x + box.width - r},${box.y + box.height}H${box.x + r}A${r},${r} 0 0 1 ${box.x},${box.y + box.height - r}V${box.y + r}A${r},${r} 0 0 1 ${box.x + r},${box.y}Z`
              : shapePath(shape, box);
            const clip = `lt-${preset.id}-${i}`;
            const thumb = thumbs.length > 0 ? thumbs[i % thumbs.length] : null;
            return (
              <g key={i}>
                <clipPath id={clip}><path d={d} /></clipPath>
                <path d={d} className="lt-card-slot" />
                {thumb && <image href={thumb} x={box.x} y={box.y} width={box.width} height={box.height} preserveAspectRatio="xMidYMid slice" clipPath={`url(#${clip})`} />}
              </g>
            );
          })}
          {fold && <line x1={W / 2} y1="0" x2={W / 2} y2={H} className="lt-card-fold" />}
        </svg>
        <span className="lt-card-caption">{caption}</span>
      </button>
    </Tooltip>
  );
}

/** The tab. `actions` is the editor's action set. */
export function LayoutsTab({ documentStore, workspace, actions, locale = 'vi' }) {
  const words = layoutTextsFor(locale);
  const doc = useStore(documentStore, (s) => s.document);
  const spreadId = useStore(workspace, (s) => s.currentSpreadId);
  const [filter, setFilter] = useState('any');
  const spread = doc?.spreads.find((s) => s.id === spreadId) ?? null;
  const kind = spread ? spreadSurfaceKind(spread) : null;
  const mode = pageModeOf(kind);
  let aspect = 1;
  try {
    if (spread) {
      const g = spreadGeometry(doc, spread);
      aspect = g.size.width / g.size.height;
    }
  } catch { /* a broken geometry shows no cards */ }
  const pagePhotos = spread ? spread.nodes.filter((n) => n.type === 'photo' && n.isBackground !== true).length : 0;
  const thumbs = useMemo(() => (doc?.assets ?? []).filter((a) => a.rejected !== true).slice(0, 24).map((a) => assetImageUrl(a, 'thumb')).filter(Boolean), [doc?.assets]);
  const count = filter === 'any' ? null : filter === 'match' ? Math.max(1, pagePhotos) : Number(filter);
  const list = mode ? layoutsFor(mode, count, false, aspect) : [];
  const options = [
    { value: 'any', label: words.anyCount },
    { value: 'match', label: fillText(words.matchCount, { n: Math.max(1, pagePhotos) }) },
    ...Array.from({ length: 8 }, (_, i) => ({ value: String(i + 1), label: String(i + 1) })),
    { value: '9', label: '9+' },
  ];
  const apply = (preset) => actions?.applyLayoutPreset(layoutForApply(preset));
  let body;
  if (!spread) body = <EmptyState title={fillText(words.noOpen, { noun: words.nounPage })} />;
  else if (kind === 'slide') body = <EmptyState title={words.noSlideLayouts} />;
  else if (list.length === 0) body = <EmptyState title={words.noMatch} />;
  else {
    body = (
      <div className="lt-grid" role="list">
        {list.map((p) => <LayoutCard key={p.id} preset={p} aspect={aspect} thumbs={thumbs} words={words} onApply={apply} />)}
      </div>
    );
  }
  return (
    <div className="lt-tab">
      {kind !== 'social' && kind !== 'slide' && <AutoDesignPanel documentStore={documentStore} workspace={workspace} actions={actions} locale={locale} />}
      <div className="lt-filter">
        <span className="lt-filter-label">{words.countFilter}</span>
        <Select label={words.countFilter} value={filter} onChange={setFilter} options={options} />
      </div>
      {body}
    </div>
  );
}
