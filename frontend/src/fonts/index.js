// Fonts in the front end: the face registry, loading, the font file readers,
// the display-font list and the picker's memory. `FontPicker` is imported
// from './FontPicker.jsx' so that this entry stays loadable in node.
export * from './font-files.js';
export * from './faces.js';
export * from './display-fonts.js';
export * from './registry.js';
export * from './loading.js';
export * from './picker-memory.js';
export * from './picker-rows.js';
