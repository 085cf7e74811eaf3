// The Looks tab of the editor's browser: the colour match section, then the
// saved, loaded and imported looks, the one-tap tones, the film and analog
// looks and the built-in looks, each as a card with a lazy preview of the
// page's photo. A card applies its look to the chosen photos; dragged onto
// a photo of the canvas it applies to that photo alone.

import { useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { Plus } from 'lucide-react';
import { Button, EmptyState, Menu, MenuButton, SegmentedControl, feedback as defaultFeedback } from '../ui/index.js';
import { fillText } from '../i18n/fill.js';
import { browserThumbSize } from '../prefs/keys.js';
import { usePreferenceValue } from '../prefs/react.js';
import { resolveLook, loadCubeLook } from '../color/lut-registry.js';
import { CUBE_TEXT_LIMIT } from '../color/cube.js';
import { assetImageUrl } from '../render/graded/index.js';
import { ColourMatchSection } from '../colour-match/ColourMatchSection.jsx';
import {
  addXmpLook, analogLookRecords, builtInLookRecords, filmLookRecords, importedXmpLooks, loadedLutLooks, lookDisplayName,
  lookListsStore, toneLookRecords,
} from './catalog.js';
import { readSavedLooks, removeSavedLook } from './saved-looks.js';
import { lookTargets, previewLayer } from './apply.js';
import { applyLookToLayers, lookCardPayload } from './actions.js';
import { startCardDrag, endCardDrag } from './drag.js';
import { parseXmpPreset, xmpDetail, XmpPresetError, XMP_TEXT_LIMIT } from './xmp-preset.js';
import { GradedPreview } from './GradedPreview.jsx';
import { looksTextsFor } from './texts.js';
import './looks.css';

const SECTION_ORDER = ['saved', 'cube', 'xmp', 'tone', 'film', 'analog', 'builtIn'];

/** Reads a picked file's text after checking its size. */
async function fileText(file, limit, tooLarge) {
  if (file.size > limit) throw tooLarge();
  return file.text();
}

function LookCard({ ctx, look, name, preview, onContextMenu }) {
  const [url, setUrl] = useState(null);
  const apply = () => ctx.applyToTargets(look);
  return (
    <div className="br-look-card" role="listitem" data-look-id={look.id}>
      <button type="button" className="br-look-card-button" title={name} draggable
        onClick={apply}
        onContextMenu={onContextMenu ? (e) => { e.preventDefault(); onContextMenu(e, look, name); } : undefined}
        onKeyDown={(e) => {
          if (onContextMenu && (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10'))) {
            e.preventDefault();
            const r = e.currentTarget.getBoundingClientRect();
            onContextMenu({ clientX: r.left + 12, clientY: r.top + 12 }, look, name);
          }
        }}
        onDragStart={(e) => startCardDrag(e.dataTransfer, lookCardPayload(ctx.editor, look, name, url), e.currentTarget.querySelector('img'))}
        onDragEnd={endCardDrag}>
        {preview.sourceUrl ? (
          <GradedPreview sourceUrl={preview.sourceUrl} asset={preview.asset}
            adjustments={{ ...(preview.grade ?? {}), ...look.patch }}
            prepare={look.kind === 'vault' ? () => resolveLook(look) : undefined}
            failureLog={`Look preview ${look.id} failed`} failedText={ctx.t.previewFailed} alt={name}
            onReady={setUrl} />
        ) : <div className="br-preview" data-state="empty" />}
        <span className="br-look-card-name">{name}</span>
      </button>
    </div>
  );
}

/**
 * Props: documentStore, workspace, locale, isDesktop, notify (the feedback
 * API; the toast host's by default), matchCompute (stands in for the
 * backend's colour measurement in tests).
 */
export function LooksPanel({ documentStore, workspace, locale = 'vi', isDesktop = false, notify = defaultFeedback, matchCompute }) {
  const t = looksTextsFor(locale);
  const doc = useStore(documentStore, (s) => s.document);
  const spreadId = useStore(workspace, (s) => s.currentSpreadId);
  const selection = useStore(workspace, (s) => s.selectedNodeIds);
  const module = useStore(workspace, (s) => s.activeModule);
  useStore(lookListsStore, (s) => s.version);
  const thumbSize = usePreferenceValue(browserThumbSize);
  const [scope, setScope] = useState('selected');
  const [menu, setMenu] = useState(null);
  const cubeInput = useRef(null);
  const xmpInput = useRef(null);
  const noun = t.nouns[module] ?? t.nouns.album;
  const spread = doc?.spreads?.find((s) => s.id === spreadId) ?? null;

  const editor = useMemo(() => ({ documentStore, workspace, notify, locale }), [documentStore, workspace, notify, locale]);
  const targets = lookTargets(spread, selection, scope);
  const source = previewLayer(spread, selection);
  const sourceAsset = source ? doc.assets?.find((a) => a.id === source.assetId) ?? null : null;
  const preview = { sourceUrl: assetImageUrl(sourceAsset, 'thumb'), asset: sourceAsset, grade: source?.adjustments ?? null };
  const ctx = {
    t, editor,
    applyToTargets: (look) => applyLookToLayers(editor, look, targets.map((n) => n.id), { spreadId: spread?.id }),
  };

  if (!spread) return <EmptyState kind="empty" title={fillText(t.noSpread, { noun })} />;

  const pickFile = async (event, read) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (file) await read(file);
  };
  const loadCube = async (file) => {
    try {
      const text = await fileText(file, CUBE_TEXT_LIMIT, () => new Error('The .cube file is larger than 64 MB'));
      loadCubeLook(file.name, text);
      notify.success(fillText(t.cubeLoaded, { name: file.name }));
    } catch (error) {
      notify.error(t.cubeFailed, error, { locale, sentences: () => t.cubeUnreadable });
    }
  };
  const importXmp = async (file) => {
    let result;
    try {
      const text = await fileText(file, XMP_TEXT_LIMIT, () => new XmpPresetError('The .xmp file is larger than 5 MB', 'too_large'));
      result = parseXmpPreset(text);
    } catch (error) {
      notify.error(t.xmpFailed, error, { locale, sentences: () => t.xmpUnreadable });
      return;
    }
    const name = result.name || file.name;
    const detail = xmpDetail(result, t);
    if (Object.keys(result.patch).length === 0) {
      notify.warning(fillText(t.xmpNothing, { name }), detail || null);
      return;
    }
    addXmpLook(file.name, result.patch);
    if (detail) notify.warning(fillText(t.xmpPartial, { name }), detail);
    else notify.success(fillText(t.xmpImported, { name }));
  };
  const savedMenu = (event, look, name) => setMenu({
    x: event.clientX, y: event.clientY,
    items: [{
      id: 'delete', label: t.deleteLook, danger: true,
      onSelect: () => {
        try {
          removeSavedLook(look.id);
          notify.success(fillText(t.lookDeleted, { name }));
        } catch (error) {
          notify.error(t.lookSaveFailed, error, { locale });
        }
      },
    }],
  });

  const lists = {
    saved: readSavedLooks(),
    cube: loadedLutLooks(),
    xmp: importedXmpLooks(),
    tone: toneLookRecords(),
    film: filmLookRecords(),
    analog: analogLookRecords(),
    builtIn: builtInLookRecords(),
  };

  return (
    <div className="br-looks" style={{ '--br-card-size': `${thumbSize}px` }} data-browser-tab="looks">
      <div className="br-looks-toolbar">
        <SegmentedControl label={t.scopeLabel} size="compact" value={scope} onChange={setScope}
          options={[{ value: 'selected', label: t.scopeSelected }, { value: 'whole', label: fillText(t.scopeWhole, { noun }) }]} />
        <MenuButton label={t.addMenu} minWidth={220}
          items={() => [
            { id: 'load-cube', label: t.loadCube, onSelect: () => cubeInput.current?.click() },
            { id: 'import-xmp', label: t.importXmp, onSelect: () => xmpInput.current?.click() },
          ]}
          renderButton={(p) => <Button {...p} variant="ghost" size="compact" icon={Plus} className="br-looks-add">{t.addMenu}</Button>} />
        <input ref={cubeInput} type="file" accept=".cube" hidden data-look-file="cube" onChange={(e) => pickFile(e, loadCube)} />
        <input ref={xmpInput} type="file" accept=".xmp" hidden data-look-file="xmp" onChange={(e) => pickFile(e, importXmp)} />
      </div>
      <div className="br-looks-scroll">
        {!preview.sourceUrl && <p className="br-looks-note">{fillText(t.noPreview, { noun })}</p>}
        <ColourMatchSection documentStore={documentStore} workspace={workspace} locale={locale} isDesktop={isDesktop}
          notify={notify} spread={spread} targets={targets} noun={noun} compute={matchCompute} />
        {SECTION_ORDER.filter((key) => lists[key].length > 0).map((key) => (
          <section key={key} className="br-looks-section" data-section={key} aria-label={t.sections[key]}>
            <h3 className="br-looks-heading">{t.sections[key]}</h3>
            <div className="br-card-grid" role="list" aria-label={t.sections[key]}>
              {lists[key].map((look) => (
                <LookCard key={look.id} ctx={ctx} look={look} name={lookDisplayName(look, locale)} preview={preview}
                  onContextMenu={key === 'saved' ? savedMenu : undefined} />
              ))}
            </div>
          </section>
        ))}
      </div>
      {menu && <Menu anchor={{ left: menu.x, top: menu.y, right: menu.x, bottom: menu.y, width: 0, height: 0 }} point
        label={t.cardActions} items={menu.items} onClose={() => setMenu(null)} />}
    </div>
  );
}
