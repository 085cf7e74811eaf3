// The user's own files in the Elements tab ("Mine": ornaments and logos) and
// in the Text tab (lettering): the list of one kind from the core, a search,
// tiles that insert on click or drag, a menu to insert, rename or move to the
// Trash, importing through the file picker, and the damaged-index rebuild.

import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { Button, ConfirmDialog, Dialog, EmptyState, FailureDetails, Menu, TextField, failureDetails } from '../ui/index.js';
import { fileUrl, isDesktopApp } from '../invoke-core/bridge.js';
import { MAX_IMPORT_FILES, isValidAssetName, pickUserAssetFiles, userAssetCommands } from '../invoke-core/user-assets.js';
import { filterUserAssets } from './listing.js';
import { assetImportFailure } from './texts.js';
import { setDragPayload, endDrag } from '../ui/drag-payload.js';
import { checkImportedSvgs } from './import-check.js';
import { admitElementDrawing, elementSvgRecord, elementSvgVersion, subscribeElementSvgs } from '../render/element-svg.js';
import { StoppedDrawingError, stoppedDrawingTexts } from '../render/stopped-drawing.js';
import { SanitizedSvg } from '../svg/SanitizedSvg.jsx';
import { isTooComplex, svgErrorTexts, svgRemoveSentence } from '../svg/texts.js';

// An SVG file's tile is drawn from the sanitiser's result, never by the
// engine from the file itself.
// What a tile draws over, in device pixels (a tile of 128 CSS pixels at twice the density).
const TILE_PIXELS = 256 * 256;

function SvgTileImage({ path, name }) {
  useSyncExternalStore(subscribeElementSvgs, elementSvgVersion, elementSvgVersion);
  const record = elementSvgRecord({ assetUrl: fileUrl(path) });
  // A drawing not yet known to paint in time waits for the drawing journal's mark; one that stopped the window is not drawn.
  const state = record.status !== 'ready' ? (record.code === 'stoppedWindow' ? 'stopped' : record.status)
    : admitElementDrawing(name, record, TILE_PIXELS) ? 'ready' : 'loading';
  if (state !== 'ready') return <span className={`el-tile-svg el-tile-svg-${state}`} aria-hidden="true" />;
  return <SanitizedSvg result={record} className="el-tile-svg" />;
}

// A failed listing: the sentence, an optional hint in plain words, the core's
// technical text under Details, and what the user can do about it.
function Failure({ title, hint = null, error = null, action }) {
  return (
    <div className="el-failure" role="alert">
      <p>{title}</p>
      {hint ? <p className="el-failure-hint">{hint}</p> : null}
      <FailureDetails details={failureDetails(error)} />
      {action}
    </div>
  );
}

export function UserLibrary({ kinds, actions, words, notify, commands = userAssetCommands(), desktop = isDesktopApp() }) {
  const [kind, setKind] = useState(kinds[0]);
  const [state, setState] = useState({ status: 'loading', items: [], error: null });
  const [search, setSearch] = useState('');
  const [menu, setMenu] = useState(null);
  const [renaming, setRenaming] = useState(null);
  const [trashing, setTrashing] = useState(null);
  const [reload, setReload] = useState(0);

  useEffect(() => {
    if (!desktop) {
      setState({ status: 'desktop', items: [], error: null });
      return undefined;
    }
    let live = true;
    setState((s) => ({ ...s, status: 'loading' }));
    commands.list(kind).then(
      (items) => live && setState({ status: 'ready', items, error: null }),
      (error) => live && setState({ status: error?.code === 'index_corrupt' ? 'corrupt' : 'failed', items: [], error }),
    );
    return () => { live = false; };
  }, [kind, reload, desktop]); // eslint-disable-line react-hooks/exhaustive-deps

  const refresh = useCallback(() => setReload((n) => n + 1), []);

  const importFiles = async () => {
    let paths = [];
    try {
      paths = await pickUserAssetFiles(words.pickerTitle[kind], { desktop });
      if (paths.length === 0) return;
      if (paths.length > MAX_IMPORT_FILES) {
        notify.warning(words.tooMany(MAX_IMPORT_FILES));
        return;
      }
      const imported = await commands.importFiles(paths, kind);
      const { kept, refused } = await checkImportedSvgs(imported, { moveToTrash: (id) => commands.moveToTrash(id) });
      for (const { item, error } of refused) {
        // The drawing that stopped the window says so; a drawing over the drawing
        // budget is told what is too much; one the sanitiser cannot read, what
        // to remove when a person can.
        if (error instanceof StoppedDrawingError) {
          const texts = stoppedDrawingTexts(item.name, words.locale);
          notify.failure(texts.title, error, { sentences: () => texts.message });
        } else if (isTooComplex(error)) notify.failure(words.svgTooComplex(item.name), error, { sentences: () => svgErrorTexts(error, words.locale).message });
        else notify.failure(words.svgRefused(item.name), error, { sentences: () => svgRemoveSentence(error, words.locale) });
      }
      if (kept.length > 0 || refused.length === 0) notify.success(words.added(kept.length));
      refresh();
    } catch (error) {
      // The file the library refused, by name, and what to change; the
      // core's code and text under Details.
      const f = assetImportFailure(error, paths, words);
      notify.failure(f.title, error, { sentences: () => f.sentence });
    }
  };

  const rebuild = async () => {
    try {
      const path = await commands.resetCorruptIndex();
      notify.success(words.rebuilt(path));
      refresh();
    } catch (error) {
      notify.error(words.actionFailed, error);
    }
  };

  const visible = filterUserAssets(state.items, search);
  let body;
  if (state.status === 'desktop') body = <EmptyState title={words.desktopOnly} />;
  else if (state.status === 'loading') body = <EmptyState kind="loading" title={words.loading} />;
  else if (state.status === 'corrupt') {
    body = <Failure title={words.corrupt} hint={words.corruptHint} error={state.error} action={<Button onClick={rebuild}>{words.rebuild}</Button>} />;
  } else if (state.status === 'failed') {
    body = <Failure title={words.listFailed} error={state.error} action={<Button onClick={refresh}>{words.retry}</Button>} />;
  } else if (state.items.length === 0) {
    body = kind === 'lettering'
      ? <EmptyState title={words.emptyLettering} message={words.emptyLetteringHint} />
      : <EmptyState title={words.empty} />;
  } else if (visible.length === 0) body = <EmptyState title={words.noMatch} />;
  else {
    body = (
      <div className="el-grid" role="list" aria-label={kind === 'lettering' ? words.lettering : words.mineTabs[kind]}>
        {visible.map((item) => (
          <div key={item.id} role="listitem" className="el-tile-wrap">
            <button type="button" className="el-tile" title={item.name} data-user-asset={item.id} draggable
              onClick={() => actions.insertUserAsset(item)}
              onContextMenu={(e) => { e.preventDefault(); setMenu({ item, point: { left: e.clientX, top: e.clientY, width: 0, height: 0 } }); }}
              onDragStart={(e) => setDragPayload(e.dataTransfer, { kind: 'element-item', data: { userAsset: item }, label: item.name })}
              onDragEnd={endDrag}>
              {item.format === 'svg'
                ? <SvgTileImage path={item.path} name={item.name} />
                : <img src={fileUrl(item.path)} alt="" loading="lazy" draggable={false} />}
              <span className="el-tile-name">{item.name}</span>
            </button>
          </div>
        ))}
      </div>
    );
  }

  return (
    <div className="el-mine">
      {kinds.length > 1 ? (
        <div className="el-subtabs" role="tablist">
          {kinds.map((k) => (
            <button key={k} type="button" role="tab" aria-selected={k === kind} className={k === kind ? 'is-active' : ''} onClick={() => setKind(k)}>{words.mineTabs[k]}</button>
          ))}
        </div>
      ) : null}
      <div className="el-mine-bar">
        <Button onClick={importFiles} disabled={!desktop} title={desktop ? words.addOwn : words.desktopOnly}>{words.importKinds[kind]}</Button>
        {state.items.length > 0 ? <TextField aria-label={words.search} placeholder={words.search} value={search} onChange={(e) => setSearch(e.target.value)} /> : null}
      </div>
      {body}
      {menu ? (
        <Menu point anchor={menu.point} label={menu.item.name} onClose={() => setMenu(null)} items={[
          { id: 'insert', label: words.insertOn(words.nounPage), onSelect: () => actions.insertUserAsset(menu.item) },
          { id: 'rename', label: words.rename, onSelect: () => setRenaming({ item: menu.item, name: menu.item.name, error: null }) },
          { id: 'trash', label: words.trash, onSelect: () => setTrashing(menu.item) },
        ]} />
      ) : null}
      <Dialog open={Boolean(renaming)} onClose={() => setRenaming(null)} title={words.renameTitle} width="sm" closeLabel={words.cancel}
        footer={(
          <>
            <Button onClick={() => setRenaming(null)}>{words.cancel}</Button>
            <Button variant="primary" onClick={async () => {
              if (!isValidAssetName(renaming.name)) {
                setRenaming({ ...renaming, error: words.nameRule });
                return;
              }
              try {
                await commands.rename(renaming.item.id, renaming.name);
                setRenaming(null);
                refresh();
              } catch (error) {
                setRenaming(null);
                notify.error(words.actionFailed, error);
              }
            }}>{words.save}</Button>
          </>
        )}>
        {renaming ? (
          <label className="el-field">
            <span>{words.newName}</span>
            <TextField aria-label={words.newName} value={renaming.name} onChange={(e) => setRenaming({ ...renaming, name: e.target.value, error: null })} />
            {renaming.error ? <span className="el-error" role="alert">{renaming.error}</span> : null}
          </label>
        ) : null}
      </Dialog>
      <ConfirmDialog open={Boolean(trashing)} title={words.trash.replace('…', '')} message={trashing ? words.trashBody(trashing.name) : ''}
        cancelLabel={words.cancel} confirmLabel={words.trashConfirm}
        onCancel={() => setTrashing(null)}
        onConfirm={async () => {
          const item = trashing;
          setTrashing(null);
          try {
            await commands.moveToTrash(item.id);
            notify.success(words.trashed);
            refresh();
          } catch (error) {
            notify.error(words.actionFailed, error);
          }
        }} />
    </div>
  );
}
