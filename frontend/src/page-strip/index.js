// The page strip and the album overview.
export * from './model.js';
export * from './state.js';
export * from './texts.js';
export { PageStrip, AlbumOverview } from './PageViews.jsx';
