// The new-project dialog: couple, size and print settings, photo folder and
// quick design, where to save, a live preview, and Create.
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { FolderOpen, Info, TriangleAlert } from 'lucide-react';
import { Button, DateField, Dialog, GroupLabel, Icon, PathText, SegmentedControl, Select, TextField, Tooltip } from '../ui/index.js';
import { parseNumberText } from '../ui/inputs.jsx';
import { fillText } from '../i18n/fill.js';
import {
  ALBUM_CUSTOM_PRESET, NEW_PROJECT_BOUNDS, QUICK_DESIGNS, SURFACES, changeSurface, choosePhotoFolder, isCustomAlbum,
  pixelPresetText, presetsOf, previewOf, sheetsSummary, sizeText, validateNewProject, wantsQuickDesign,
} from './form.js';
import { newProjectTexts } from './texts.js';
import { NewProjectPreview } from './Preview.jsx';
import '../ui/theme.css';
import './new-project.css';

const errorText = (t, error) => (error ? fillText(t[error.key], error.values ?? {}) : null);

function Row({ label, htmlFor, error, children, hint }) {
  return (
    <div className={`np-row${error ? ' has-error' : ''}`}>
      <label className="np-row-label" htmlFor={htmlFor}>{label}</label>
      <div className="np-row-control">
        {children}
        {hint}
        {error && <span className="np-error" role="alert">{error}</span>}
      </div>
    </div>
  );
}

/** A number typed as text: the form holds the number read from it (NaN when nothing can be read). */
function NumberInput({ id, value, onChange, unit, invalid, label, step }) {
  const show = (v) => (typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
  const [text, setText] = useState(show(value));
  const editing = useRef(false);
  useEffect(() => { if (!editing.current) setText(show(value)); }, [value]);
  const read = (t) => parseNumberText(t) ?? NaN;
  return (
    <TextField id={id} className="np-number" inputMode="decimal" unit={unit} invalid={invalid} aria-label={label} value={text}
      onChange={(e) => { editing.current = true; setText(e.target.value); onChange(read(e.target.value)); }}
      onBlur={() => { editing.current = false; setText(show(read(text)) || text); }}
      onKeyDown={(e) => {
        if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
        e.preventDefault();
        const base = Number.isFinite(read(text)) ? read(text) : 0;
        const next = Math.round((base + (e.key === 'ArrowUp' ? step : -step)) * 100) / 100;
        editing.current = false;
        onChange(next);
        setText(String(next));
      }} />
  );
}

const presetLabel = (t, locale, surface, p) => {
  if (p.id === ALBUM_CUSTOM_PRESET) return t.presetCustom;
  if (surface === 'album') return fillText(t.presetAlbumOption, { size: sizeText(p.widthCm, p.heightCm) });
  return pixelPresetText(p);
};

/**
 * The dialog for one opening. `initial` is the fresh form; `actions`:
 * {create(form) → result, chooseLocation(form) → path|null, choosePhotoFolder(title) → path|null}.
 */
export function NewProjectDialog({ initial, locale = 'vi', isDesktop, actions, onClose }) {
  const t = newProjectTexts[locale] ?? newProjectTexts.vi;
  const [form, setFormState] = useState(initial);
  const formRef = useRef(form);
  const [submitted, setSubmitted] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState(null);
  const ids = useId();
  const id = (name) => `${ids}-${name}`;
  const setForm = (update) => {
    const next = typeof update === 'function' ? update(formRef.current) : update;
    formRef.current = next;
    setFormState(next);
  };
  const patch = (fields) => setForm((f) => ({ ...f, ...fields }));

  const errors = useMemo(() => (submitted ? validateNewProject(form) : {}), [submitted, form]);
  const err = (field) => errorText(t, errors[field]);
  const preview = useMemo(() => previewOf(form), [form]);
  const summary = sheetsSummary(form);
  const album = form.surface === 'album';
  const pixel = !album;
  const title = form.surface === 'social' ? t.titleSocial : form.surface === 'slide' ? t.titleSlide : t.title;
  const coupleName = [form.groomName.trim(), form.brideName.trim()];
  // With one name only, the default is that name alone (no dangling "&").
  const placeholder = coupleName[0] && coupleName[1]
    ? fillText(t.projectNamePlaceholder, { groom: coupleName[0], bride: coupleName[1] })
    : coupleName[0] || coupleName[1] ? fillText(t.projectNamePlaceholder.replace('{groom} & {bride}', '{name}'), { name: coupleName[0] || coupleName[1] }) : undefined;
  const designs = wantsQuickDesign(form);

  const close = () => { if (!busy) onClose(); };

  const create = async () => {
    setSubmitted(true);
    setFailure(null);
    const current = formRef.current;
    if (Object.keys(validateNewProject(current)).length > 0) return;
    setBusy(true);
    try {
      const result = await actions.create(current);
      if (result.status === 'created') { onClose(); return; }
      if (result.status === 'failed') setFailure(fillText(t.createFailed, { reason: result.reason }));
      else if (result.status === 'cancelled' && result.leave) setFailure(t.leaveCancelled);
    } finally {
      setBusy(false);
    }
  };

  const chooseLocation = async () => {
    setFailure(null);
    try {
      const path = await actions.chooseLocation(formRef.current);
      if (path) patch({ filePath: path });
    } catch (error) {
      setFailure(fillText(t.createFailed, { reason: actions.describe(error) }));
    }
  };
  const pickFolder = async () => {
    setFailure(null);
    try {
      const path = await actions.choosePhotoFolder(t.photoFolderPick);
      if (path) setForm((f) => choosePhotoFolder(f, path));
    } catch (error) {
      setFailure(fillText(t.createFailed, { reason: actions.describe(error) }));
    }
  };

  const footer = (
    <>
      <div className="np-footer-status">
        {failure && <span className="np-failure" role="alert" data-testid="np-failure"><Icon icon={TriangleAlert} size={14} />{failure}</span>}
      </div>
      <Button onClick={close} disabled={busy}>{t.cancel}</Button>
      <Tooltip text={isDesktop ? t.createTip : t.destinationDesktopOnlyTip}>
        <Button variant="primary" onClick={create} disabled={busy || !isDesktop} aria-busy={busy || undefined} data-testid="np-create">
          {busy ? t.creating : designs ? t.createAndDesign : t.create}
        </Button>
      </Tooltip>
    </>
  );

  return (
    <Dialog open onClose={close} title={title} description={pixel ? t.descriptionPixel : t.description} width="lg" closeLabel={t.close}
      className="np-dialog" footer={footer}>
      <div className="np-layout" data-surface={form.surface}>
        <div className="np-form">
          <section className="np-section" aria-labelledby={id('couple')}>
            <GroupLabel><span id={id('couple')}>{t.sectionCouple}</span></GroupLabel>
            <div className="np-grid is-two">
              <Row label={t.groomName} htmlFor={id('groom')}>
                <TextField id={id('groom')} value={form.groomName} onChange={(e) => patch({ groomName: e.target.value })} autoComplete="off" />
              </Row>
              <Row label={t.brideName} htmlFor={id('bride')}>
                <TextField id={id('bride')} value={form.brideName} onChange={(e) => patch({ brideName: e.target.value })} autoComplete="off" />
              </Row>
              <Row label={t.weddingDate} error={err('weddingDate')}>
                <DateField label={t.weddingDate} locale={locale} value={form.weddingDate} invalidText={t.errDate}
                  onChange={(v) => patch({ weddingDate: v, weddingDateInvalid: false })}
                  onValidityChange={(invalid) => patch({ weddingDateInvalid: invalid })} />
              </Row>
              <Row label={t.projectName} htmlFor={id('name')}>
                <TextField id={id('name')} value={form.projectName} placeholder={placeholder} onChange={(e) => patch({ projectName: e.target.value })} autoComplete="off" />
              </Row>
            </div>
          </section>

          <section className="np-section" aria-labelledby={id('format')}>
            <GroupLabel><span id={id('format')}>{pixel ? t.sectionFormatPixel : t.sectionFormat}</span></GroupLabel>
            <div className="np-grid">
              <Row label={t.surface}>
                <SegmentedControl label={t.surface} value={form.surface} onChange={(v) => setForm((f) => changeSurface(f, v))}
                  options={SURFACES.map((s) => ({ value: s, label: t[`surface${s[0].toUpperCase()}${s.slice(1)}`] }))} />
              </Row>
              <Row label={form.surface === 'social' ? t.presetSocial : form.surface === 'slide' ? t.presetSlide : t.preset} htmlFor={id('preset')} error={err('presetId')}>
                <Select id={id('preset')} label={form.surface === 'social' ? t.presetSocial : form.surface === 'slide' ? t.presetSlide : t.preset}
                  value={form.presetId} onChange={(v) => patch({ presetId: v })}
                  options={presetsOf(form.surface).map((p) => ({ value: p.id, label: presetLabel(t, locale, form.surface, p) }))} />
              </Row>
              {isCustomAlbum(form) && (
                <div className="np-grid is-two">
                  <Row label={t.customWidth} htmlFor={id('cw')} error={err('customWidthCm')}>
                    <NumberInput id={id('cw')} label={t.customWidth} value={form.customWidthCm} unit="cm" step={NEW_PROJECT_BOUNDS.customWidthCm.step}
                      invalid={Boolean(errors.customWidthCm)} onChange={(v) => patch({ customWidthCm: v })} />
                  </Row>
                  <Row label={t.customHeight} htmlFor={id('ch')} error={err('customHeightCm')}>
                    <NumberInput id={id('ch')} label={t.customHeight} value={form.customHeightCm} unit="cm" step={NEW_PROJECT_BOUNDS.customHeightCm.step}
                      invalid={Boolean(errors.customHeightCm)} onChange={(v) => patch({ customHeightCm: v })} />
                  </Row>
                </div>
              )}
              {album && (
                <>
                  <Row label={t.sheets} htmlFor={id('sheets')} error={err('sheets')}
                    hint={summary && (
                      <span className="np-sheets-hint">
                        <span data-testid="np-sheets-summary">{fillText(t.sheetsSummary, { sheets: summary.sheets, pages: summary.pages })}</span>
                        <Tooltip text={fillText(t.sheetsHint, { min: summary.min })}>
                          <span className="np-info" tabIndex={0} aria-label={fillText(t.sheetsHint, { min: summary.min })}><Icon icon={Info} size={14} /></span>
                        </Tooltip>
                      </span>
                    )}>
                    <NumberInput id={id('sheets')} label={t.sheets} value={form.sheets} step={1} invalid={Boolean(errors.sheets)}
                      onChange={(v) => patch({ sheets: v })} />
                  </Row>
                  {summary?.belowLab && !errors.sheets && (
                    <p className="np-warning" role="status" data-testid="np-lab-warning"><Icon icon={TriangleAlert} size={14} />{fillText(t.sheetsBelowLab, { min: summary.min })}</p>
                  )}
                  <div className="np-grid is-three">
                    <Row label={t.dpi} htmlFor={id('dpi')} error={err('dpi')}>
                      <NumberInput id={id('dpi')} label={t.dpi} value={form.dpi} unit="DPI" step={NEW_PROJECT_BOUNDS.dpi.step} invalid={Boolean(errors.dpi)}
                        onChange={(v) => patch({ dpi: v })} />
                    </Row>
                    <Row label={t.bleed} htmlFor={id('bleed')} error={err('bleedMm')}>
                      <NumberInput id={id('bleed')} label={t.bleed} value={form.bleedMm} unit="mm" step={NEW_PROJECT_BOUNDS.bleedMm.step} invalid={Boolean(errors.bleedMm)}
                        onChange={(v) => patch({ bleedMm: v })} />
                    </Row>
                    <Row label={t.safeZone} htmlFor={id('safe')} error={err('safeZoneMm')}>
                      <NumberInput id={id('safe')} label={t.safeZone} value={form.safeZoneMm} unit="mm" step={NEW_PROJECT_BOUNDS.safeZoneMm.step} invalid={Boolean(errors.safeZoneMm)}
                        onChange={(v) => patch({ safeZoneMm: v })} />
                    </Row>
                  </div>
                </>
              )}
            </div>
          </section>

          {album && (
            <section className="np-section" aria-labelledby={id('photos')}>
              <GroupLabel><span id={id('photos')}>{t.sectionQuickDesign}</span></GroupLabel>
              <div className="np-path-row">
                <span className={`np-path${form.photoFolderPath ? '' : ' is-empty'}`} title={form.photoFolderPath ?? undefined} data-testid="np-photo-folder">
                  <Icon icon={FolderOpen} size={14} />{form.photoFolderPath ? <PathText path={form.photoFolderPath} /> : t.photoFolderNone}
                </span>
                <Button size="compact" onClick={pickFolder} disabled={!isDesktop || busy}>{form.photoFolderPath ? t.photoFolderChange : t.photoFolderChoose}</Button>
                {form.photoFolderPath && <Button size="compact" variant="ghost" onClick={() => setForm((f) => choosePhotoFolder(f, null))}>{t.photoFolderClear}</Button>}
              </div>
              <Row label={t.quickDesignLabel}>
                <SegmentedControl label={t.quickDesignLabel} value={form.quickDesign} onChange={(v) => patch({ quickDesign: v })}
                  options={QUICK_DESIGNS.map((v) => ({ value: v, label: t[`quickDesign${v[0].toUpperCase()}${v.slice(1)}`], disabled: !form.photoFolderPath }))} />
              </Row>
            </section>
          )}

          <section className="np-section" aria-labelledby={id('dest')}>
            <GroupLabel><span id={id('dest')}>{t.sectionDestination}</span></GroupLabel>
            {isDesktop ? (
              <div className="np-path-row">
                <span className={`np-path${form.filePath ? '' : ' is-empty'}`} title={form.filePath ?? undefined} data-testid="np-destination">{form.filePath ? <PathText path={form.filePath} /> : t.destinationNone}</span>
                <Button size="compact" onClick={chooseLocation} disabled={busy}>{form.filePath ? t.destinationChange : t.destinationChoose}</Button>
              </div>
            ) : (
              <Tooltip text={t.destinationDesktopOnlyTip}>
                <p className="np-note" tabIndex={0} data-testid="np-desktop-only">{t.destinationDesktopOnly}</p>
              </Tooltip>
            )}
          </section>
        </div>
        <aside className="np-aside">
          <NewProjectPreview preview={preview} t={t} />
        </aside>
      </div>
    </Dialog>
  );
}
