export * from './locales.js';
export * from './fill.js';
export * from './main-table.js';
export * from './platform-words.js';
export * from './language.js';
export * from './fold.js';
export * from './sizes.js';
