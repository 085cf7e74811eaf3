// The Preferences dialog: appearance, document, shortcuts and legal.
import { useState } from 'react';
import { useStore } from 'zustand';
import { Search, Sparkles } from 'lucide-react';
import { Button, Dialog, EmptyState, GroupLabel, RegionBoundary, SegmentedControl, Select, Switch, Tabs, TextField, Tooltip, feedback } from '../ui/index.js';
import { preferencesTexts } from '../i18n/preferences-texts.js';
import { uiLocale, uiSurfaceTone, uiCanvasBackdrop, uiRailLabelMode, uiCurationMode, telemetryUsageEnabled, SURFACE_TONES, CANVAS_BACKDROPS, RAIL_LABEL_MODES } from '../prefs/keys.js';
import { usePreferenceValue } from '../prefs/react.js';
import { applyAppearance } from '../prefs/appearance.js';
import { setUsageStatisticsEnabled } from '../prefs/telemetry.js';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { textsFor } from '../i18n/language.js';
import { COMMANDS, GROUPS, allShortcutCaps } from '../commands/registry.js';
import { commandTexts } from '../commands/texts.js';
import { PREFERENCES_TABS } from '../editor-state/dialogs.js';
import { DocumentTab } from './document-tab/DocumentTab.jsx';
import { foldText } from '../i18n/fold.js';

export { foldText };

function setOrWarn(preference, value, message) {
  try {
    preference.set(value);
  } catch {
    feedback.warning(message);
  }
}

function Section({ title, hint, children }) {
  return (
    <div className="prefs-section">
      <div className="prefs-section-label">
        <GroupLabel>{title}</GroupLabel>
        {hint && <p className="prefs-hint">{hint}</p>}
      </div>
      <div className="prefs-section-control">{children}</div>
    </div>
  );
}

function AppearanceTab({ p, hasAlbum, onOpenAiSettings }) {
  const locale = usePreferenceValue(uiLocale);
  const tone = usePreferenceValue(uiSurfaceTone);
  const backdrop = usePreferenceValue(uiCanvasBackdrop);
  const rail = usePreferenceValue(uiRailLabelMode);
  const curation = usePreferenceValue(uiCurationMode);
  const background = (pref, value) => {
    setOrWarn(pref, value, p.backgroundStoreFailed);
    applyAppearance();
  };
  return (
    <div className="prefs-sections">
      <Section title={p.language} hint={p.languageHint}>
        <SegmentedControl label={p.language} value={locale} onChange={(v) => {
          // A value that cannot be stored still applies until the app closes.
          try {
            uiLocale.set(v);
          } catch (error) {
            console.error('Could not store the interface language', error);
            feedback.warning(textsFor(v).languageStoreFailed);
          }
        }}
          options={[{ value: 'vi', label: p.languageVi }, { value: 'en', label: p.languageEn }]} />
      </Section>
      <Section title={p.surfaceTone}>
        <SegmentedControl label={p.surfaceTone} value={tone} onChange={(v) => background(uiSurfaceTone, v)}
          options={SURFACE_TONES.map((v) => ({ value: v, label: p.surfaceTones[v] }))} />
      </Section>
      <Section title={p.canvasBackdrop}>
        <Select label={p.canvasBackdrop} value={backdrop} onChange={(v) => background(uiCanvasBackdrop, v)}
          options={CANVAS_BACKDROPS.map((v) => ({ value: v, label: p.canvasBackdrops[v] }))} />
      </Section>
      <Section title={p.railLabels} hint={p.railLabelsHint}>
        <SegmentedControl label={p.railLabels} value={rail} onChange={(v) => {
          if (!RAIL_LABEL_MODES.includes(v)) throw new Error(`Unknown navigation label mode ${v}`);
          setOrWarn(uiRailLabelMode, v, p.railLabelsStoreFailed);
        }} options={RAIL_LABEL_MODES.map((v) => ({ value: v, label: p.railLabelModes[v] }))} />
      </Section>
      <Section title={p.curationMode} hint={p.curationModeHint}>
        <Switch label={p.curationMode} hideLabel checked={Boolean(curation)} onChange={(v) => setOrWarn(uiCurationMode, v, p.curationModeStoreFailed)} />
      </Section>
      <Section title={p.aiAssistant} hint={hasAlbum ? p.aiSettingsHint : p.aiSettingsNeedsAlbum}>
        <Button icon={Sparkles} disabled={!hasAlbum || !onOpenAiSettings} onClick={onOpenAiSettings}>{p.aiSettingsButton}</Button>
      </Section>
    </div>
  );
}

function ShortcutsTab({ p, locale }) {
  const [query, setQuery] = useState('');
  const texts = commandTexts[locale] ?? commandTexts.vi;
  const rows = COMMANDS.filter((row) => row.keys.length > 0).map((row) => ({
    row, label: texts.labels[row.id] ?? row.id, caps: allShortcutCaps(row.id, locale),
  }));
  const q = foldText(query.trim());
  const shown = q ? rows.filter((r) => foldText(`${r.label} ${r.caps.map((c) => c.join('+')).join(' ')}`).includes(q)) : rows;
  return (
    <div className="prefs-shortcuts">
      <Tooltip text={p.shortcutsSearchHint}>
        <TextField icon={Search} aria-label={p.shortcutsSearch} placeholder={p.shortcutsSearch} value={query} onChange={(e) => setQuery(e.target.value)} />
      </Tooltip>
      {shown.length === 0 && <EmptyState kind="empty" title={p.shortcutsNoMatch} />}
      {GROUPS.map((group) => {
        const list = shown.filter((r) => r.row.group === group);
        if (!list.length) return null;
        return (
          <section key={group} className="prefs-shortcut-group">
            <GroupLabel>{texts.groups[group]}</GroupLabel>
            {list.map((r) => (
              <div key={r.row.id} className="prefs-shortcut-row">
                <span className="prefs-shortcut-label">{r.label}</span>
                <span className="prefs-shortcut-keys">
                  {r.caps.map((caps, i) => <span key={i} className="fc-keycaps">{caps.map((c, j) => <kbd key={j} className="fc-keycap">{c}</kbd>)}</span>)}
                </span>
              </div>
            ))}
          </section>
        );
      })}
    </div>
  );
}

function LegalTab({ p, onCheckUpdates, version }) {
  const usage = usePreferenceValue(telemetryUsageEnabled);
  return (
    <div className="prefs-sections">
      {isDesktopApp() && (
        <Section title="Nubo Album" hint={version ? `${version}` : undefined}>
          <Button disabled={!onCheckUpdates} onClick={onCheckUpdates}>{p.checkForUpdates}</Button>
        </Section>
      )}
      <Section title={p.usageTitle} hint={p.usageText}>
        <Switch label={p.usageSwitch} checked={Boolean(usage)} onChange={(v) => setUsageStatisticsEnabled(v)} />
      </Section>
      {p.legalNotices.map(([title, text]) => (
        <section key={title} className="prefs-notice">
          <GroupLabel>{title}</GroupLabel>
          <p className="prefs-hint">{text}</p>
        </section>
      ))}
      <p className="prefs-hint">{p.fontLicence}</p>
    </div>
  );
}

export function PreferencesDialog({ dialogs, locale = 'vi', document: doc, documentStore, onOpenAiSettings, onCheckUpdates, version }) {
  const open = useStore(dialogs, (s) => s.openDialog === 'preferences');
  const tab = useStore(dialogs, (s) => s.preferencesTab);
  const p = preferencesTexts[locale] ?? preferencesTexts.vi;
  return (
    <Dialog open={open} onClose={() => dialogs.getState().setDialog(null)} title={p.title} closeLabel={p.close} width="lg" className="prefs-dialog">
      <Tabs label={p.sections} idBase="prefs" value={tab} onChange={(v) => dialogs.getState().setPreferencesTab(v)}
        tabs={PREFERENCES_TABS.map((v) => ({ value: v, label: p.tabs[v] }))}>
        {/* Each page is a region: a fault in one leaves the tabs, so the others (the language) stay at hand. */}
        <RegionBoundary region={`preferences:${tab}`} name={p.tabs[tab]} locale={locale} resetKey={tab}>
          {tab === 'appearance' && <AppearanceTab p={p} hasAlbum={Boolean(doc)} onOpenAiSettings={onOpenAiSettings} />}
          {tab === 'document' && <DocumentTab p={p} locale={locale} store={documentStore} Section={Section} />}
          {tab === 'shortcuts' && <ShortcutsTab p={p} locale={locale} />}
          {tab === 'legal' && <LegalTab p={p} onCheckUpdates={onCheckUpdates} version={version} />}
        </RegionBoundary>
      </Tabs>
    </Dialog>
  );
}
