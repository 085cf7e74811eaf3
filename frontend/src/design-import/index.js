// Importing Photoshop, PDF and Illustrator designs as templates, and switching
// a text bitmap to live text.
export * from './errors.js';
export { readDesignFile } from './read.js';
export { readPsd } from './psd/read.js';
export { assignRoles } from './psd/roles.js';
export { readPdfFirstPage } from './pdf/read.js';
export { buildFromDesign } from './build.js';
export { reviewFromBuild, layoutFromReview, storedFromReview } from './review.js';
export { planLiveTextSwitch } from './live-text/plan.js';
