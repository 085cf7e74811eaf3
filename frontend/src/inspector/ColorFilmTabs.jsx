// The Color and Film tabs: the grade record of the selected photos, copied,
// pasted and reset; the applied look and colour-sync rows; the slider groups
// and the HSL mixer; the film effect tiles with their sliders and textures.
import { useState } from 'react';
import { UserRound } from 'lucide-react';
import { Button, IconButton, Switch } from '../ui/index.js';
import { HSL_BAND_NAMES, defaultAdjustments, ADJUSTMENT_TEXTURE_KEYS, COLOUR_MEMORY_KEYS } from '../color/adjustments.js';
import { LiveSlider, Section, useInspector } from './controls.jsx';
import { mixedValue } from './model.js';

const LIGHT = [['exposure', -2, 2, 0.05], ...['contrast', 'highlights', 'shadows', 'whites', 'blacks'].map((k) => [k, -100, 100, 1])];
const COLOUR = ['temperature', 'tint', 'vibrance', 'saturation'].map((k) => [k, -100, 100, 1]);
const DETAIL = ['clarity', 'dehaze'].map((k) => [k, -100, 100, 1]);
const SKIN = [['skinSmoothing', 0, 100, 1], ['skinToneWarmth', -50, 50, 1], ['skinProtection', 0, 100, 1]];
const BAND_SWATCH = { Red: [0.62, 25], Orange: [0.74, 55], Yellow: [0.9, 100], Green: [0.8, 145], Aqua: [0.84, 195], Blue: [0.56, 260], Purple: [0.6, 300], Magenta: [0.68, 340] };
const HSL_PARTS = [['Hue', 'hue'], ['Sat', 'hslSat'], ['Lum', 'luminance']];

/** The film effects: tile, its keys with ranges (the first is the amount) and its texture key. */
export const FILM_TILES = Object.freeze([
  { id: 'grain', keys: [['grain', 0, 100], ['grainSize', 0, 100], ['grainColor', 0, 100]] },
  { id: 'halation', keys: [['halation', 0, 100], ['halationSpread', 0, 100]] },
  { id: 'shoulder', keys: [['shoulder', 0, 100]] },
  { id: 'diffusion', keys: [['filmBlur', 0, 100]] },
  { id: 'chromatic', keys: [['chromatic', 0, 100]] },
  { id: 'vignette', keys: [['vignette', -100, 100]] },
  { id: 'motion', keys: [['motionBlur', 0, 100], ['motionBlurAngle', 0, 180], ['motionBlurSubject', 0, 100]] },
  { id: 'paper', material: true, keys: [['paperTexture', 0, 100]] },
  { id: 'dust', material: true, keys: [['dustScratches', 0, 100]], texture: 'dustTexture' },
  { id: 'leak', material: true, keys: [['lightLeak', 0, 100], ['lightLeakAngle', 0, 360]], texture: 'lightLeakTexture' },
  { id: 'border', material: true, keys: [], texture: 'filmBorder' },
]);
export const FILM_KEYS = Object.freeze([...new Set(FILM_TILES.flatMap((tile) => [...tile.keys.map(([k]) => k), ...(tile.texture ? [tile.texture] : [])]))]);
const COLOUR_KEYS = Object.keys(defaultAdjustments).filter((k) => !FILM_KEYS.includes(k) && !['lutIntensity', 'syncStrength', 'blur'].includes(k));

/** The weakest subject information among the photos: a cut-out, an estimate from the saliency, or none. */
export function weakestSubject(photos, assetOf) {
  let weakest = 'cutout';
  for (const n of photos) {
    const asset = assetOf(n);
    if (asset?.subjectCutoutUrl) continue;
    const s = asset?.saliency;
    if (s && (s.faceUnion || s.saliencyCenter)) weakest = 'estimated';
    else return 'none';
  }
  return weakest;
}

const tileOn = (tile, adj) => (tile.id === 'border' ? Boolean(adj?.filmBorder) : (adj?.[tile.keys[0][0]] ?? 0) !== 0);

function usePhotos() {
  const c = useInspector();
  const photos = c.selected.filter((n) => n.type === 'photo');
  const ids = photos.map((n) => n.id);
  const E = (updater) => c.editor.nodes(c.spread.id, ids, 'historyAdjustPhoto', null, (n) => ({ ...n, adjustments: updater({ ...defaultAdjustments, ...(n.adjustments ?? {}) }, n) }));
  const read = (key) => mixedValue(photos, (n) => n.adjustments?.[key] ?? defaultAdjustments[key]);
  return { ...c, photos, photoIds: ids, E, read };
}

/** Copy, paste and reset of the grade record; `resetKeys` and `resetLabel` name what the reset clears. */
function CopyRow({ count, resetLabel, resetKeys }) {
  const { t, photos, E, notify, adjustmentsClipboard } = usePhotos();
  const differs = photos.some((n) => resetKeys.some((k) => (n.adjustments?.[k] ?? defaultAdjustments[k]) !== defaultAdjustments[k]));
  return (
    <div className="nubo-insp-style-row">
      <span className="nubo-insp-count">{count}</span>
      <div className="nubo-insp-buttons">
        <Button size="compact" disabled={photos.length !== 1} onClick={() => {
          adjustmentsClipboard.set(structuredClone(photos[0].adjustments ?? {}));
          notify.success(t.colourCopied);
        }}>{t.copyColour}</Button>
        <Button size="compact" disabled={!adjustmentsClipboard.get()} onClick={() => {
          const copied = adjustmentsClipboard.get();
          const done = E((adj) => {
            const { colourBeforeBlackAndWhite, syncLutId, syncStrength, ...rest } = copied;
            const out = { ...adj, ...rest, syncStrength: adj.syncStrength };
            if (adj.syncLutId) out.syncLutId = adj.syncLutId; else delete out.syncLutId;
            if ((rest.saturation ?? 0) <= -100) out.colourBeforeBlackAndWhite = Object.fromEntries(COLOUR_MEMORY_KEYS.map((k) => [k, adj[k]]));
            return out;
          });
          if (done) notify.success(t.colourPasted(photos.length));
        }}>{t.pasteColour}</Button>
        <Button size="compact" disabled={!differs} onClick={() => E((adj) => {
          const out = { ...adj };
          for (const k of resetKeys) {
            if (k in defaultAdjustments) out[k] = defaultAdjustments[k];
            else delete out[k];
          }
          return out;
        })}>{resetLabel}</Button>
      </div>
    </div>
  );
}

function AppliedLook() {
  const { t, photos, E, read, looks } = usePhotos();
  const lut = mixedValue(photos, (n) => n.adjustments?.lutId ?? null);
  const name = lut.mixed ? t.severalLooks : lut.value ? looks.nameOf(lut.value, t) : t.lookNone;
  const strength = read('lutIntensity');
  const sync = mixedValue(photos, (n) => n.adjustments?.syncLutId ?? null);
  const syncStrength = read('syncStrength');
  return (
    <Section title={t.appliedLook}>
      <div className="nubo-insp-row" data-look={lut.value ?? ''}>
        <span className="nubo-insp-look-name" title={lut.value || lut.mixed ? undefined : t.lookTip}>{name}</span>
        <Button size="compact" disabled={!lut.value && !lut.mixed} onClick={() => E((adj) => {
          const { lutId, ...rest } = adj;
          return rest;
        })}>{t.removeLook}</Button>
      </div>
      {!lut.value && !lut.mixed && <p className="nubo-insp-note">{t.lookTip}</p>}
      {(lut.value || lut.mixed) && (
        <LiveSlider id="look-strength" label={t.lookStrength} history="historyAdjustPhoto" value={strength.value} mixed={strength.mixed} min={0} max={100} def={100} unit="%"
          onValue={(v) => E((adj) => ({ ...adj, lutIntensity: v }))} />
      )}
      {(sync.value || sync.mixed) && (
        <div className="nubo-insp-sync" data-sync="">
          <div className="nubo-insp-row">
            <span>{t.colourSync}</span>
            <Button size="compact" onClick={() => E((adj) => {
              const { syncLutId, ...rest } = adj;
              return { ...rest, syncStrength: 0 };
            })}>{t.removeSync}</Button>
          </div>
          <LiveSlider id="sync-strength" label={t.syncStrength} history="historyColorSync" value={syncStrength.value} mixed={syncStrength.mixed} min={0} max={100} def={0} unit="%"
            onValue={(v) => E((adj) => ({ ...adj, syncStrength: v }))} />
        </div>
      )}
    </Section>
  );
}

function Group({ title, rows }) {
  const { t, E, read } = usePhotos();
  return (
    <Section title={title}>
      {rows.map(([key, min, max, step]) => {
        const v = read(key);
        return (
          <LiveSlider key={key} id={`adj-${key}`} label={t.sliders[key]} history="historyAdjustPhoto" value={v.value} mixed={v.mixed}
            min={min} max={max} step={step} def={defaultAdjustments[key]} onValue={(x) => E((adj) => ({ ...adj, [key]: x }))} />
        );
      })}
    </Section>
  );
}

function HslMixer() {
  const { t, E, read, photos } = usePhotos();
  const [open, setOpen] = useState(false);
  const [band, setBand] = useState('Orange');
  const [all, setAll] = useState(false);
  const [part, setPart] = useState('Sat');
  const marked = (b) => photos.some((n) => HSL_PARTS.some(([p]) => (n.adjustments?.[`hsl${b}${p}`] ?? 0) !== 0));
  const slider = (b, p, label) => {
    const key = `hsl${b}${p}`;
    const v = read(key);
    return <LiveSlider key={key} id={`adj-${key}`} label={label} history="historyAdjustPhoto" value={v.value} mixed={v.mixed} min={-100} max={100} def={0}
      onValue={(x) => E((adj) => ({ ...adj, [key]: x }))} />;
  };
  const partLabel = (p) => t[HSL_PARTS.find(([x]) => x === p)[1]];
  return (
    <section className="nubo-insp-section">
      <button type="button" className="nubo-insp-disclosure" aria-expanded={open} onClick={() => setOpen(!open)}>{t.groups.hsl}</button>
      {open && (
        <div>
          <Switch label={t.showAllBands} checked={all} onChange={setAll} />
          {!all ? (
            <>
              <div role="radiogroup" aria-label={t.groups.hsl} className="nubo-insp-bands">
                {HSL_BAND_NAMES.map((b) => (
                  <button key={b} type="button" role="radio" aria-checked={band === b} aria-label={t.bands[b]} title={t.bands[b]}
                    className={`nubo-insp-band${marked(b) ? ' is-marked' : ''}`}
                    style={{ background: `oklch(${BAND_SWATCH[b][0]} 0.15 ${BAND_SWATCH[b][1]})` }} onClick={() => setBand(b)} />
                ))}
              </div>
              {HSL_PARTS.map(([p, l]) => slider(band, p, t[l]))}
              <Button size="compact" onClick={() => E((adj) => ({ ...adj, ...Object.fromEntries(HSL_PARTS.map(([p]) => [`hsl${band}${p}`, 0])) }))}>{t.resetBand(t.bands[band])}</Button>
            </>
          ) : (
            <>
              <div role="radiogroup" className="nubo-insp-buttons">
                {HSL_PARTS.map(([p, l]) => <Button key={p} size="compact" aria-pressed={part === p} onClick={() => setPart(p)}>{t[l]}</Button>)}
              </div>
              {HSL_BAND_NAMES.map((b) => slider(b, part, t.bands[b]))}
              <Button size="compact" onClick={() => E((adj) => ({ ...adj, ...Object.fromEntries(HSL_BAND_NAMES.map((b) => [`hsl${b}${part}`, 0])) }))}>{t.resetAllBands(partLabel(part))}</Button>
            </>
          )}
        </div>
      )}
    </section>
  );
}

export function ColorTab() {
  const { t, photos } = usePhotos();
  if (photos.length === 0) return <p className="nubo-insp-empty">{t.selectPhotoColour}</p>;
  return (
    <div className="nubo-insp-tab" data-tab="color">
      <CopyRow count={t.adjusting(photos.length)} resetLabel={t.resetColour} resetKeys={COLOUR_KEYS} />
      <AppliedLook />
      <Group title={t.groups.light} rows={LIGHT} />
      <Group title={t.groups.colour} rows={COLOUR} />
      <HslMixer />
      <Group title={t.groups.detail} rows={DETAIL} />
      <Group title={t.groups.skin} rows={SKIN} />
    </div>
  );
}

/** The subject search beside the motion title: finds the cut-out of the selected photos. */
function MotionSubjectButton() {
  const { t, photos, subject, isDesktop, doc } = usePhotos();
  const assetOf = (n) => doc.assets?.find((a) => a.id === n.assetId);
  const found = photos.every((n) => Boolean(assetOf(n)?.subjectCutoutUrl));
  const busy = subject.busy(photos.map((n) => n.assetId));
  const label = busy ? t.findingSubject : found ? t.subjectFound : t.findSubject;
  return (
    <IconButton icon={UserRound} size="compact" className="nubo-motion-subject" label={label} tooltip={isDesktop ? label : t.subjectDesktopOnly}
      pressed={found} disabled={!isDesktop || busy} onClick={() => subject.find(photos)} />
  );
}

export function FilmTab() {
  const { t, photos, E, read, textures, doc, subject, isDesktop } = usePhotos();
  const [picked, setPicked] = useState(null);
  if (photos.length === 0) return <p className="nubo-insp-empty">{t.selectPhotoFilm}</p>;
  const adj = photos[0].adjustments ?? {};
  const firstOn = FILM_TILES.find((tile) => tileOn(tile, adj))?.id ?? 'grain';
  const selected = FILM_TILES.find((tile) => tile.id === (picked ?? firstOn));
  const resetTile = (tile) => E((a) => {
    const out = { ...a };
    for (const [k] of tile.keys) out[k] = defaultAdjustments[k];
    if (tile.texture) delete out[tile.texture];
    return out;
  });
  const tiles = (material) => FILM_TILES.filter((tile) => Boolean(tile.material) === material).map((tile) => (
    <button key={tile.id} type="button" className={`nubo-insp-tile${tileOn(tile, adj) ? ' is-on' : ''}${tile.id === selected.id ? ' is-selected' : ''}`}
      aria-pressed={tile.id === selected.id} data-tile={tile.id} onClick={() => setPicked(tile.id)} onDoubleClick={() => resetTile(tile)}>
      {t.tiles[tile.id]}
    </button>
  ));
  const amountKey = selected.keys[0]?.[0];
  const amountOn = amountKey ? (read(amountKey).value ?? 0) > 0 : true;
  const list = selected.texture ? textures(selected.id) : [];
  const currentTexture = mixedValue(photos, (n) => n.adjustments?.[selected.texture] ?? null);
  const assetOf = (n) => doc.assets?.find((a) => a.id === n.assetId);
  const thumb = assetOf(photos[0])?.thumbUrl || assetOf(photos[0])?.previewUrl || null;
  return (
    <div className="nubo-insp-tab" data-tab="film">
      <CopyRow count={t.adjusting(photos.length)} resetLabel={t.resetFilm} resetKeys={[...FILM_KEYS, ...ADJUSTMENT_TEXTURE_KEYS]} />
      <AppliedLook />
      <Section title={t.filmEffects}><div className="nubo-insp-tiles">{tiles(false)}</div></Section>
      <Section title={t.materials}><div className="nubo-insp-tiles">{tiles(true)}</div></Section>
      <Section title={t.tiles[selected.id]} trailing={selected.id === 'motion' ? <MotionSubjectButton /> : undefined}>
        {selected.keys.map(([key, min, max], i) => {
          const v = read(key);
          const label = i === 0 ? t.amount : t.filmKeys[key];
          const disabled = i > 0 && !amountOn;
          const keepSharp = key === 'motionBlurSubject';
          const tip = disabled ? t.raiseFirst(t.amount) : keepSharp ? t.keepSharpTips[weakestSubject(photos, assetOf)] : undefined;
          return (
            <LiveSlider key={key} id={`adj-${key}`} label={label} history="historyAdjustPhoto" value={v.value} mixed={v.mixed} min={min} max={max} def={defaultAdjustments[key]}
              unit={/Angle$/.test(key) ? '°' : undefined} disabled={disabled} tooltip={tip}
              onValue={(x) => {
                E((a) => ({ ...a, [key]: x }));
                // Raising "Keep subject sharp" from 0 looks for the subject of the photos still lacking a cut-out.
                if (keepSharp && x > 0 && !(v.value > 0) && isDesktop) {
                  const lacking = photos.filter((n) => !assetOf(n)?.subjectCutoutUrl);
                  if (lacking.length > 0 && !subject.busy(lacking.map((n) => n.assetId))) subject.find(lacking);
                }
              }} />
          );
        })}
        {selected.texture && (
          <div className="nubo-insp-textures" role="radiogroup" aria-label={t.tiles[selected.id]}>
            <Button size="compact" aria-pressed={!currentTexture.value && !currentTexture.mixed && !amountOn}
              onClick={() => E((a) => {
                const out = { ...a };
                delete out[selected.texture];
                if (amountKey) out[amountKey] = 0;
                return out;
              })}>{selected.id === 'border' ? t.noBorder : t.noTexture(t.tiles[selected.id].toLocaleLowerCase())}</Button>
            {selected.id !== 'border' && (
              <Button size="compact" aria-pressed={!currentTexture.value && amountOn} onClick={() => E((a) => {
                const out = { ...a };
                delete out[selected.texture];
                return out;
              })}>{t.automatic}</Button>
            )}
            {list.length === 0 && <p className="nubo-insp-note">{t.noTextures}</p>}
            {list.map((tex) => (
              <button key={tex.id} type="button" className="nubo-insp-texture" data-texture={tex.id} data-kind={selected.id} aria-pressed={currentTexture.value === tex.id}
                title={tex.name} onClick={() => E((a) => ({
                  ...a, [selected.texture]: tex.id, ...(amountKey && !(a[amountKey] > 0) ? { [amountKey]: 50 } : {}),
                }))}>
                <span className="nubo-insp-texture-view">
                  {thumb && <img className="nubo-insp-texture-photo" alt="" src={thumb} draggable={false} />}
                  {tex.preview && <img className="nubo-insp-texture-overlay" alt="" src={tex.preview} draggable={false} />}
                </span>
                <span className="nubo-insp-texture-name">{tex.name}</span>
              </button>
            ))}
          </div>
        )}
      </Section>
    </div>
  );
}
