// The front end's layers, bottom to top, as rules `npm run check:layers`
// checks (tools/test.sh runs it; any violation fails the run).
//
// A module may import from its own folder and from any folder of a lower
// layer. It may not import from a higher layer, nor from another folder of
// its own layer (features do not reach into each other): a higher layer
// reaches down through a seam instead — a registry the higher layer fills in
// (start steps and root view in bootstrap/, command handlers in commands/,
// the missing-resource source in editor-state/), a callback handed down (the
// session root's install, handed to boot() by main.jsx), or a shared module
// moved down to where both can reach it (editor-state/, render/preview-jpeg.js). Import circles are refused
// everywhere.
//
// Where a module truly needs another across or above, EXCEPTIONS names that
// one import and says why. Keep the list short; a new entry needs a reason
// a reviewer can check.

/** Bottom to top; folders on one line share a layer. */
const LAYERS = [
  ['invoke-core'], // the core's command channel and its checked wrappers
  ['prefs'], // stored preferences
  ['i18n'], // text tables, the window's language
  ['color', 'svg'], // colour science; the SVG drawing of one element
  ['document'], // the pure document model: schema, migration, edits
  ['commands'], // menu and shortcut registry, command handlers
  ['ui'], // shared controls, overlays, feedback
  ['fonts', 'bootstrap'], // font registry and picker; the frame's start steps and root view
  ['render'], // drawing a spread (SVG and raster) from the model
  ['persistence', 'editor-state'], // saving and opening project files; the editor's shared stores: workspace, dialogs, tasks
  [
    // features: each one a folder, none reaching into another
    'assistant',
    'canvas',
    'colour-match',
    'design-import',
    'elements',
    'export',
    'inspector',
    'layouts',
    'looks',
    'mockup',
    'new-project',
    'packaging',
    'page-strip',
    'photos',
    'presentation',
    'slideshow',
    'social',
    'templates',
    'updater',
  ],
  ['workspace'], // the editor's shell: regions, panels, status bar, dialogs
  ['session'], // one open project: the editor view and its save cycle
  ['library'], // the start screen and the project library
  ['main.jsx'], // the entry point
];

/**
 * Named imports allowed against the layers: `from` is a folder under src/
 * (ending in "/"), `to` the modules under src/ it may reach, `why` says why
 * no seam serves yet. Each is a feature that builds on another feature's own
 * work; the way out of each is the seam its comment names.
 */
const EXCEPTIONS = [
  // The assistant's tools run other features' own work on the user's behalf.
  { from: 'assistant/', to: ['colour-match/match-edits.js', 'colour-match/plan.js', 'colour-match/reference-match.js'], why: 'the colour-match tool runs the colour match itself' },
  { from: 'assistant/', to: ['design-import/review/ReviewScreen.jsx'], why: 'the sample layout tool reviews its design with the design import\'s review screen' },
  { from: 'assistant/', to: ['inspector/recognition.js'], why: 'the subject cutout tool calls the inspector\'s recognition wrapper' },
  { from: 'assistant/', to: ['photos/model.js', 'photos/native.js'], why: 'the tools read the picked photos and their face and saliency data' },
  { from: 'assistant/', to: ['templates/apply.js', 'templates/document.js', 'templates/library.js', 'templates/preview.js'], why: 'the sample layout tool saves and applies its layout as a template' },
  // The canvas hosts what other features draw on it or around it.
  { from: 'canvas/', to: ['design-import/live-text/LiveTextSwitchDialog.jsx', 'design-import/live-text/target.js'], why: 'switching template text to live text is a canvas command with its dialog' },
  { from: 'canvas/', to: ['elements/insert.js', 'elements/texts.js'], why: 'the canvas actions insert elements (seam to come: the canvas action registry)' },
  { from: 'canvas/', to: ['page-strip/PageViews.jsx', 'page-strip/model.js', 'page-strip/state.js'], why: 'the editor centre shows the page views; page actions number pages' },
  { from: 'canvas/', to: ['social/state.js'], why: 'the canvas actions act on the current social post' },
  { from: 'colour-match/', to: ['looks/GradedPreview.jsx', 'looks/saved-looks.js'], why: 'a colour match is shown and saved as a look' },
  { from: 'colour-match/', to: ['photos/CardGrid.jsx'], why: 'the reference picker is the photo grid' },
  { from: 'design-import/', to: ['templates/apply.js', 'templates/document.js', 'templates/library.js', 'templates/preview.js', 'templates/texts.js'], why: 'an imported design becomes a user template' },
  { from: 'elements/', to: ['canvas/actions.js'], why: 'dropped elements go through the canvas actions (seam to come: the canvas action registry)' },
  { from: 'elements/', to: ['templates/catalog/marks.js', 'templates/catalog/texts.js', 'templates/catalog/vault.css'], why: 'the elements tab lists the vault\'s ornaments with its marks' },
  { from: 'export/', to: ['photos/model.js', 'photos/native.js'], why: 'the export checks and reads the originals of the photos' },
  { from: 'export/', to: ['slideshow/VideoExportDialog.jsx', 'social/state.js'], why: 'the one export dialog hosts the slideshow\'s video export and exports social posts' },
  { from: 'inspector/', to: ['canvas/actions.js', 'canvas/crop.js', 'canvas/seams.js', 'canvas/view-state.js'], why: 'the inspector edits what the canvas selects and runs its actions' },
  { from: 'inspector/', to: ['design-import/live-text/fonts.js'], why: 'the text tab names the font a template text needs' },
  { from: 'inspector/', to: ['looks/catalog.js'], why: 'the inspector lists the looks a photo can take' },
  { from: 'layouts/', to: ['canvas/actions.js'], why: 'layouts register their canvas actions (seam to come: the canvas action registry)' },
  { from: 'layouts/', to: ['photos/instance.js'], why: 'a layout is filled with the library\'s photos' },
  { from: 'layouts/', to: ['templates/apply.js', 'templates/catalog/catalog.js', 'templates/catalog/marks.js', 'templates/text-contrast.js'], why: 'a layout is designed from the template catalogue' },
  { from: 'looks/', to: ['colour-match/ColourMatchSection.jsx'], why: 'the looks panel holds the colour match section' },
  { from: 'mockup/', to: ['export/plan.js', 'export/sink.js', 'export/texts.js'], why: 'a mockup is an export: its pages, its sink and its words' },
  { from: 'new-project/', to: ['layouts/actions.js', 'photos/instance.js'], why: 'a new project imports its photos and lays them out' },
  { from: 'new-project/', to: ['session/session.js', 'session/texts.js'], why: 'a new project opens as the session' },
  { from: 'page-strip/', to: ['export/host.js', 'export/preflight.js'], why: 'the page views export single pages and show the preflight marks' },
  { from: 'photos/', to: ['layouts/actions.js'], why: 'photos dropped from the library fill a layout' },
  { from: 'photos/', to: ['packaging/job.js', 'packaging/plan.js'], why: 'an import from a project package reads it with the packaging reader' },
  { from: 'photos/', to: ['workspace/status.js'], why: 'the photo library reports its view (counts, filter) to the status bar\'s store' },
  { from: 'slideshow/', to: ['canvas/texts.js', 'export/host.js', 'inspector/editor.js', 'photos/ImportStatus.jsx', 'photos/texts.js'], why: 'the slide workspace reuses the canvas\'s and the photos\' texts, the inspector editor, the import status and the export host' },
  { from: 'social/', to: ['page-strip/tile-thumbnails.js'], why: 'the social views show the page strip\'s thumbnails' },
  { from: 'templates/', to: ['canvas/actions.js', 'design-import/dialog/ImportDialog.jsx', 'export/sink.js', 'layouts/actions.js'], why: 'the template panels apply templates on the canvas, open the design import and export template archives' },
];

const rankOf = new Map();
LAYERS.forEach((folders, rank) => folders.forEach((folder) => rankOf.set(folder, rank)));

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const folderPath = (folder) => (folder.endsWith('.jsx') ? `^src/${escape(folder)}$` : `^src/${escape(folder)}/`);
const exceptionPath = (path) => (path.endsWith('/') ? `^src/${escape(path)}` : `^src/${escape(path)}$`);

/** Folders a module in `folder` may not import from. */
function forbiddenFor(folder) {
  const rank = rankOf.get(folder);
  return [...rankOf].filter(([other, otherRank]) => other !== folder && otherRank >= rank).map(([other]) => other);
}

function layerRules() {
  const rules = [];
  for (const [folder] of rankOf) {
    const forbidden = forbiddenFor(folder);
    if (forbidden.length === 0) continue;
    const to = forbidden.map(folderPath);
    const own = EXCEPTIONS.filter((e) => e.from === folder || e.from.startsWith(`${folder}/`));
    const fromFiles = [...new Set(own.map((e) => e.from))];
    rules.push({
      name: `layer-${folder}`,
      comment: `${folder} imports only from its own folder and lower layers`,
      severity: 'error',
      from: { path: folderPath(folder), pathNot: fromFiles.map(exceptionPath) },
      to: { path: to },
    });
    for (const from of fromFiles) {
      rules.push({
        name: `layer-${folder}`,
        comment: `${from}: only its named exceptions reach across or up`,
        severity: 'error',
        from: { path: exceptionPath(from) },
        to: { path: to, pathNot: own.filter((e) => e.from === from).flatMap((e) => e.to).map(exceptionPath) },
      });
    }
  }
  return rules;
}

module.exports = {
  forbidden: [
    {
      name: 'no-circular',
      comment: 'import circles make load order matter; break the circle with a seam',
      severity: 'error',
      from: {},
      to: { circular: true },
    },
    {
      name: 'layer-unknown-folder',
      comment: 'every top folder of src/ belongs to a layer: add a new one to LAYERS',
      severity: 'error',
      from: { path: '^src/', pathNot: [...rankOf.keys()].map(folderPath) },
      to: {},
    },
    ...layerRules(),
  ],
  options: {
    includeOnly: '^src/',
    doNotFollow: { path: 'node_modules' },
    tsPreCompilationDeps: false,
    moduleSystems: ['es6'],
    exclude: { path: '^src/templates/catalog/generated/' },
  },
};
