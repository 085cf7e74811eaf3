// The assistant's "find-font" tool page: pick an image with lettering, have
// the AI name the closest fonts, and apply an installed one to the selected
// text layers.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../ui/index.js';
import { isFontAvailable, subscribeFontVersion } from '../../../fonts/registry.js';
import { PickedImageError, checkPickedImage } from '../ornament/common-adapter.js';
import { FIND_FONT_IMAGE_LIMIT } from './font-answer.js';
import { identifyFont } from './run.js';
import { findFontTextsFor } from './texts.js';

function useFontVersion() {
  const [version, setVersion] = useState(0);
  useEffect(() => subscribeFontVersion(() => setVersion((v) => v + 1)), []);
  return version;
}

export function Page({ ctx }) {
  const t = findFontTextsFor(ctx.locale);
  const hosted = ctx.providerId === 'nubo';
  const input = useRef(null);
  const [picked, setPicked] = useState(null);
  const [answer, setAnswer] = useState(null);
  const running = ctx.run.state.phase === 'running';
  const Footer = ctx.Footer;
  useFontVersion();

  useEffect(() => () => { if (picked) URL.revokeObjectURL(picked.url); }, [picked]);

  const choose = (file) => {
    if (!file) return;
    try {
      checkPickedImage(file);
    } catch (error) {
      console.warn('The picked image was refused', error);
      ctx.run.notice('error', t.cannotOpen);
      return;
    }
    setPicked({ file, name: file.name, url: URL.createObjectURL(file) });
    setAnswer(null);
  };

  const identify = () => ctx.run.start(async (signal) => {
    let found;
    try {
      found = await identifyFont({ provider: ctx.provider, providerId: ctx.providerId, file: picked.file, signal });
    } catch (error) {
      if (!(error instanceof PickedImageError)) throw error;
      console.warn('The picked image could not be read', error);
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
      <input ref={input} type="file" accept="image/*" hidden aria-hidden="true" tabIndex={-1} data-testid="find-font-file"
        onChange={(e) => { choose(e.target.files?.[0]); e.target.value = ''; }} />
      <div className="ai-row">
        <Button onClick={() => input.current?.click()} disabled={running}>{t.choose}</Button>
        {picked && <span className="ai-picked">{t.chosen(picked.name)}</span>}
      </div>
      {picked && <img className="ai-picked-preview" src={picked.url} alt={t.chosen(picked.name)} />}
      {hosted && <p className="ai-note">{t.hostedOnly}</p>}
      <p className="ai-disclosure">{picked ? t.sends(ctx.providerName, picked.name, FIND_FONT_IMAGE_LIMIT) : t.nothingChosen}</p>
      {answer && (
        <div className="ai-font-answer">
          {answer.detectedText && <p>{t.textRead(answer.detectedText)}</p>}
          <ul className="ai-font-candidates">
            {answer.candidates.map((c) => {
              const installed = isFontAvailable(c.fontFamily);
              return (
                <li key={c.fontFamily} className="ai-font-candidate" data-font={c.fontFamily}>
                  <strong style={installed ? { fontFamily: `"${c.fontFamily}"` } : undefined}>{c.fontFamily}</strong>
                  <span> · {t.categories[c.category]} · {t.match(c.confidence)}</span>
                  {c.traits && <p>{c.traits}</p>}
                  {!installed && <p className="ai-note">{t.missing}</p>}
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
