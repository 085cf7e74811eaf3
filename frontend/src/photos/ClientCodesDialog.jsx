// "Match client photo codes": pasted codes matched against the album's photos
// or the files of a shoot folder, reviewed, then marked or imported as picks.
import { useDeferredValue, useEffect, useMemo, useState } from 'react';
import { Button, Checkbox, Dialog, Tabs, TextArea, Tooltip } from '../ui/index.js';
import { pickOpenPaths } from '../invoke-core/frame.js';
import { expandPhotoPaths } from './native.js';
import { parseClientCodes, matchClientCodes } from './codes.js';
import { fileNameOf, parentFolderOf } from './model.js';
import { photoTextsFor } from './texts.js';

const PAGE = 200;
const NONE = Object.freeze([]);

export function ClientCodesDialog({ open, albumId, assets, isDesktop, locale, onClose, onMark, onImport, pick = pickOpenPaths, expand = expandPhotoPaths }) {
  const t = photoTextsFor(locale);
  const [text, setText] = useState('');
  const [source, setSource] = useState(assets.length > 0 || !isDesktop ? 'project' : 'folder');
  const [exact, setExact] = useState(false);
  const [replace, setReplace] = useState(false);
  const [ticks, setTicks] = useState({});
  const [folder, setFolder] = useState(null);
  const [tab, setTab] = useState('matched');
  const [limit, setLimit] = useState(PAGE);
  const [copied, setCopied] = useState(null);
  useEffect(() => {
    setText(''); setExact(false); setReplace(false); setTicks({}); setFolder(null);
    setSource(assets.length > 0 || !isDesktop ? 'project' : 'folder');
  }, [albumId]);
  const deferred = useDeferredValue(text);
  useEffect(() => { setLimit(PAGE); }, [deferred, source, exact, folder?.path, tab]);

  // Nothing is matched while the dialog is closed: the library redraws it on every edit.
  const candidates = useMemo(() => (!open ? NONE : source === 'project'
    ? assets.map((a) => ({ id: a.id, name: a.name, folder: fileNameOf(parentFolderOf(a.originalPath) ?? '') }))
    : (folder?.files ?? []).map((p) => ({ id: p, name: fileNameOf(p), folder: fileNameOf(parentFolderOf(p) ?? '') }))), [open, source, assets, folder]);
  const parsed = useMemo(() => parseClientCodes(deferred), [deferred]);
  const result = useMemo(() => matchClientCodes(parsed.terms, candidates, { exact }), [parsed, candidates, exact]);
  const isChecked = (row) => ticks[row.candidate.id] ?? row.checked;
  const checked = result.rows.filter(isChecked);
  const review = result.rows.filter((r) => r.needsReview || r.rawSiblingOnly);
  const currentPicks = open ? assets.filter((a) => a.clientPicked).length : 0;
  const list = tab === 'matched' ? result.rows : review;

  const chooseFolder = async () => {
    try {
      const [path] = await pick({ kind: 'photoFolder', title: t.chooseSource });
      if (!path) return;
      setFolder({ path, scanning: true, files: [], error: false });
      const { files } = await expand([path]);
      setFolder({ path, scanning: false, files, error: false });
    } catch (error) {
      console.error('Client codes folder scan failed', error);
      setFolder((f) => ({ path: f?.path ?? null, scanning: false, files: [], error: true }));
    }
  };
  const apply = () => {
    const ids = checked.map((r) => r.candidate.id);
    if (source === 'project') onMark(ids, replace);
    else onImport(ids);
  };
  const scanning = folder?.scanning === true;

  return (
    <Dialog open={open} onClose={onClose} title={t.codesTitle} description={t.codesDescription} width="lg" locale={locale}
      footer={(
        <>
          <Button onClick={onClose}>{t.cancel}</Button>
          <Button variant="primary" disabled={checked.length === 0 || scanning} onClick={apply}>
            {source === 'project' ? t.markPicks(checked.length) : t.importPicks(checked.length)}
          </Button>
        </>
      )}>
      <div className="ph-codes">
        <div className="ph-codes-source" role="radiogroup" aria-label={t.matchAgainst}>
          <span>{t.matchAgainst}</span>
          <label><input type="radio" checked={source === 'project'} onChange={() => setSource('project')} /> {t.projectPhotos(assets.length)}</label>
          {isDesktop && <label><input type="radio" checked={source === 'folder'} onChange={() => setSource('folder')} /> {t.folderOnDisk}</label>}
          {source === 'folder' && (
            <span className="ph-codes-folder">
              <Button size="compact" onClick={chooseFolder}>{folder ? t.changeFolder : t.chooseSource}</Button>
              {folder && <span className="ph-muted" title={folder.path}>{folder.scanning ? t.scanningFiles : folder.error ? t.scanFailed : t.folderFiles(fileNameOf(folder.path), folder.files.length)}</span>}
            </span>
          )}
        </div>
        <label className="ph-field is-column"><span>{t.codesField}</span>
          <TextArea value={text} onChange={setText} rows={5} placeholder={t.codesPlaceholder} aria-label={t.codesField} />
        </label>
        <div className="ph-codes-meta ph-muted">
          <span>{t.nCodes(parsed.total)}</span>
          {parsed.repeated.length > 0 && (
            <Tooltip text={[t.repeatedTip, ...parsed.repeated.map((r) => `${r.term} (${r.count}×)`)].join('\n')}>
              <span tabIndex={0}>{t.nRepeated(parsed.repeated.length)}</span>
            </Tooltip>
          )}
        </div>
        <div className="ph-codes-options">
          <span title={t.exactTip}><Checkbox label={t.exact} checked={exact} onChange={setExact} /></span>
          {source === 'project' && currentPicks > 0 && <Checkbox label={t.replacePicks(currentPicks)} checked={replace} onChange={setReplace} />}
        </div>
        <Tabs label={t.codesTitle} value={tab} onChange={setTab} tabs={[
          { value: 'matched', label: t.tabMatched(checked.length) },
          { value: 'review', label: t.tabReview(review.length) },
          { value: 'missing', label: t.tabNotFound(result.notFound.length) },
        ]}>
          {tab === 'missing' ? (
            <div className="ph-codes-missing">
              <p>{result.notFound.join(', ')}</p>
              <Button size="compact" disabled={result.notFound.length === 0} onClick={() => {
                navigator.clipboard?.writeText(result.notFound.join(', ')).then(() => {
                  setCopied(result.notFound.length);
                  setTimeout(() => setCopied(null), 2000);
                }, (error) => console.error('Copying missing codes failed', error));
              }}>{copied !== null ? t.copiedMissing(copied) : t.copyMissing}</Button>
            </div>
          ) : (
            <div className="ph-codes-rows">
              {tab === 'review' && review.length > 0 && (
                <div className="ph-codes-bulk">
                  <Button size="compact" onClick={() => setTicks((old) => ({ ...old, ...Object.fromEntries(review.map((r) => [r.candidate.id, true])) }))}>{t.selectAll}</Button>
                  <Button size="compact" onClick={() => setTicks((old) => ({ ...old, ...Object.fromEntries(review.map((r) => [r.candidate.id, false])) }))}>{t.deselectAll}</Button>
                </div>
              )}
              <ul role="list">
                {list.slice(0, limit).map((row) => (
                  <li key={row.candidate.id} className="ph-codes-row">
                    <input type="checkbox" aria-label={row.candidate.name} checked={isChecked(row)}
                      onChange={(e) => { const { checked } = e.target; setTicks((old) => ({ ...old, [row.candidate.id]: checked })); }} />
                    <span className="ph-codes-name">{row.candidate.name}</span>
                    <span className="ph-muted">{[row.candidate.folder, t.code(row.terms.join(', '))].filter(Boolean).join(' · ')}</span>
                    {row.badge && <span className={`ph-badge is-${row.badge}`} title={t.badgeTips[row.badge]}>{t.badges[row.badge]}</span>}
                  </li>
                ))}
              </ul>
              {list.length > limit && <Button size="compact" onClick={() => setLimit(limit + PAGE)}>{t.showMore(list.length - limit)}</Button>}
            </div>
          )}
        </Tabs>
      </div>
    </Dialog>
  );
}
