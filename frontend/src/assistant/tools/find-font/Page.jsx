// The assistant's "find-font" tool page: pick an image with lettering, have
// the AI name the closest fonts, and apply an installed one to the selected
// text layers.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../ui/index.js';
import { isFontAvailable, subscribeFontVersion } from '../../../fonts/registry.js';
import { PickedImageError, SEND_LIMITS, chooseImages, releasePicked } from '../common/index.js';
import { identifyFont } from './run.js';
import { findFontTextsFor } from './texts.js';
import '../common/tools.css';

function useFontVersion() {
  const [version, setVersion] = useState(0);
  useEffect(() => subscribeFontVersion(() => setVersion((v) => v + 1)), []);
  return version;
}

export function Page({ ctx }) {
  const t = findFontTextsFor(ctx.locale);
  const hosted = ctx.providerId === 'nubo';
  const [picked, setPicked] = useState(null);
  const [answer, setAnswer] = useState(null);
  const running = ctx.run.state.phase === 'running';
  const Footer = ctx.Footer;
  const held = useRef(null);
  const run = useRef(ctx.run);
  run.current = ctx.run;
  useFontVersion();

  // The picked image is released when replaced and when the tool closes
  // (another tool shown, or the dialog closed). The answer about it goes with
  // it: the status line no longer counts fonts that are not shown, and a run
  // still asking about the image is stopped.
  useEffect(() => () => {
    releasePicked(held.current);
    held.current = null;
    if (run.current.state.phase === 'running') run.current.cancel();
    run.current.reset?.();
  }, []);

  const choose = async () => {
    let entry;
    let image;
    try {
      [entry] = await chooseImages({ title: t.choose });
      if (!entry) return;
      image = await entry.open();
    } catch (error) {
      if (!(error instanceof PickedImageError)) console.warn('The image chooser failed', error);
      ctx.run.notice('error', t.cannotOpen);
      return;
    }
    releasePicked(held.current);
    held.current = image;
    setPicked(image);
    setAnswer(null);
    ctx.run.reset?.();
  };

  const identify = () => ctx.run.start(async (signal) => {
    let found;
    try {
      found = await identifyFont(ctx, picked.url, { signal });
    } catch (error) {
      if (!(error instanceof PickedImageError)) throw error;
      return { kind: 'error', text: t.cannotOpen };
    }
    setAnswer(found);
    return { kind: 'success', text: t.found(found.candidates.length) };
  });

  const apply = async (c) => {
    const changed = await ctx.onApplyFont(c.fontFamily, c.letterSpacing, c.lineHeight);
    if (changed) ctx.run.notice('success', t.applied(c.fontFamily));
    else ctx.run.notice('warning', t.selectText);
  };

  return (
    <div className="ai-tool ai-find-font">
      <div className="ai-tool-row">
        <Button onClick={choose} disabled={running}>{t.choose}</Button>
        {picked && <span className="ai-picked">{t.chosen(picked.name)}</span>}
      </div>
      {picked && <img className="ai-picked-preview" style={{ maxWidth: '100%', maxHeight: 160, objectFit: 'contain' }} src={picked.url} alt={t.chosen(picked.name)} />}
      {hosted && <p className="ai-tool-note">{t.hostedOnly}</p>}
      <p className="ai-tool-note ai-disclosure">{picked ? t.sends(ctx.providerName, picked.name, SEND_LIMITS['find-font']) : t.nothingChosen}</p>
      {answer && (
        <div className="ai-font-answer">
          {answer.detectedText && <p>{t.textRead(answer.detectedText)}</p>}
          <ul className="ai-tool-cards ai-font-candidates" style={{ listStyle: 'none', padding: 0, margin: 0 }}>
            {answer.candidates.map((c) => {
              const installed = isFontAvailable(c.fontFamily);
              return (
                <li key={c.fontFamily} className="ai-tool-card ai-font-candidate" data-font={c.fontFamily}>
                  <strong style={installed ? { fontFamily: `"${c.fontFamily}"` } : undefined}>{c.fontFamily}</strong>
                  <span> · {t.categories[c.category]} · {t.match(c.confidence)}</span>
                  {c.traits && <p>{c.traits}</p>}
                  {!installed && <p className="ai-tool-note">{t.missing}</p>}
                  <Button size="compact" disabled={!installed} onClick={() => apply(c)}>{t.apply}</Button>
                </li>
              );
            })}
          </ul>
        </div>
      )}
      <Footer>
        <Button variant="primary" onClick={identify} disabled={running || hosted || !picked}>{t.identify}</Button>
      </Footer>
    </div>
  );
}
