// The canvas: view state, layer clipboard, seams, editor actions and the stage.
// Pure modules (everything but the .jsx files) load in node.
export * from './view-state.js';
export * from './viewport.js';
export * from './hit.js';
export * from './snapping.js';
export * from './transforms.js';
export * from './seams.js';
export * from './crop.js';
export * from './clipboard.js';
export * from './actions.js';
export * from './menus.js';
export * from '../ui/drag-payload.js';
export { editorText, movesAsPicture, createCanvasController } from './controller.js';
export { canvasTexts, canvasTextsFor } from './texts.js';
