// The mockup's drawing and geometry as one script for browser checks: its
// exports land on `window.NuboMockup`.
export * from '../../../src/mockup/draw.js';
export * from '../../../src/mockup/geometry.js';
