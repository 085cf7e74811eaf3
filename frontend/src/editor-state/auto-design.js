// What auto design is doing, for every screen that speaks of it: the wait
// for photo analysis (with the analysis queue's own counts, the ones the
// status bar shows), planning, the requests other screens send, and quick
// design of a new album from the moment its photos start importing until
// its design is committed. The layouts feature writes it; the canvas and the
// panels read it, so that all of them tell the same story.
import { createStore } from 'zustand/vanilla';

/**
 * waiting, done, total: the wait for photo analysis; planning; request and
 * requestSerial: the latest request from another screen; quick: null or
 * {documentId, phase "import" | "analysis" | "planning"}.
 */
export const autoDesignStore = createStore(() => ({
  waiting: false, done: 0, total: 0, planning: false, request: null, requestSerial: 0, quick: null,
}));

/** The phase of quick design for the document `documentId`, or null when none is under way for it. */
export function quickDesignPhase(state, documentId) {
  return state.quick && documentId && state.quick.documentId === documentId ? state.quick.phase : null;
}

/**
 * What auto design is busy with for the document: "import" (quick design
 * waits for the photos), "analysis" (a wait for photo analysis), "planning",
 * or null when it is not at work.
 */
export function autoDesignActivity(state, documentId) {
  const quick = quickDesignPhase(state, documentId);
  if (quick === 'import') return 'import';
  if (state.waiting || quick === 'analysis') return 'analysis';
  if (state.planning || quick === 'planning') return 'planning';
  return null;
}

/** Marks quick design of `documentId` as under way in `phase`; null ends it. */
export function setQuickDesign(documentId, phase) {
  autoDesignStore.setState({ quick: documentId && phase ? { documentId, phase } : null });
}

// Laying a quick design out after its photos are analysed takes about this
// long a photo (planning, templates for up to 50 spreads); it is added to the
// time left of the photo work quick design waits for.
export const QUICK_PLAN_MS_PER_PHOTO = 15;

/**
 * When quick design waits for photos to be imported or analysed: the time
 * its own planning will then take for `photos` photos, {planMs}; else null.
 */
export function quickDesignWaiting(photos, state = autoDesignStore.getState()) {
  const phase = state.quick?.phase;
  if (phase !== 'import' && phase !== 'analysis') return null;
  return { planMs: Math.round(QUICK_PLAN_MS_PER_PHOTO * Math.max(0, photos || 0)) };
}

/** Ends quick design of `documentId` (and only of that document). */
export function endQuickDesign(documentId) {
  const { quick } = autoDesignStore.getState();
  if (quick && quick.documentId === documentId) autoDesignStore.setState({ quick: null });
}
