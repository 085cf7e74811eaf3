// The layer clipboard: one per window, in memory. It keeps deep copies of the
// copied layers and, per spread, how many pastes were made there, so that
// each paste lands 10 units further right and down than the one before.

import { copyLayers } from '../document/commands/common.js';

export const PASTE_STEP = 10;

export class LayerClipboard {
  constructor() {
    this.layers = [];
    this.pastes = new Map();
  }

  get isEmpty() {
    return this.layers.length === 0;
  }

  get count() {
    return this.layers.length;
  }

  /** Keeps deep copies of the layers; the paste counts start again. */
  copy(layers) {
    this.layers = layers.map((n) => structuredClone(n));
    this.pastes = new Map();
  }

  /**
   * Fresh copies (new ids, groups renewed among them) for a paste on a spread,
   * offset by 10 units times the earlier pastes there; counts this paste.
   * Answers {layers, offset}.
   */
  take(spreadId) {
    const earlier = this.pastes.get(spreadId) ?? 0;
    const offset = PASTE_STEP * earlier;
    const layers = copyLayers(this.layers).map((n) => ({
      ...n,
      transform: { ...n.transform, x: n.transform.x + offset, y: n.transform.y + offset },
    }));
    this.pastes.set(spreadId, earlier + 1);
    return { layers, offset };
  }

  /** A paste that failed gives its count back. */
  giveBack(spreadId) {
    const n = this.pastes.get(spreadId) ?? 0;
    if (n <= 1) this.pastes.delete(spreadId);
    else this.pastes.set(spreadId, n - 1);
  }

  clear() {
    this.layers = [];
    this.pastes = new Map();
  }
}

/** The window's layer clipboard. */
export const layerClipboard = new LayerClipboard();
