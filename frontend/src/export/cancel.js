// A cancelled export: the error its run ends with, and the check made between
// one step and the next.

export class ExportCancelledError extends Error {
  constructor() {
    super('Export cancelled');
    this.name = 'AbortError';
    this.code = 'cancelled';
  }
}

/** Throws ExportCancelledError once `signal` is aborted. */
export function checkSignal(signal) {
  if (signal?.aborted) throw new ExportCancelledError();
}
