// The error of a failed open, save or backup, with the code the screens show.

export class PersistenceError extends Error {
  /** @param {{operation: 'open'|'save'|'backup', path: string|null, code: string, message: string}} info */
  constructor(info) {
    super(info.message);
    this.name = 'PersistenceError';
    this.info = info;
  }
}

/** The {code, message} of any failure. */
export function failureCode(error) {
  if (error?.name === 'PersistenceError' && error.info) return { code: error.info.code, message: error.info.message };
  if (error?.name === 'DocumentMigrationError') return { code: error.code, message: error.message };
  if (error instanceof SyntaxError) return { code: 'corrupt_archive', message: error.message };
  if (error && typeof error.code === 'string') {
    const message = typeof error.message === 'string' && error.message !== '' ? error.message : error.code;
    return { code: error.code, message };
  }
  const message = typeof error?.message === 'string' ? error.message : String(error);
  return { code: 'internal', message };
}

export function persistenceInfo(operation, path, error) {
  return { operation, path: path ?? null, ...failureCode(error) };
}

export function toPersistenceError(operation, path, error) {
  if (error?.name === 'PersistenceError') return error;
  return new PersistenceError(persistenceInfo(operation, path, error));
}
