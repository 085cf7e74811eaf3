// The canvas's view state: one per window, never saved. Rulers, guides and
// print marks shown, crop and in-place text editing, the gesture in progress
// and what it draws (snap lines, marquee, drop target, rotated group frame),
// the focused and dragged user guide, Space held, and the two dialogs the
// canvas opens for template text.

import { createStore } from 'zustand/vanilla';

export const CROP_GUIDES = Object.freeze(['thirds', 'golden', 'diagonals', 'none']);
export const CANVAS_GESTURES = Object.freeze(['pan', 'marquee', 'move', 'resize', 'rotate', 'swap', 'crop', 'guide']);

/** The 17 fields with their defaults. */
export function initialCanvasView() {
  return {
    showRulers: true,
    showGuides: true,
    showPrintMarks: true,
    cropNodeId: null,
    cropGuide: 'thirds',
    lockAspect: false,
    editingTextId: null,
    gesture: null,
    snapGuides: [],
    marquee: null,
    dropTargetId: null,
    groupFrame: null,
    selectedGuide: null,
    guideDraft: null,
    spaceHeld: false,
    liveTextSwitch: null,
    pngTextConvert: null,
  };
}

const FIELDS = new Set(Object.keys(initialCanvasView()));

/** The next composition guide in crop mode: thirds → golden → diagonals → none → thirds. */
export function nextCropGuide(guide) {
  const at = CROP_GUIDES.indexOf(guide);
  return CROP_GUIDES[(at + 1) % CROP_GUIDES.length];
}

/**
 * A view-state store: the fields above plus `toggle` (a boolean field's name)
 * and `set` (a partial state of known fields; others are a programming error).
 */
export function createCanvasViewState() {
  return createStore((setState, getState) => ({
    ...initialCanvasView(),
    toggle(field) {
      if (!FIELDS.has(field) || typeof getState()[field] !== 'boolean') throw new Error(`Cannot toggle canvas view field ${field}`);
      setState({ [field]: !getState()[field] });
    },
    set(partial) {
      for (const key of Object.keys(partial ?? {})) {
        if (!FIELDS.has(key)) throw new Error(`Unknown canvas view field ${key}`);
      }
      setState(partial);
    },
    /** Back to the defaults (a new window or test). */
    reset() {
      setState(initialCanvasView());
    },
  }));
}

/** The window's canvas view state. */
export const canvasViewState = createCanvasViewState();
