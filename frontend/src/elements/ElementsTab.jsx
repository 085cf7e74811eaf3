// The Elements tab of the editor's browser: a category menu and a search over
// the basic shapes, the wedding calendars, the vector decorations and the PNG
// entries of the overlay catalogue, and the user's own ornaments and logos
// under "Mine". A tile inserts its item when activated or dragged onto the
// page.

import { useMemo, useState } from 'react';
import { useStore } from 'zustand';
import { EmptyState, Select, TextField, feedback as defaultFeedback } from '../ui/index.js';
import { shapePath } from '../render/geometry.js';
import { drawWeddingCalendar, readWeddingDate } from '../document/commands/names.js';
import { setDragPayload, endDrag } from '../ui/drag-payload.js';
import { ELEMENT_CATEGORIES } from './presets.js';
import { elementItems, filterElementItems, needsPngCatalog } from './listing.js';
import { elementTextsFor } from './texts.js';
import { insertElementItem } from './drop.js';
import { UserLibrary } from './UserLibrary.jsx';
import { usePreferenceValue } from '../prefs/react.js';
import { uiCurationMode } from '../prefs/keys.js';
import { useCurationMarks } from '../templates/catalog/marks.js';
import { vaultTextsFor } from '../templates/catalog/texts.js';
import './elements.css';
import '../templates/catalog/vault.css';

const svgDataUrl = (markup) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(markup)}`;

function ShapeIcon({ shape }) {
  const box = shape === 'line' ? { x: 6, y: 30, width: 52, height: 4 } : shape === 'pill' ? { x: 4, y: 18, width: 56, height: 28 } : { x: 8, y: 8, width: 48, height: 48 };
  return (
    <svg viewBox="0 0 64 64" width="64" height="64" aria-hidden="true">
      <path d={shapePath(shape, box)} fill="rgba(212, 175, 55, 0.22)" stroke="#c5a059" strokeWidth="2" />
    </svg>
  );
}

// Keep and reject toggles on a PNG tile in rating mode.
function RateToggles({ id, mark, locale, onMark }) {
  const t = vaultTextsFor(locale);
  return (
    <div className="vault-rate">
      <button type="button" aria-pressed={mark === 'starred'} aria-label={t.keep} onClick={(e) => { e.stopPropagation(); onMark(id, 'starred'); }}>★</button>
      <button type="button" aria-pressed={mark === 'rejected'} aria-label={t.reject} onClick={(e) => { e.stopPropagation(); onMark(id, 'rejected'); }}>✕</button>
    </div>
  );
}

function Tile({ item, weddingDate, words, onInsert, rating = null }) {
  let picture;
  if (item.kind === 'shape') picture = <ShapeIcon shape={item.shape} />;
  else if (item.kind === 'calendar') {
    const { svg } = drawWeddingCalendar({ kind: item.calendarKind, ink: 'dark', weekdays: words.weekdays, monthTitle: words.monthTitle }, weddingDate ?? { year: 2026, month: 6, day: 1 });
    picture = <img src={svgDataUrl(svg)} alt="" draggable={false} />;
  } else if (item.kind === 'svg') picture = <img src={svgDataUrl(item.preset.svgContent)} alt="" draggable={false} />;
  else picture = <img src={item.entry.previewUrl ?? item.entry.url} alt="" loading="lazy" draggable={false} />;
  return (
    <div role="listitem" className="el-tile-wrap">
      <button type="button" className="el-tile" title={`${item.name}. ${words.insertHint}`} data-element-id={item.id} draggable
        onClick={() => onInsert(item)}
        onDragStart={(e) => setDragPayload(e.dataTransfer, { kind: 'element-item', data: { itemId: item.id, entry: item.entry ?? null }, label: item.name })}
        onDragEnd={endDrag}>
        {picture}
        <span className="el-tile-name">{item.name}</span>
      </button>
      {rating && item.kind === 'png' ? <RateToggles id={item.id} mark={rating.marks[item.id]} locale={rating.locale} onMark={rating.onMark} /> : null}
    </div>
  );
}

export function ElementsTab({ documentStore, actions, dialogs = null, locale = 'vi', notify = defaultFeedback, pngEntries = [], isDesktop }) {
  const words = elementTextsFor(locale);
  const doc = useStore(documentStore, (s) => s.document);
  const [category, setCategory] = useState('all');
  const [search, setSearch] = useState('');
  const curationMode = usePreferenceValue(uiCurationMode) === true;
  const [marks, markStore] = useCurationMarks();
  const items = useMemo(() => elementItems({ words, locale, pngEntries, curation: marks, curationMode }), [words, locale, pngEntries, marks, curationMode]);
  const rating = curationMode ? {
    marks,
    locale,
    onMark: (id, value) => {
      try {
        markStore.set(id, value);
      } catch (error) {
        notify.failure(vaultTextsFor(locale).ratingFailed, error, { locale });
      }
    },
  } : null;
  const visible = filterElementItems(items, category, search);
  const weddingDate = readWeddingDate(doc?.weddingDate ?? '');
  const insert = (item) => insertElementItem(actions, item, words);
  const pngMissing = needsPngCatalog(category) && pngEntries.length === 0 && category !== 'all';
  const showsCalendars = visible.some((i) => i.kind === 'calendar');
  return (
    <div className="el-tab" data-tab="elements">
      <div className="el-bar">
        <Select label={words.category} value={category} onChange={(v) => setCategory(typeof v === 'string' ? v : v?.target?.value)}
          options={ELEMENT_CATEGORIES.map((c) => ({ value: c, label: words.categories[c] }))} />
        {category !== 'mine' ? <TextField aria-label={words.search} placeholder={words.search} value={search} onChange={(e) => setSearch(e.target.value)} /> : null}
      </div>
      {category === 'mine' ? (
        <UserLibrary kinds={['element', 'logo']} actions={actions} words={words} notify={notify} {...(isDesktop === undefined ? {} : { desktop: isDesktop })} />
      ) : (
        <>
          {showsCalendars && !weddingDate ? (
            <div className="el-note" role="note">
              <span>{words.needsDate}</span>
              <button type="button" className="fc-button is-compact" onClick={() => dialogs?.getState().openPreferences?.('document')}>{words.enterDate}</button>
            </div>
          ) : null}
          {pngMissing ? <EmptyState kind="unavailable" title={words.pngNotYet} /> : null}
          {!pngMissing && visible.length === 0 ? <EmptyState title={words.noMatch} /> : null}
          {visible.length > 0 ? (
            <div className="el-grid" role="list" aria-label={words.categories[category]}>
              {visible.map((item) => <Tile key={item.id} item={item} weddingDate={weddingDate} words={words} onInsert={insert} rating={rating} />)}
            </div>
          ) : null}
        </>
      )}
    </div>
  );
}
