// The assistant's "color-match" tool page: bring the selected photos'
// colours close to a reference photo, as editable look settings in one step.
import { useState } from 'react';
import { Button, Select } from '../../../ui/index.js';
import { matchTargets, referencePhotos } from './match.js';
import { runColorMatch } from './run.js';
import { colorMatchTextsFor } from './texts.js';
import '../common/tools.css';

export function Page({ ctx }) {
  const t = colorMatchTextsFor(ctx.locale);
  const references = referencePhotos(ctx.document);
  const [referenceId, setReferenceId] = useState(null);
  const reference = references.find((r) => r.id === referenceId) ?? references[0] ?? null;
  const spread = ctx.document?.spreads?.find((s) => s.id === ctx.spreadId) ?? null;
  const targets = matchTargets(ctx.document, spread, ctx.selectedIds ?? []);
  const running = ctx.run.state.phase === 'running';
  const Footer = ctx.Footer;
  return (
    <div className="ai-tool ai-color-match">
      {reference ? (
        <label className="ai-tool-field">
          <span className="ai-tool-label">{t.reference}</span>
          <Select label={t.reference} value={reference.id} onChange={setReferenceId}
            options={references.map((r) => ({ value: r.id, label: r.name || r.id }))} />
        </label>
      ) : <p className="ai-tool-note">{t.noReference}</p>}
      <p className="ai-tool-note" data-targets={targets.length}>{targets.length > 0 ? t.targets(targets.length) : t.selectPhotos}</p>
      <Footer>
        <Button variant="primary" disabled={running || !reference || targets.length === 0}
          onClick={() => ctx.run.start((signal) => runColorMatch(ctx, reference, t, { signal }))}>{t.run}</Button>
      </Footer>
    </div>
  );
}
