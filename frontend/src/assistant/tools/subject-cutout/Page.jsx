// The assistant's "subject-cutout" tool page: cut the subject out of a photo
// on the spread so text can sit behind it, as one step.
import { useState } from 'react';
import { Button, Select, TextField } from '../../../ui/index.js';
import { HEADLINE_MAX, cutoutFrames, defaultCutoutFrame } from './cutout.js';
import { runCutout } from './run.js';
import { cutoutTextsFor } from './texts.js';
import '../common/tools.css';

export function Page({ ctx }) {
  const t = cutoutTextsFor(ctx.locale);
  const spread = ctx.document?.spreads?.find((s) => s.id === ctx.spreadId) ?? null;
  const frames = cutoutFrames(spread);
  const [chosenId, setChosenId] = useState(null);
  const [headline, setHeadline] = useState('');
  const frame = frames.find((f) => f.id === chosenId) ?? defaultCutoutFrame(frames, ctx.selectedIds ?? []);
  const running = ctx.run.state.phase === 'running';
  const Footer = ctx.Footer;
  const names = new Map((ctx.document?.assets ?? []).map((a) => [a.id, a.name]));

  const run = () => ctx.run.start(async () => {
    // The frame is looked up again: the album may have changed while the page was open.
    const current = cutoutFrames(ctx.document?.spreads?.find((s) => s.id === ctx.spreadId)).find((f) => f.id === frame.id);
    if (!current) return { kind: 'warning', text: t.noFrame };
    return runCutout(ctx, current, headline, t);
  });

  return (
    <div className="ai-tool ai-subject-cutout">
      {frames.length === 0 ? <p className="ai-tool-note">{t.noFrame}</p> : (
        <>
          <label className="ai-tool-field">
            <span className="ai-tool-label">{t.photo}</span>
            <Select label={t.photo} value={frame.id} onChange={setChosenId}
              options={frames.map((f) => ({ value: f.id, label: names.get(f.assetId) || f.name || f.id }))} />
          </label>
          <label className="ai-tool-field">
            <span className="ai-tool-label">{t.headline}</span>
            <TextField value={headline} maxLength={HEADLINE_MAX} placeholder={t.placeholder} aria-label={t.headline}
              onChange={(e) => setHeadline(e.target.value)} />
          </label>
        </>
      )}
      <Footer>
        <Button variant="primary" onClick={run} disabled={running || !frame}>{t.run}</Button>
      </Footer>
    </div>
  );
}
