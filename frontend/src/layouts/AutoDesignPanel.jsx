// The auto-design panel at the top of the Layouts tab, the wait for photo
// analysis with its stop button, and the review of a plan before it is
// committed as one undoable step.

import { useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { Button, Checkbox, Dialog, Disclosure, Progress, SegmentedControl, Select, Slider, Tooltip, timeLeftText } from '../ui/index.js';
import { spreadSurfaceKind } from '../document/model.js';
import { isNonEmptyText } from '../document/commands/common.js';
import { fillText } from '../i18n/fill.js';
import { GENRES, detectAlbumGenre } from './genre.js';
import { AUTO_DESIGN_DEFAULTS, autoDesignStore, rememberedGenre, rememberGenre, takeAutoDesignRequest } from './actions.js';
import { quickDesignPhase } from '../editor-state/auto-design.js';
import { taskRegistry, taskTimeLeftMs } from '../editor-state/tasks.js';
import { layoutTextsFor } from './texts.js';
import { TEMPLATE_LIBRARIES, readTemplateLibraries, writeTemplateLibraries } from './template-design.js';

const DENSITY_MIN = { airy: 1, balanced: 2, dense: 3 };

let honouredSerial = 0;

const plural = (n) => (n === 1 ? '' : 's');
const isFrame = (n) => n.type === 'photo' && n.isBackground !== true && isNonEmptyText(n.echoOf) === false;
const photoCount = (spread) => new Set(spread.nodes.filter((n) => isFrame(n) && isNonEmptyText(n.assetId)).map((n) => n.assetId)).size;
const frameKey = (spread) => spread.nodes.filter(isFrame)
  .map((n) => [n.assetId, Math.round(n.transform.x), Math.round(n.transform.y), Math.round(n.transform.width), Math.round(n.transform.height)].join(':'))
  .sort().join('|');

/** The review rows of a plan: covers and inner spreads of the plan, then removed spreads. */
export function reviewRows(plan) {
  const old = plan.source.spreads.filter((s) => ['frontCover', 'backCover', 'innerSpread'].includes(spreadSurfaceKind(s)));
  const oldById = new Map(old.map((s) => [s.id, s]));
  const kept = new Set(plan.spreads.map((s) => s.id));
  let inner = 0;
  const rows = plan.spreads.map((s) => {
    const kind = spreadSurfaceKind(s);
    const before = oldById.get(s.id);
    const status = !before ? 'New' : frameKey(before) === frameKey(s) ? 'Kept' : 'Changed';
    const pages = kind === 'innerSpread' ? [2 * inner + 1, 2 * (inner++) + 2] : null;
    return { spread: s, kind, status, pages, before: before ? photoCount(before) : 0, after: photoCount(s) };
  });
  for (const s of old) {
    if (!kept.has(s.id)) rows.push({ spread: s, kind: spreadSurfaceKind(s), status: 'Removed', pages: null, before: photoCount(s), after: 0 });
  }
  return rows;
}

/** The review's summary line and warnings in the locale's words. */
export function reviewSummary(plan, words) {
  const rows = reviewRows(plan);
  const innerOld = plan.source.spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread').length;
  const innerNew = plan.spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread').length;
  const covers = plan.spreads.filter((s) => spreadSurfaceKind(s) !== 'innerSpread').length;
  const spreadsText = (n) => fillText(n === 1 ? words.spreadOne : words.spreadMany, { n });
  const coverPart = covers > 0 ? ` ${words.and} ${fillText(covers === 1 ? words.coverOne : words.coverMany, { n: covers })}` : '';
  const placed = fillText(plan.placedCount === 1 ? words.photoOne : words.photoMany, { n: plan.placedCount });
  let summary;
  if (plan.options?.fillIntoExistingSpreads) {
    summary = `${fillText(innerNew === 1 ? words.existingOne : words.existingMany, { n: innerNew })}${coverPart}${words.laidOutAgain}${placed}${words.placedSuffix}`;
  } else {
    summary = `${words.rebuilt}${innerOld} → ${spreadsText(innerNew)}${coverPart}, ${placed}${words.placedSuffix}`;
  }
  const warnings = [];
  const kept = plan.templates?.keptLayouts ?? 0;
  if (kept > 0) warnings.push(fillText(kept === 1 ? words.keptLayoutsOne : words.keptLayoutsMany, { n: kept }));
  if (plan.leftoverCount > 0) warnings.push(fillText(plan.leftoverCount === 1 ? words.leftoverOne : words.leftoverMany, { n: plan.leftoverCount }));
  const newIds = new Set(plan.spreads.flatMap((s) => s.nodes.map((n) => n.id)));
  const lost = plan.source.spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread')
    .flatMap((s) => s.nodes).filter((n) => n.type !== 'photo' && !newIds.has(n.id)).length;
  if (lost > 0) warnings.push(fillText(words.droppedLayers, { n: lost, s: plural(lost) }));
  const unread = plan.templates?.unreadPreviews ?? 0;
  if (unread > 0) warnings.push(fillText(words.unreadPreviews, { n: unread, s: plural(unread), them: unread === 1 ? words.it : words.them }));
  if (plan.lostSlideshowClips > 0) warnings.push(plan.lostSlideshowClips === 1 ? words.clipOne : fillText(words.clipMany, { n: plan.lostSlideshowClips }));
  const nothing = rows.every((r) => r.status === 'Kept') && !(plan.templates?.templated > 0);
  return { summary, warnings, rows, nothing };
}

function ReviewThumb({ plan, spread, words }) {
  const ref = useRef(null);
  const [url, setUrl] = useState(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    let cancelled = false;
    const controller = new AbortController();
    const draw = async () => {
      try {
        const { loadRasterizer } = await import('../render/rasterize/loader.js');
        const { spreadThumbnail } = await loadRasterizer();
        const width = Math.ceil((112 * (window.devicePixelRatio || 1)) / 32) * 32;
        const doc = { ...plan.source, spreads: plan.spreads.some((s) => s.id === spread.id) ? plan.spreads : plan.source.spreads };
        const result = await spreadThumbnail(doc, spread, width, { signal: controller.signal });
        if (!cancelled) setUrl(result.url);
      } catch (error) {
        if (!cancelled && error?.name !== 'AbortError') setFailed(true);
      }
    };
    const seen = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) {
        seen.disconnect();
        draw();
      }
    });
    seen.observe(el);
    return () => {
      cancelled = true;
      seen.disconnect();
      controller.abort();
    };
  }, [plan, spread]);
  return (
    <div ref={ref} className="ad-thumb" title={failed ? words.thumbFailed : undefined}>
      {url && <img src={url} alt="" />}
      {failed && <span className="ad-thumb-failed">{words.thumbFailed}</span>}
    </div>
  );
}

export function AutoDesignReview({ plan, locale, onApply, onCancel }) {
  const words = layoutTextsFor(locale);
  const { summary, warnings, rows, nothing } = useMemo(() => reviewSummary(plan, words), [plan, words]);
  const statusWord = { New: words.statusNew, Changed: words.statusChanged, Kept: words.statusKept, Removed: words.statusRemoved };
  return (
    <Dialog open title={words.reviewTitle} onClose={onCancel} width="lg" className="ad-review"
      footer={(
        <>
          <Button onClick={onCancel}>{words.cancel}</Button>
          <Button variant="primary" disabled={nothing} onClick={onApply} data-testid="auto-design-apply">{words.apply}</Button>
        </>
      )}>
      <p className="ad-summary" data-testid="auto-design-summary">{nothing ? words.nothingChanges : summary}</p>
      {warnings.map((w) => <p key={w} className="ad-warning">{w}</p>)}
      <ul className="ad-rows">
        {rows.map((r) => (
          <li key={`${r.status}-${r.spread.id}`} className={`ad-row is-${r.status.toLowerCase()}`} data-status={r.status}>
            <ReviewThumb plan={plan} spread={r.spread} words={words} />
            <span className="ad-row-name">
              {r.kind === 'frontCover' ? words.frontCover : r.kind === 'backCover' ? words.backCover : r.pages ? fillText(words.pages, { a: r.pages[0], b: r.pages[1] }) : ''}
            </span>
            <span className="ad-row-status">{statusWord[r.status]}</span>
            <span className="ad-row-count">{fillText(words.photoCountChange, { before: r.before, after: r.after, s: plural(r.after) })}</span>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}

/**
 * What auto design waits for, with the status bar's own counts and time
 * left: the import quick design waits for, then the photo analysis. Its own
 * component, so that a new count redraws this much of the panel and no more.
 */
function AutoDesignProgress({ words, locale, tasks, phase, waiting, onSkip }) {
  const importing = useStore(tasks.store, (s) => s.tasks.find((task) => task.id === 'photo-import') ?? null);
  const analysing = useStore(tasks.store, (s) => s.tasks.find((task) => task.id === 'photo-analysis') ?? null);
  // The wait's counts are the analysis queue's; the status bar's task tells them as often as it tells its own.
  const ownDone = useStore(autoDesignStore, (s) => (analysing ? null : s.done));
  const ownTotal = useStore(autoDesignStore, (s) => (analysing ? null : s.total));
  const done = analysing?.done ?? ownDone ?? 0;
  const total = analysing?.total ?? ownTotal ?? 0;
  const importText = importing
    ? (importing.done !== null && importing.total !== null ? fillText(words.quickImporting, { done: importing.done, total: importing.total }) : importing.label)
    : null;
  // One time left, that of the task which ends last (the status bar shows the same).
  const left = timeLeftText(taskTimeLeftMs(analysing ?? importing ?? { total: null }), locale);
  const skip = (tip) => <Tooltip text={tip}><Button size="compact" onClick={onSkip} data-testid="auto-design-skip">{words.skip}</Button></Tooltip>;
  return (
    <>
      {importing ? (
        <div className="ad-wait" data-testid="auto-design-importing">
          <Progress value={importing.total > 0 && importing.done !== null ? importing.done / importing.total : null} label={importText} />
          {phase === 'import' && !waiting ? skip(words.quickSkipTip) : null}
        </div>
      ) : null}
      {phase === 'import' ? <p className="ad-note" data-testid="auto-design-quick">{words.quickAfterImport}{left ? ` · ${left}` : ''}</p> : null}
      {waiting ? (
        <div className="ad-wait" data-testid="auto-design-waiting">
          <Progress value={total > 0 ? done / total : null} label={fillText(words.analysing, { done, total })} valueText={left ?? undefined} />
          {skip(words.stopTip)}
        </div>
      ) : null}
    </>
  );
}

/** The panel. `actions` is the editor's action set. */
export function AutoDesignPanel({ documentStore, workspace, actions, locale = 'vi', tasks = taskRegistry }) {
  const words = layoutTextsFor(locale);
  const doc = useStore(documentStore, (s) => s.document);
  const waiting = useStore(autoDesignStore, (s) => s.waiting);
  const planning = useStore(autoDesignStore, (s) => s.planning);
  const requestSerial = useStore(autoDesignStore, (s) => s.requestSerial);
  const quick = useStore(autoDesignStore, (s) => s.quick);
  // Whether an import runs (its counts are the progress part's own).
  const importing = useStore(tasks.store, (s) => s.tasks.some((task) => task.id === 'photo-import'));
  const placedAny = useMemo(() => (doc?.spreads ?? []).some((s) => s.nodes.some((n) => n.type === 'photo' && isNonEmptyText(n.assetId))), [doc?.spreads]);
  const [open, setOpen] = useState(!placedAny);
  const [density, setDensity] = useState('balanced');
  const [maxPhotos, setMaxPhotos] = useState(AUTO_DESIGN_DEFAULTS.maxPhotosPerSpread);
  const [mode, setMode] = useState(placedAny ? 'fill' : 'rebuild');
  const [more, setMore] = useState({ groupByExifTime: true, separateBlackAndWhite: true, prioritizeHighRatedLargeSlot: true, smartFaceCrop: true });
  const [picksOnly, setPicksOnly] = useState(false);
  const [subset, setSubset] = useState(null);
  const [plan, setPlan] = useState(null);
  const [designWith, setDesignWith] = useState('templates');
  const [libraries, setLibraries] = useState(() => readTemplateLibraries());
  const [libraryNote, setLibraryNote] = useState(false);
  const toggleLibrary = (id) => {
    const next = libraries.includes(id) ? libraries.filter((x) => x !== id) : [...libraries, id];
    if (!writeTemplateLibraries(next)) {
      setLibraryNote(true);
      return;
    }
    setLibraryNote(false);
    setLibraries(TEMPLATE_LIBRARIES.filter((x) => next.includes(x)));
  };
  const detected = useMemo(() => (doc ? detectAlbumGenre(doc.assets.map((a) => a.originalPath)) : 'pre-wedding'), [doc?.assets]);
  const [chosenGenre, setChosenGenre] = useState(null);
  const genre = chosenGenre ?? (doc && rememberedGenre(doc.id)) ?? detected;
  const picks = doc ? doc.assets.filter((a) => a.clientPicked === true && a.rejected !== true).length : 0;
  const min = DENSITY_MIN[density];
  const options = () => ({
    ...AUTO_DESIGN_DEFAULTS, ...more, designWith, templateLibraries: libraries, albumGenre: genre, minPhotosPerSpread: min, maxPhotosPerSpread: Math.max(min, maxPhotos),
    fillIntoExistingSpreads: mode === 'fill', onlyClientPicked: picksOnly && picks > 0,
  });

  const review = async (ids = subset, asked = options()) => {
    if (!actions) return;
    const prepared = await actions.prepareAutoDesign(asked, ids);
    if (prepared === 'cancelled' || prepared === 'busy') return;
    const next = await actions.planAutoDesign(asked, ids);
    if (next) setPlan(next);
  };
  const apply = () => {
    const result = actions.commitAutoDesign(plan);
    if (result?.stale) {
      const again = plan;
      setPlan(null);
      review(again.assetIds ?? subset, again.options);
      return;
    }
    setPlan(null);
  };

  useEffect(() => {
    // A request from another screen is honoured once.
    const request = takeAutoDesignRequest(honouredSerial);
    if (!request || !actions || !doc) return;
    honouredSerial = request.serial;
    setOpen(true);
    const ids = Array.isArray(request.assetIds) && request.assetIds.length > 0 ? request.assetIds : null;
    setSubset(ids);
    const target = request.target === 'layouts' ? 'layouts' : 'templates';
    setDesignWith(target);
    const asked = { ...options(), designWith: target };
    // Quick design of a new album: on the sheets it was made with, and without more analysis when the analysis was stopped while its photos came in.
    const quick = request.quick === true ? {
      quick: true, ...(Number.isInteger(request.sheets) ? { sheets: request.sheets } : {}), ...(request.analysisStopped === true ? { analysisStopped: true } : {}),
    } : {};
    if (request.runImmediately) actions.runAutoDesign({ ...asked, fillIntoExistingSpreads: false, ...quick }, ids);
    else review(ids, asked);
  }, [requestSerial, actions, Boolean(doc)]);

  if (!doc) return null;
  const noPhotos = !doc.assets.some((a) => a.rejected !== true);
  const phase = quickDesignPhase({ quick }, doc.id);
  return (
    <section className="ad-panel" aria-label={words.panelTitle}>
      <button type="button" className="ad-head" aria-expanded={open} onClick={() => setOpen(!open)}>{words.panelTitle}</button>
      {open && (
        <div className="ad-body">
          <div className="ad-field">
            <span>{words.designWith}</span>
            <SegmentedControl size="compact" label={words.designWith} value={designWith} onChange={setDesignWith}
              options={[{ value: 'layouts', label: words.frames }, { value: 'templates', label: words.templates }]} />
          </div>
          {designWith === 'templates' && (
            <div className="ad-field ad-libraries">
              <span>{words.templateLibraries}</span>
              <div className="ad-chips" role="group" aria-label={words.templateLibraries}>
                {TEMPLATE_LIBRARIES.map((id) => (
                  <Tooltip key={id} text={words.librariesTip}>
                    <button type="button" className="ad-chip" aria-pressed={libraries.includes(id)} data-library={id} onClick={() => toggleLibrary(id)}>{words.libraries[id]}</button>
                  </Tooltip>
                ))}
              </div>
              {libraryNote && <p className="ad-note" role="status">{words.keepOneLibrary}</p>}
            </div>
          )}
          <div className="ad-field">
            <span>{words.density}</span>
            <SegmentedControl size="compact" label={words.density} value={density} onChange={setDensity}
              options={[{ value: 'airy', label: words.airy }, { value: 'balanced', label: words.balanced }, { value: 'dense', label: words.dense }]} />
          </div>
          <Slider label={words.maxPhotos} min={2} max={20} value={Math.max(min, maxPhotos)} onChange={setMaxPhotos} locale={locale} />
          <div className="ad-field">
            <span>{words.mode}</span>
            <Select label={words.mode} value={mode} onChange={setMode} options={[{ value: 'fill', label: words.fillMode }, { value: 'rebuild', label: words.rebuildMode }]} />
          </div>
          <div className="ad-field">
            <span>{words.albumType}</span>
            <Select label={words.albumType} value={genre} onChange={(g) => { rememberGenre(doc.id, g); setChosenGenre(g); }}
              options={GENRES.map((g) => ({ value: g.id, label: words.genres[g.id] }))} />
          </div>
          {picks > 0 && <Checkbox label={fillText(words.clientPicksOnly, { n: picks })} checked={picksOnly} onChange={setPicksOnly} />}
          <Disclosure title={words.moreOptions} defaultOpen={false}>
            <Checkbox label={words.groupByScene} checked={more.groupByExifTime} onChange={(v) => setMore({ ...more, groupByExifTime: v })} />
            <Checkbox label={words.separateBW} checked={more.separateBlackAndWhite} onChange={(v) => setMore({ ...more, separateBlackAndWhite: v })} />
            <Checkbox label={words.favourStarred} checked={more.prioritizeHighRatedLargeSlot} onChange={(v) => setMore({ ...more, prioritizeHighRatedLargeSlot: v })} />
            <Checkbox label={words.keepFaces} checked={more.smartFaceCrop} onChange={(v) => setMore({ ...more, smartFaceCrop: v })} />
          </Disclosure>
          {subset && (
            <div className="ad-subset">
              <span>{fillText(words.fromSelected, { n: subset.length })}</span>
              <Button size="compact" variant="ghost" onClick={() => setSubset(null)}>{words.useAll}</Button>
            </div>
          )}
          <AutoDesignProgress words={words} locale={locale} tasks={tasks} phase={phase} waiting={waiting} onSkip={() => actions.cancelAutoDesignWait()} />
          {!waiting && (planning || phase === 'planning') ? <p className="ad-note">{phase ? words.quickDesigning : words.preparing}</p> : null}
          {phase === 'analysis' ? <p className="ad-note" data-testid="auto-design-quick">{words.quickAfterAnalysis}</p> : null}
          {noPhotos && !importing && !phase ? <p className="ad-note">{words.albumEmpty}</p> : null}
          <Button variant="primary" fullWidth disabled={waiting || planning || noPhotos || phase !== null} onClick={() => review()} data-testid="auto-design-run">{words.autoDesignButton}</Button>
        </div>
      )}
      {plan && <AutoDesignReview plan={plan} locale={locale} onApply={apply} onCancel={() => setPlan(null)} />}
    </section>
  );
}
