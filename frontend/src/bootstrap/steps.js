// The start sequence as a registry of start steps that the areas fill.
//
// Phases, in order:
//   "before-mount"  before the root is mounted (layout metrics, appearance)
//   "mounted"       once the application root is mounted (menu commands,
//                   handlers, watchers, scans, the delayed update check)
//   "session"       when the project session mounts (quit and opened files,
//                   its menu handlers, pending files, Open Recent)
// A step may answer a cleanup function (or a promise of one). Steps marked
// `once` run only the first time their phase runs in this page, so the
// development double-mount of the root never starts them twice (their
// cleanups are not kept: they live as long as the page). A failing
// step is logged and the start goes on.

export const START_PHASES = Object.freeze(['before-mount', 'mounted', 'session']);

const steps = [];
const ranOnce = new Set();

/**
 * Registers a step {id, phase, order (default 100), once, desktopOnly, run(ctx)}.
 * Answers the function that removes it. A second step with the same id
 * replaces the first.
 */
export function registerStartStep(step) {
  if (!START_PHASES.includes(step.phase)) throw new Error(`Unknown start phase ${step.phase}`);
  if (typeof step.run !== 'function') throw new Error(`Start step ${step.id} has no run function`);
  const existing = steps.findIndex((s) => s.id === step.id);
  const entry = { order: 100, once: false, desktopOnly: false, ...step };
  if (existing >= 0) steps.splice(existing, 1, entry);
  else steps.push(entry);
  return () => {
    const at = steps.indexOf(entry);
    if (at >= 0) steps.splice(at, 1);
  };
}

/** The steps of a phase in the order they run (by `order`, then registration). */
export function startSteps(phase) {
  return steps
    .map((s, i) => [s, i])
    .filter(([s]) => s.phase === phase)
    .sort((a, b) => a[0].order - b[0].order || a[1] - b[1])
    .map(([s]) => s);
}

/**
 * Runs the steps of a phase, one after another. Answers a handle whose
 * `done` promise settles when every step ran and whose `dispose()` runs the
 * cleanups in reverse order (also those that arrive after disposal).
 */
export function runStartSteps(phase, ctx = {}, { log = console, isDesktop = () => false } = {}) {
  const cleanups = [];
  let disposed = false;
  const keep = (cleanup, id, once) => {
    // A step that runs once per page lives as long as the page.
    if (typeof cleanup !== 'function' || once) return;
    if (disposed) {
      try {
        cleanup();
      } catch (error) {
        log.error?.(`Start step ${id} could not stop`, error);
      }
    } else {
      cleanups.push([id, cleanup]);
    }
  };
  const done = (async () => {
    for (const step of startSteps(phase)) {
      if (disposed) break;
      if (step.desktopOnly && !isDesktop()) continue;
      if (step.once) {
        if (ranOnce.has(step.id)) continue;
        ranOnce.add(step.id);
      }
      try {
        keep(await step.run(ctx), step.id, step.once);
      } catch (error) {
        log.error?.(`Start step ${step.id} failed`, error);
      }
    }
  })();
  return {
    done,
    dispose() {
      if (disposed) return;
      disposed = true;
      for (const [id, cleanup] of cleanups.reverse()) {
        try {
          cleanup();
        } catch (error) {
          log.error?.(`Start step ${id} could not stop`, error);
        }
      }
      cleanups.length = 0;
    },
  };
}

/** Forgets every step and every once-mark (tests). */
export function resetStartSteps() {
  steps.length = 0;
  ranOnce.clear();
}
