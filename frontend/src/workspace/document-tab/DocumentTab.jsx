// The Document tab of Preferences: the open album's page setup (presets,
// bounds, Revert, Apply with the resize question) and the couple's names
// and wedding date, edited live as one undo step per field.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { Button, ConfirmDialog, DateField, EmptyState, FieldRow, NumberField, Select, TextField, Tooltip, feedback } from '../../ui/index.js';
import { fillText } from '../../i18n/fill.js';
import { documentStore as sharedDocumentStore, runDocumentEdit } from '../../document/store.js';
import { editProjectInfo, pageSetup } from '../../document/commands/spreads.js';
import { readWeddingDate, writeWeddingDate } from '../../document/commands/names.js';
import { ALBUM_PRESETS } from '../../new-project/form.js';
import {
  CUSTOM_PAGE_PRESET, PAGE_SETUP_FIELDS, canApply, matchingPagePreset, needsResizeQuestion, outOfBounds, pagePresetSize,
  pageSetupOf, pageSetupSummary, pageSizeText,
} from './page-setup.js';
import { documentTabTexts } from './texts.js';
import './document-tab.css';

const FIELD_LABEL = { pageWidthMm: 'width', pageHeightMm: 'height', dpi: 'exportDpi', bleedMm: 'bleed', safeZoneMm: 'safeZone' };

function PageSetup({ p, own, store, doc, Section, locale }) {
  const [values, setValues] = useState(() => pageSetupOf(doc));
  const [asking, setAsking] = useState(false);
  const saved = pageSetupOf(doc);
  const savedKey = JSON.stringify(saved);
  // A page setup changed elsewhere (undo, another screen) shows here.
  useEffect(() => { setValues(pageSetupOf(doc)); }, [savedKey]);
  const bad = outOfBounds(values);
  const ready = canApply(doc, values);
  const summary = pageSetupSummary(values, p);
  const preset = matchingPagePreset(values);

  const apply = () => {
    const ok = runDocumentEdit(store, (d) => pageSetup(d, values), { locale, report: (shown) => feedback.error(shown.title, shown.message) });
    if (ok) feedback.success(p.pageSetupUpdated);
  };
  const onApply = () => {
    if (!ready) return;
    if (needsResizeQuestion(doc, values)) setAsking(true);
    else apply();
  };
  const set = (key, v) => setValues((cur) => ({ ...cur, [key]: v }));

  return (
    <Section title={own.pageSetup} hint={own.pageSetupHint}>
      <div className="prefs-grid doc-setup">
        <FieldRow label={own.preset}>
          <Select label={own.preset} value={preset} data-testid="doc-preset"
            onChange={(id) => { const size = pagePresetSize(id); if (size) setValues((cur) => ({ ...cur, ...size })); }}
            options={[
              ...ALBUM_PRESETS.map((x) => ({ value: x.id, label: fillText(p.pageSizePreset, { width: x.widthCm, height: x.heightCm }) })),
              { value: CUSTOM_PAGE_PRESET, label: p.pageSizeCustom },
            ]} />
        </FieldRow>
        {PAGE_SETUP_FIELDS.map((f) => (
          <FieldRow key={f.key} label={p[FIELD_LABEL[f.key]]}>
            <div className="doc-field">
              <NumberField value={values[f.key]} step={f.step} unit={f.unit} aria-label={p[FIELD_LABEL[f.key]]} data-field={f.key}
                invalid={bad.includes(f.key)} onChange={(v) => set(f.key, v)} />
              {bad.includes(f.key) && (
                <span className="doc-error" role="alert">{fillText(p.outOfRange, { min: f.min, max: f.max, unit: f.unit })}</span>
              )}
            </div>
          </FieldRow>
        ))}
        <div className="doc-actions">
          <Button onClick={() => setValues(saved)} disabled={JSON.stringify(values) === savedKey}>{own.revert}</Button>
          <Tooltip text={summary.join('\n')}>
            <span className="doc-apply" tabIndex={ready ? undefined : 0}>
              <Button variant="primary" onClick={onApply} disabled={!ready} data-testid="doc-apply">{own.apply}</Button>
            </span>
          </Tooltip>
        </div>
      </div>
      <ConfirmDialog open={asking} title={p.resizeTitle} tone="primary" cancelLabel={own.cancel} confirmLabel={p.resizeConfirm}
        message={fillText(p.resizeMessage, { old: pageSizeText(doc.pageWidthMm, doc.pageHeightMm), new: pageSizeText(values.pageWidthMm, values.pageHeightMm) })}
        onCancel={() => setAsking(false)} onConfirm={apply} />
    </Section>
  );
}

/**
 * A couple name typed live: the first keystroke opens one transaction,
 * every keystroke previews the project-info edit, Enter or leaving the field
 * (or the tab) commits and Escape cancels.
 */
function CoupleName({ field, label, store, doc }) {
  const [text, setText] = useState(doc[field] ?? '');
  const open = useRef(false);
  useEffect(() => { if (!open.current) setText(doc[field] ?? ''); }, [doc[field]]);
  const commit = () => {
    if (!open.current) return;
    open.current = false;
    if (store.getState().transactionActive) store.getState().commit();
  };
  useEffect(() => () => commit(), []);
  return (
    <TextField aria-label={label} value={text} data-field={field}
      onChange={(e) => {
        const value = e.target.value;
        if (!open.current) {
          store.getState().begin('historyEditProjectInfo');
          open.current = true;
        }
        setText(value);
        store.getState().preview((base) => editProjectInfo(base, { [field]: value }));
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') { e.preventDefault(); commit(); }
        else if (e.key === 'Escape' && open.current) {
          e.preventDefault();
          e.stopPropagation();
          open.current = false;
          store.getState().cancel();
          setText(store.getState().document?.[field] ?? '');
        }
      }}
      onBlur={commit} />
  );
}

function Couple({ p, own, store, doc, Section, locale }) {
  const stored = doc.weddingDate ?? '';
  const date = useMemo(() => readWeddingDate(stored), [stored]);
  const [fieldInvalid, setFieldInvalid] = useState(false);
  const unreadable = stored.trim() !== '' && date === null;
  const setDate = (value) => {
    setFieldInvalid(false);
    runDocumentEdit(store, (d) => editProjectInfo(d, { weddingDate: value ? writeWeddingDate(value) : '' }), {
      locale, report: (shown) => feedback.error(shown.title, shown.message),
    });
  };
  return (
    <Section title={p.couple} hint={own.coupleHint}>
      <div className="prefs-grid">
        <FieldRow label={p.groomName}><CoupleName field="groomName" label={p.groomName} store={store} doc={doc} /></FieldRow>
        <FieldRow label={p.brideName}><CoupleName field="brideName" label={p.brideName} store={store} doc={doc} /></FieldRow>
        <FieldRow label={p.weddingDate}>
          <div className="doc-field">
            <DateField label={p.weddingDate} locale={locale} value={date} invalidText={p.notARealDate} onChange={setDate} onValidityChange={setFieldInvalid} commitComplete />
            {(unreadable || fieldInvalid) && <span className="doc-error" role="alert" data-testid="doc-date-error">{p.notARealDate}</span>}
          </div>
        </FieldRow>
      </div>
    </Section>
  );
}

/** `store` is the open album's document store (the application's by default). */
export function DocumentTab({ p, locale = 'vi', store = sharedDocumentStore, Section }) {
  const doc = useStore(store, (s) => s.document);
  const own = documentTabTexts[locale] ?? documentTabTexts.vi;
  if (!doc) return <EmptyState kind="empty" title={p.noAlbumOpen} />;
  return (
    <div className="prefs-sections doc-tab">
      <PageSetup p={p} own={own} store={store} doc={doc} Section={Section} locale={locale} />
      <Couple p={p} own={own} store={store} doc={doc} Section={Section} locale={locale} />
    </div>
  );
}
