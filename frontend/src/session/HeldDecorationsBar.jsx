// The bar over the editor while the album's decorations are held: what that
// means, and the button that draws them again.
import { useSyncExternalStore } from 'react';
import { decorationsHeld, holdDecorations, subscribeElementSvgs } from '../render/element-svg.js';
import { Button } from '../ui/index.js';
import { textsOf } from './texts.js';
import './held-decorations.css';

/** Whether the decorations are held, for a screen. */
export const useDecorationsHeld = () => useSyncExternalStore(subscribeElementSvgs, decorationsHeld, decorationsHeld);

/** The bar over the editor while the decorations are held. */
export function HeldDecorationsBar({ locale }) {
  const held = useDecorationsHeld();
  if (!held) return null;
  const t = textsOf(locale);
  return (
    <div className="nubo-held-bar" role="status">
      <span>{t.heldDecorations}</span>
      <Button size="compact" variant="primary" onClick={() => holdDecorations(false)}>{t.heldDrawAgain}</Button>
    </div>
  );
}
