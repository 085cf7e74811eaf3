// Background work shown in the status bar. A feature that runs work in the
// background (photo analysis, exports…) begins a task, reports its progress
// and ends it; a task that can be stopped passes `onStop`.
import { createStore } from 'zustand/vanilla';

const count = (v) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);

export function createTaskRegistry({ now = () => Date.now() } = {}) {
  const store = createStore(() => ({ tasks: [] }));
  const patch = (id, change) => {
    const tasks = store.getState().tasks;
    const at = tasks.findIndex((t) => t.id === id);
    if (at < 0) return false;
    const next = [...tasks];
    next[at] = { ...tasks[at], ...change };
    store.setState({ tasks: next });
    return true;
  };
  const registry = {
    store,
    subscribe: store.subscribe,
    getState: store.getState,
    /**
     * Begins (or restarts) the task `id`: {id, label, done, total, onStop,
     * stopLabel (the stop button's own words), timeLeftMs (the feature's own
     * reckoning of the time left, null for none; left out, the time left
     * comes from the rate of progress)}. Answers the function that ends it.
     */
    begin({ id, label, done = null, total = null, onStop = null, stopLabel = null, timeLeftMs }) {
      if (typeof id !== 'string' || id === '') throw new Error('A background task needs an id');
      const task = {
        id, label: String(label ?? ''), done: count(done), total: count(total), onStop: typeof onStop === 'function' ? onStop : null,
        // Where the rate of progress is measured from (the time left).
        startedAt: now(), startDone: count(done) ?? 0, at: now(),
        stopLabel: typeof stopLabel === 'string' && stopLabel !== '' ? stopLabel : null,
        ...(timeLeftMs !== undefined ? { timeLeftMs: count(timeLeftMs) } : {}),
      };
      const tasks = store.getState().tasks.filter((t) => t.id !== id);
      store.setState({ tasks: [...tasks, task] });
      return () => registry.end(id);
    },
    /** Reports progress {done, total, label, timeLeftMs}; ignored once the task ended. */
    report(id, { done, total, label, timeLeftMs } = {}) {
      const change = {};
      if (done !== undefined) { change.done = count(done); change.at = now(); }
      if (total !== undefined) change.total = count(total);
      if (label !== undefined) change.label = String(label);
      if (timeLeftMs !== undefined) change.timeLeftMs = count(timeLeftMs);
      return patch(id, change);
    },
    end(id) {
      const tasks = store.getState().tasks;
      if (tasks.some((t) => t.id === id)) store.setState({ tasks: tasks.filter((t) => t.id !== id) });
    },
  };
  return registry;
}

/** The share of a task that is done (0…1), or null when its size is not known. */
export function taskProgress(task) {
  if (task.total === null || task.total <= 0 || task.done === null) return null;
  return Math.min(1, task.done / task.total);
}

const MIN_MEASURED_MS = 2000;
const MIN_MEASURED_STEPS = 2;

/**
 * The time a task still needs, in milliseconds: the feature's own reckoning
 * when it gives one, else the time at the rate it made progress since it
 * began, or null while too little is known (under 2 s or 2 steps done since
 * it began, or no size). A total that grew meanwhile counts: the rate is of
 * the steps done, the rest is what is left of the current total.
 */
export function taskTimeLeftMs(task) {
  if (task.timeLeftMs !== undefined) return task.timeLeftMs;
  if (task.total === null || task.done === null || typeof task.startedAt !== 'number' || typeof task.at !== 'number') return null;
  const steps = task.done - (task.startDone ?? 0);
  const elapsed = task.at - task.startedAt;
  if (steps < MIN_MEASURED_STEPS || elapsed < MIN_MEASURED_MS) return null;
  return Math.max(0, task.total - task.done) * (elapsed / steps);
}

export const taskRegistry = createTaskRegistry();

/** How long an action may run before the window shows that it is working (ms). */
export const WORKING_AFTER_MS = 500;

/**
 * Runs `work` (answers a promise or a value). When it has not finished
 * within `afterMs`, the task {id, label} shows in the status bar until it
 * does, so that an action that takes a moment never looks like nothing
 * happened. Answers what `work` answers.
 */
export async function whileWorking(registry, { id, label }, work, { afterMs = WORKING_AFTER_MS, timers = globalThis } = {}) {
  let end = null;
  const timer = timers.setTimeout(() => { end = registry.begin({ id, label }); }, afterMs);
  try {
    return await work();
  } finally {
    timers.clearTimeout(timer);
    end?.();
  }
}
