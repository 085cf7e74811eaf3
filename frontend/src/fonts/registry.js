// placeholder, replaced below
let version = 0;
const listeners = new Set();
export const fontVersion = () => version;
export function subscribeFontVersion(fn) { listeners.add(fn); return () => listeners.delete(fn); }
