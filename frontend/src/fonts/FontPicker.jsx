// The font picker: a trigger showing the current family and a panel with a
// search, group and Vietnamese filters, favourites and recent fonts, rows
// drawn in their own fonts (only the rows in view are built), the installed
// font scan and font import.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { createPortal } from 'react-dom';
import { Star, Sparkles, Plus, ChevronDown, TriangleAlert } from 'lucide-react';
import { Button, Checkbox, Icon, Select, TextField, Tooltip, feedback } from '../ui/index.js';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { pickOpenPaths } from '../invoke-core/frame.js';
import { fontFamilies, isFontAvailable } from './registry.js';
import { ensureFontsLoaded, importFontFiles, installedFontScanState, scanInstalledFonts, subscribeInstalledFontScan, useFontVersion } from './loading.js';
import { createPickerMemory } from './picker-memory.js';
import { familyKey } from './faces.js';
import { pickerRows, visibleRowRange, nextFontRow, placeFontPanel, searchChoice, PICKER_ROW_HEIGHT, CATEGORY_ORDER } from './picker-rows.js';
import { fontTexts } from './texts.js';
import './web-fonts.css';
import './font-picker.css';

const LOAD_DELAY = 120;

let sharedMemory = null;
function pickerMemory(t) {
  if (!sharedMemory) {
    sharedMemory = createPickerMemory({
      onError: (kind) => feedback.warning(kind === 'read' ? t.favoritesRead : t.favoritesSaved),
    });
  }
  return sharedMemory;
}

const familyStyle = (family) => ({ fontFamily: `"${String(family).replace(/["\\]/g, '')}", var(--fc-font)` });

export function FontPicker({ value, onChange, locale = 'vi', disabled = false, 'data-testid': testId = 'font-picker' }) {
  const t = fontTexts[locale] ?? fontTexts.vi;
  useFontVersion();
  const [open, setOpen] = useState(false);
  const triggerRef = useRef(null);
  const missing = typeof value === 'string' && value.trim() !== '' && !isFontAvailable(value);
  return (
    <>
      <button ref={triggerRef} type="button" className="nubo-font-trigger" disabled={disabled} aria-haspopup="listbox" aria-expanded={open}
        data-testid={testId} onClick={() => setOpen((o) => !o)}>
        <span className="nubo-font-trigger-name" style={missing ? undefined : familyStyle(value ?? '')}>{value || t.trigger}</span>
        {missing && <span className="nubo-font-missing-suffix">{t.missingSuffix}</span>}
        <Icon icon={ChevronDown} size={14} />
      </button>
      {open && (
        <FontPanel t={t} value={value} missing={missing} anchorRef={triggerRef}
          onPick={(family) => {
            pickerMemory(t).useFamily(family);
            onChange?.(family);
            setOpen(false);
            triggerRef.current?.focus();
          }}
          onClose={() => {
            setOpen(false);
            triggerRef.current?.focus();
          }} />
      )}
    </>
  );
}

function FontPanel({ t, value, missing, anchorRef, onPick, onClose }) {
  const panelRef = useRef(null);
  const listRef = useRef(null);
  const searchRef = useRef(null);
  const [place, setPlace] = useState(null);
  const [query, setQuery] = useState('');
  const [category, setCategory] = useState('all');
  const [vietnameseOnly, setVietnameseOnly] = useState(false);
  const [favoritesOnly, setFavoritesOnly] = useState(false);
  const [memory, setMemory] = useState(() => pickerMemory(t).get());
  const [scroll, setScroll] = useState({ top: 0, height: 400 });
  const [active, setActive] = useState(-1);
  const [failed, setFailed] = useState(() => new Set());
  const [adding, setAdding] = useState(false);
  const scan = useSyncExternalStore(subscribeInstalledFontScan, installedFontScanState, installedFontScanState);
  const version = useFontVersion();
  const families = useMemo(() => fontFamilies(), [version]);
  const rows = useMemo(() => pickerRows(families, { query, category, vietnameseOnly, favoritesOnly, favorites: memory.favorites, recent: memory.recent }),
    [families, query, category, vietnameseOnly, favoritesOnly, memory]);
  const favorites = useMemo(() => new Set(memory.favorites), [memory]);

  useLayoutEffect(() => {
    const r = anchorRef.current.getBoundingClientRect();
    setPlace(placeFontPanel({ left: r.left, top: r.top, width: r.width, height: r.height }, { width: window.innerWidth, height: window.innerHeight }));
  }, [anchorRef]);

  // The search box takes the focus once the placed panel shows (a hidden one
  // cannot take it), so letters typed at once search instead of reaching the
  // canvas's shortcuts.
  const searched = useRef(false);
  useLayoutEffect(() => {
    if (listRef.current) setScroll({ top: listRef.current.scrollTop, height: listRef.current.clientHeight });
    if (place && !searched.current) {
      searched.current = true;
      searchRef.current?.focus();
    }
  }, [place]);

  useEffect(() => {
    scanInstalledFonts().catch(() => {});
  }, []);

  useEffect(() => {
    const onDown = (e) => {
      if (!panelRef.current?.contains(e.target) && !anchorRef.current?.contains(e.target)) onClose();
    };
    document.addEventListener('pointerdown', onDown, true);
    return () => document.removeEventListener('pointerdown', onDown, true);
  }, [anchorRef, onClose]);

  const [first, last] = visibleRowRange(scroll.top, scroll.height, rows.length);
  const shown = rows.slice(first, last);

  // Installed families that stay in view are loaded after a short pause.
  useEffect(() => {
    const wanted = shown.filter((r) => r.kind === 'font' && r.entry.source === 'native' && !failed.has(r.entry.key)).map((r) => r.entry.family);
    if (wanted.length === 0) return undefined;
    const timer = setTimeout(() => {
      for (const family of new Set(wanted)) {
        ensureFontsLoaded([{ family, weight: 400, italic: false, text: family }]).catch(() => {
          setFailed((prev) => new Set(prev).add(familyKey(family)));
        });
      }
    }, LOAD_DELAY);
    return () => clearTimeout(timer);
  }, [first, last, rows]);

  const focusRow = useCallback((index) => {
    if (index < 0) return;
    setActive(index);
    const list = listRef.current;
    if (!list) return;
    const top = index * PICKER_ROW_HEIGHT;
    if (top < list.scrollTop) list.scrollTop = top;
    else if (top + PICKER_ROW_HEIGHT > list.scrollTop + list.clientHeight) list.scrollTop = top + PICKER_ROW_HEIGHT - list.clientHeight;
    // A row already drawn takes the focus at once, so an Enter typed right after the arrow picks it;
    // a row scrolled into view is drawn by the next render, so it is focused on the next frame.
    const pick = () => list.querySelector(`[data-row="${index}"] .nubo-font-row-pick`);
    const row = pick();
    if (row) row.focus();
    else requestAnimationFrame(() => pick()?.focus());
  }, []);

  const onKeyDown = (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    } else if (e.key === 'Enter' && e.target === searchRef.current) {
      // Enter in the search takes the one font the search has left.
      const family = searchChoice(rows, query);
      if (!family) return;
      e.preventDefault();
      onPick(family);
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const fromSearch = e.target === searchRef.current;
      if (fromSearch && e.key === 'ArrowUp') return;
      const next = fromSearch ? nextFontRow(rows, -1, 1) : nextFontRow(rows, active, e.key === 'ArrowDown' ? 1 : -1);
      if (next >= 0) focusRow(next);
    }
  };

  const toggleFavorite = (family) => setMemory(pickerMemory(t).toggleFavorite(family));

  const addFonts = async () => {
    setAdding(true);
    try {
      const paths = await pickOpenPaths({ kind: 'fontFiles', multiple: true, title: t.chooseFiles });
      if (paths.length === 0) return;
      const added = await importFontFiles(paths);
      feedback.success(t.added(added.length), added.join(', '));
    } catch (error) {
      feedback.error(t.addFailed, error);
    } finally {
      setAdding(false);
    }
  };

  const categoryOptions = [{ value: 'all', label: t.allGroups }, ...CATEGORY_ORDER.map((c) => ({ value: c, label: t.categories[c] }))];
  const groupLabel = (group) => (group === 'favorites' ? t.favorites : group === 'recent' ? t.recent : t.categories[group]);
  const desktop = isDesktopApp();

  return createPortal(
    <div ref={panelRef} className="nubo-font-panel" role="dialog" aria-label={t.trigger} onKeyDown={onKeyDown}
      style={place ? { left: place.left, top: place.top, width: place.width, height: place.height } : { visibility: 'hidden' }}>
      {missing && (
        <div className="nubo-font-missing" role="status">
          <Icon icon={TriangleAlert} size={14} />
          <div><strong>{t.missingTitle(value)}</strong><p>{t.missingMessage}</p></div>
        </div>
      )}
      <div className="nubo-font-filters">
        <TextField ref={searchRef} compact placeholder={t.search} aria-label={t.search} value={query} onChange={(e) => setQuery(e.target.value)} data-testid="font-search" />
        <Select label={t.allGroups} value={category} onChange={setCategory} options={categoryOptions} />
        <Checkbox label={t.onlyVietnamese} checked={vietnameseOnly} onChange={setVietnameseOnly} />
        <Checkbox label={t.onlyFavorites} checked={favoritesOnly} onChange={setFavoritesOnly} />
      </div>
      {scan.status === 'loading' && <p className="nubo-font-note" role="status">{t.scanning}</p>}
      {scan.status === 'error' && (
        <p className="nubo-font-note is-error" role="alert">{t.scanFailed}{' '}
          <Button size="compact" onClick={() => scanInstalledFonts({ force: true }).catch(() => {})}>{t.retry}</Button>
        </p>
      )}
      {scan.status === 'desktopOnly' && <p className="nubo-font-note">{t.scanDesktopOnly}</p>}
      <div ref={listRef} className="nubo-font-list" role="listbox" aria-label={t.trigger} data-testid="font-list"
        onScroll={(e) => setScroll({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}>
        {rows.length === 0 && <p className="nubo-font-note">{t.noMatch}</p>}
        <div style={{ height: rows.length * PICKER_ROW_HEIGHT, position: 'relative' }}>
          {shown.map((row, k) => {
            const index = first + k;
            const style = { position: 'absolute', top: index * PICKER_ROW_HEIGHT, left: 0, right: 0, height: PICKER_ROW_HEIGHT };
            if (row.kind === 'header') {
              return <div key={`h-${row.group}`} className="nubo-font-header" role="presentation" style={style}>{groupLabel(row.group)}</div>;
            }
            const e = row.entry;
            const bad = failed.has(e.key);
            const fav = favorites.has(e.key);
            return (
              <div key={`${row.group}-${e.key}`} data-row={index} className={`nubo-font-row${e.key === familyKey(value) ? ' is-current' : ''}`}
                style={style} role="option" aria-selected={e.key === familyKey(value)}>
                <button type="button" className="nubo-font-row-pick" tabIndex={index === active ? 0 : -1} onClick={() => onPick(e.family)}
                  onFocus={() => setActive(index)} style={bad ? undefined : familyStyle(e.family)} data-family={e.family}>
                  {e.family}
                </button>
                {bad && <span className="nubo-font-mark is-error" title={t.loadFailed} aria-label={t.loadFailed}><Icon icon={TriangleAlert} size={12} /></span>}
                {e.hasAlternates && <span className="nubo-font-mark" title={t.alternates} aria-label={t.alternates}><Icon icon={Sparkles} size={12} /></span>}
                {e.supportsVietnamese === true && <span className="nubo-font-vi" title={t.vietnamese} aria-label={t.vietnamese}>VI</span>}
                <button type="button" className={`nubo-font-star${fav ? ' is-on' : ''}`} tabIndex={-1} aria-pressed={fav}
                  aria-label={fav ? t.removeFavorite(e.family) : t.addFavorite(e.family)} onClick={() => toggleFavorite(e.family)}>
                  <Icon icon={Star} size={14} />
                </button>
              </div>
            );
          })}
        </div>
      </div>
      <div className="nubo-font-footer">
        {desktop ? (
          <Button size="compact" icon={Plus} onClick={addFonts} disabled={adding}>{t.addFonts}</Button>
        ) : (
          <Tooltip text={t.addDesktopOnly}>
            <span tabIndex={0}><Button size="compact" icon={Plus} disabled>{t.addFonts}</Button></span>
          </Tooltip>
        )}
      </div>
    </div>,
    document.body,
  );
}
