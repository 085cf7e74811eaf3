// The assistant's "face-reframe" tool page: shift the photos of the spread
// inside their frames so faces are not cut, analysing photos that have no
// face analysis yet, as one step.
import { useRef } from 'react';
import { Button, Tooltip } from '../../../ui/index.js';
import { reframeTargets } from './reframe.js';
import { runReframe } from './run.js';
import { reframeTextsFor } from './texts.js';
import '../common/tools.css';

export function Page({ ctx }) {
  const t = reframeTextsFor(ctx.locale);
  const now = useRef(ctx);
  now.current = ctx;
  const running = ctx.run.state.phase === 'running';
  const Footer = ctx.Footer;
  const spread = ctx.document?.spreads?.find((s) => s.id === ctx.spreadId) ?? null;
  const { targets } = reframeTargets(spread);
  return (
    <div className="ai-tool ai-face-reframe">
      {targets.length === 0 && <p className="ai-tool-note">{t.noFrames}</p>}
      <Footer>
        <Tooltip text={t.tooltip}>
          <Button variant="primary" disabled={running || targets.length === 0}
            onClick={() => ctx.run.start((signal) => runReframe(ctx, t, { signal, latest: () => now.current.document }))}>{t.run}</Button>
        </Tooltip>
      </Footer>
    </div>
  );
}
