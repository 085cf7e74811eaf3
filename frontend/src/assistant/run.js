// The run of each assistant page: idle, running, error or notice. Starting a
// run cancels the page's previous one; cancelling ends it at once as
// "cancelled", whatever its work answers later.
import { createStore } from 'zustand/vanilla';
import { AiError, foldAiError } from '../invoke-core/ai/errors.js';
import { reportQueueTo } from './providers.js';

const IDLE = Object.freeze({ phase: 'idle' });

/** The runs of one dialog, by page id. `providerOf(page)` names the provider errors are folded for. */
export function createRunStore({ providerOf = () => null, log = console } = {}) {
  const controllers = new Map(); // page → AbortController of its current run
  const store = createStore(() => ({ runs: {} }));
  const set = (page, state) => store.setState((s) => ({ runs: { ...s.runs, [page]: state } }));
  const current = (page) => store.getState().runs[page] ?? IDLE;

  function cancel(page) {
    const controller = controllers.get(page);
    if (!controller) return;
    controllers.delete(page);
    controller.abort();
    set(page, { phase: 'error', error: new AiError('cancelled', 'Cancelled', { provider: providerOf(page) }) });
  }

  async function start(page, work, { device = false } = {}) {
    cancel(page);
    const controller = new AbortController();
    controllers.set(page, controller);
    const mine = () => controllers.get(page) === controller;
    set(page, { phase: 'running', device, queue: null });
    reportQueueTo(controller.signal, (position) => {
      if (mine() && current(page).phase === 'running') set(page, { ...current(page), queue: position });
    });
    try {
      const answer = await work(controller.signal);
      if (!mine()) return;
      controllers.delete(page);
      if (answer && typeof answer.text === 'string') set(page, { phase: 'notice', kind: answer.kind ?? 'success', text: answer.text });
      else set(page, IDLE);
    } catch (error) {
      if (!mine()) return;
      controllers.delete(page);
      const folded = foldAiError(error, providerOf(page));
      if (folded.kind === 'unexpected' || folded.kind === 'native') log.error?.('The assistant run failed', error);
      set(page, { phase: 'error', error: folded });
    }
  }

  return {
    store,
    state: current,
    start,
    cancel,
    notice: (page, kind, text) => set(page, { phase: 'notice', kind, text }),
    fail: (page, error) => set(page, { phase: 'error', error: foldAiError(error, providerOf(page)) }),
    reset: (page) => set(page, IDLE),
    /** Aborts every run (the dialog closes). */
    abortAll() {
      for (const controller of controllers.values()) controller.abort();
      controllers.clear();
      store.setState({ runs: {} });
    },
  };
}
