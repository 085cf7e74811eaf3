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
export { TemplateReviewScreen } from './review/ReviewScreen.jsx';
export { DesignImportDialog } from './dialog/ImportDialog.jsx';
export { designImportTextsFor, designImportErrorText, warningText } from './texts.js';
