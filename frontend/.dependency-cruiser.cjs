// The front end's layers, bottom to top, as rules `npm run check:layers`
// checks (tools/test.sh runs it; any violation fails the run).
//
// A module may import from its own folder and from any folder of a lower
// layer. It may not import from a higher layer, nor from another folder of
// its own layer (features do not reach into each other): a higher layer
// reaches down through a seam instead — a registry the higher layer fills in
// (start steps and root view in bootstrap/, command handlers in commands/,
// canvas sources in canvas/), a callback handed down as a prop, or a shared
// module moved down to where both can reach it. Import circles are refused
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
  ['persistence', 'editor-state'], // saving and opening project files; the editor's shared workspace and dialog stores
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
 * Named imports allowed against the layers: `from` and `to` are paths under
 * src/ (a file, or a folder ending in "/"), `why` says why no seam serves.
 */
const EXCEPTIONS = [];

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
        to: { path: to, pathNot: own.filter((e) => e.from === from).map((e) => exceptionPath(e.to)) },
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
