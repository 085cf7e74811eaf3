// The bridge between the page and the native core.
export * from './native-error.js';
export * from './bridge.js';
export * from './validators.js';
export * from './frame.js';
export * from './opened-files.js';
export * from './secure-store.js';
