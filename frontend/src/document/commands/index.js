// The edit command builders of the album document.
export * from './common.js';
export * from './frames.js';
export * from './spreads.js';
export * from './layers.js';
export * from './names.js';
export * from './social.js';
export * from './slideshow.js';
