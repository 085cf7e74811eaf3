// The assistant's "ornament" tool page: describe an ornament, have the AI
// draw it as SVG (sanitised) or PNG (cleaned up), review it and insert it on
// the spread as one step.
import { useEffect, useState } from 'react';
import { Button, Select, TextField } from '../../../ui/index.js';
import { DEFAULT_STYLE, DEFAULT_TINT, DESCRIPTION_MAX, ORNAMENT_STYLES, ORNAMENT_TINTS } from './ornament.js';
import { drawOrnament, insertOrnament } from './run.js';
import { ornamentTextsFor } from './texts.js';
import { ACTION_PRICES, CostLine } from '../../credits/index.js';
import { pricedLabel } from '../common/index.js';
import '../common/tools.css';

// The preview sits on a checkerboard, as transparency is shown elsewhere: dark and light ornaments both show.
export function Page({ ctx }) {
  const t = ornamentTextsFor(ctx.locale);
  const hosted = ctx.providerId === 'nubo';
  const [description, setDescription] = useState('');
  const [style, setStyle] = useState(DEFAULT_STYLE);
  const [tint, setTint] = useState(DEFAULT_TINT);
  const [format, setFormat] = useState('svg');
  const [result, setResult] = useState(null);
  const running = ctx.run.state.phase === 'running';
  const Footer = ctx.Footer;
  const shownFormat = hosted ? 'svg' : format;

  useEffect(() => setResult(null), [ctx.providerId]);

  const draw = () => {
    if (description.trim() === '') {
      ctx.run.notice('warning', t.describeFirst);
      return;
    }
    ctx.run.start(async (signal) => {
      const drawn = await drawOrnament(ctx, { description, style, tint, format: shownFormat, signal });
      setResult(drawn);
      return { kind: 'success', text: t.drawn };
    });
  };

  const insert = () => {
    ctx.run.start(async () => {
      const changed = await insertOrnament(ctx, result);
      if (changed === null) return { kind: 'warning', text: t.noSpread };
      if (!changed) return { kind: 'error', text: t.notRecorded };
      return { kind: 'success', text: t.inserted };
    });
  };

  return (
    <div className="ai-tool ai-ornament">
      <label className="ai-tool-field">
        <span className="ai-tool-label">{t.describe}</span>
        <TextField value={description} maxLength={DESCRIPTION_MAX} placeholder={t.placeholder} aria-label={t.describe}
          onChange={(e) => setDescription(e.target.value)} />
      </label>
      <label className="ai-tool-field">
        <span className="ai-tool-label">{t.style}</span>
        <Select label={t.style} value={style} onChange={setStyle} options={ORNAMENT_STYLES.map((s) => ({ value: s, label: t.styles[s] }))} />
      </label>
      <label className="ai-tool-field">
        <span className="ai-tool-label">{t.colour}</span>
        <Select label={t.colour} value={tint} onChange={setTint} options={Object.keys(ORNAMENT_TINTS).map((k) => ({ value: k, label: t.tints[k] }))} />
      </label>
      <label className="ai-tool-field">
        <span className="ai-tool-label">{t.format}</span>
        <Select label={t.format} value={shownFormat} onChange={setFormat} disabled={hosted}
          options={['svg', 'png'].map((f) => ({ value: f, label: t.formats[f] }))} />
      </label>
      {hosted && <p className="ai-tool-note">{t.hostedSvg}</p>}
      {hosted && <CostLine priceTenths={ACTION_PRICES.svg_decor} />}
      <p className="ai-tool-note ai-disclosure">{t.sends(ctx.providerName)}</p>
      {result && (
        <figure className="ai-tool-card ai-result-card" data-ornament-format={result.format}>
          <img className="ai-ornament-preview" style={{ maxWidth: '100%', maxHeight: 220, objectFit: 'contain', background: 'repeating-conic-gradient(#bdb6ab 0% 25%, #f7f3ec 0% 50%) 50% / 16px 16px', borderRadius: 4, padding: 8 }} alt={t.preview}
            src={result.format === 'svg' ? `data:image/svg+xml;charset=utf-8,${encodeURIComponent(result.svg)}` : result.dataUrl} />
          <figcaption>{result.description} · {t.formats[result.format]}</figcaption>
        </figure>
      )}
      <Footer>
        {result && <Button onClick={insert} disabled={running}>{t.insert}</Button>}
        <Button variant="primary" onClick={draw} disabled={running}>
          {pricedLabel(t.draw, ctx, 'svg_decor')}
        </Button>
      </Footer>
    </div>
  );
}
