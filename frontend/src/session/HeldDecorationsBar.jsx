// The bar over the editor while decorations of the open album are held (the
// album was opened without them, or the drawing journal holds drawings that
// were being drawn when the window stopped): what that means, and the
// button that draws them again, one drawing at a time.
import { useMemo, useState, useSyncExternalStore } from 'react';
import { decorationsHeld, elementSvgVersion, subscribeElementSvgs } from '../render/element-svg.js';
import { documentStore as appDocumentStore } from '../document/store.js';
import { formatText } from '../i18n/fill.js';
import { Button } from '../ui/index.js';
import { drawDecorationsAgain, stoppedDecorationCount } from './held-decorations.js';
import { textsOf } from './texts.js';
import './held-decorations.css';

/** Whether the decorations are held, for a screen. */
export const useDecorationsHeld = () => useSyncExternalStore(subscribeElementSvgs, decorationsHeld, decorationsHeld);

/** The bar over the editor while decorations are held. */
export function HeldDecorationsBar({ locale, documentStore = appDocumentStore }) {
  const held = useDecorationsHeld();
  const version = useSyncExternalStore(subscribeElementSvgs, elementSvgVersion, elementSvgVersion);
  const document = useSyncExternalStore(documentStore.subscribe, () => documentStore.getState().document);
  const stopped = useMemo(() => (document ? stoppedDecorationCount(document) : 0), [document, version]); // eslint-disable-line react-hooks/exhaustive-deps
  const [drawing, setDrawing] = useState(null);
  const sessionId = documentStore.getState().sessionId;
  if (drawing !== null && drawing !== sessionId) setDrawing(null);
  if (!held && stopped === 0 && drawing === null) return null;
  const t = textsOf(locale);
  const drawAgain = () => {
    const id = documentStore.getState().sessionId;
    setDrawing(id);
    drawDecorationsAgain(documentStore.getState().document, { still: () => documentStore.getState().sessionId === id })
      .catch((error) => console.warn('The decorations could not all be drawn again', error))
      .finally(() => setDrawing((now) => (now === id ? null : now)));
  };
  const text = drawing !== null ? t.heldDrawingOneByOne : held ? t.heldDecorations : formatText(t.heldStopped, { count: stopped });
  return (
    <div className="nubo-held-bar" role="status">
      <span>{text}</span>
      {drawing === null && <Button size="compact" variant="primary" onClick={drawAgain}>{t.heldDrawAgain}</Button>}
    </div>
  );
}
