// The spread renderer: geometry shared with the rasterizer, the SVG scene,
// the text engine and the shared measurer. `SpreadSvg` (the screen
// component) is imported from './SpreadSvg.jsx' so that this entry stays
// loadable in node.
export * from './geometry.js';
export * from './text-layout.js';
export * from '../svg/colors.js';
export * from '../document/urls.js';
export * from './element-svg.js';
export * from './film-overlays.js';
export { renderSpreadSvg, assetPictureUrl, layerContentBounds, layerVisualBounds, textBounds, elementFilterPixels } from './scene.js';
export { domMeasurer, createDomMeasurer, clearTextMeasurements, quotedFamily, styleKey } from './measurer.js';
