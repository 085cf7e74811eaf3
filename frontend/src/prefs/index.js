export * from './store.js';
export * from './keys.js';
export * from './appearance.js';
export * from './telemetry.js';
