// The preview of the new-project form: the inner spread with bleed, trim, the
// safe zone of each page and the fold, or the frame of a post or slideshow.
import { fillText } from '../i18n/fill.js';

const fmt = (n) => (Number.isInteger(n) ? String(n) : String(Math.round(n * 10) / 10));

function SpreadDrawing({ p }) {
  const { width: W, height: H } = p.trimMm;
  const b = p.bleedMm;
  const s = p.safeMm;
  const half = W / 2;
  const stroke = Math.max(W, H) / 300;
  const safeW = Math.max(0, half - 2 * s);
  const safeH = Math.max(0, H - 2 * s);
  return (
    <svg className="np-preview-svg" viewBox={`${-b - stroke} ${-b - stroke} ${W + 2 * b + 2 * stroke} ${H + 2 * b + 2 * stroke}`}
      preserveAspectRatio="xMidYMid meet" role="img" aria-hidden="true" data-testid="np-preview-spread">
      <rect className="np-bleed" x={-b} y={-b} width={W + 2 * b} height={H + 2 * b} />
      <rect className="np-trim" x={0} y={0} width={W} height={H} strokeWidth={stroke} />
      {s > 0 && [0, half].map((x0) => (
        <rect key={x0} className="np-safe" x={x0 + s} y={s} width={safeW} height={safeH} strokeWidth={stroke} strokeDasharray={`${stroke * 4} ${stroke * 3}`} />
      ))}
      <line className="np-fold" x1={half} y1={-b} x2={half} y2={H + b} strokeWidth={stroke} strokeDasharray={`${stroke * 6} ${stroke * 4}`} />
    </svg>
  );
}

function FrameDrawing({ p }) {
  const stroke = Math.max(p.width, p.height) / 300;
  return (
    <svg className="np-preview-svg" viewBox={`${-stroke} ${-stroke} ${p.width + 2 * stroke} ${p.height + 2 * stroke}`}
      preserveAspectRatio="xMidYMid meet" role="img" aria-hidden="true" data-testid="np-preview-frame">
      <rect className="np-trim" x={0} y={0} width={p.width} height={p.height} strokeWidth={stroke} />
    </svg>
  );
}

export function NewProjectPreview({ preview, t }) {
  if (!preview) return <div className="np-preview is-empty" data-testid="np-preview" aria-hidden="true" />;
  if (preview.kind === 'frame') {
    return (
      <figure className="np-preview" data-testid="np-preview">
        <div className="np-preview-stage"><FrameDrawing p={preview} /></div>
        <figcaption className="np-preview-caption">{fillText(t.previewPixels, { label: preview.label })}</figcaption>
      </figure>
    );
  }
  return (
    <figure className="np-preview" data-testid="np-preview">
      <div className="np-preview-title">{t.previewTitle}</div>
      <div className="np-preview-stage"><SpreadDrawing p={preview} /></div>
      <ul className="np-legend">
        <li><span className="np-swatch is-trim" />{t.legendTrim}</li>
        <li><span className="np-swatch is-bleed" />{fillText(t.legendBleed, { n: fmt(preview.bleedMm) })}</li>
        <li><span className="np-swatch is-safe" />{fillText(t.legendSafe, { n: fmt(preview.safeMm) })}</li>
        <li><span className="np-swatch is-fold" />{t.legendFold}</li>
      </ul>
      <figcaption className="np-preview-caption">
        <span data-testid="np-preview-size">{fillText(t.previewSpread, { width: preview.spreadWidthCm, height: preview.spreadHeightCm, page: preview.pageCm })}</span>
        <span data-testid="np-preview-pixels">{fillText(t.previewExport, { width: preview.exportPx.width, height: preview.exportPx.height, dpi: preview.dpi })}</span>
      </figcaption>
    </figure>
  );
}
