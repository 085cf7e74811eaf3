// A Storage stand-in whose reads or writes can be made to fail.

export class FakeStorage {
  constructor(entries = {}) {
    this.map = new Map(Object.entries(entries));
    this.failReads = false;
    this.failWrites = false;
  }
  getItem(key) {
    if (this.failReads) throw new DOMException('The operation is insecure.', 'SecurityError');
    return this.map.has(key) ? this.map.get(key) : null;
  }
  setItem(key, value) {
    if (this.failWrites) throw new DOMException('Quota exceeded', 'QuotaExceededError');
    this.map.set(key, String(value));
  }
  removeItem(key) {
    if (this.failWrites) throw new DOMException('Quota exceeded', 'QuotaExceededError');
    this.map.delete(key);
  }
}

/** A log that records messages by level. */
export function recordingLog() {
  const lines = [];
  return {
    lines,
    warn: (message) => lines.push(['warn', message]),
    error: (message) => lines.push(['error', message]),
    info: (message) => lines.push(['info', message]),
  };
}
