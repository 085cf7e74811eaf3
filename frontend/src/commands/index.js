export * from './registry.js';
export * from './handlers.js';
export * from './focus.js';
export * from './menu.js';
export * from './recent.js';
export * from './shell-keys.js';
export * from './texts.js';
export * from './labels.js';
