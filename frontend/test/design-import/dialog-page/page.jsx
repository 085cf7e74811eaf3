// The design import dialog on its own in a page, for the Chromium tests: an
// album with an open inner spread, a reader whose answers the test releases
// one by one, a small builder that follows the layer roles, the real review,
// and a My templates library that records its calls.
import { createRoot } from 'react-dom/client';
import '../../../src/ui/theme.css';
import { createDocumentStore } from '../../../src/document/store.js';
import { workspaceStore } from '../../../src/editor-state/store.js';
import { createDocument, createElementNode, createPhotoNode, createTextNode } from '../../../src/document/model.js';
import { DesignImportDialog } from '../../../src/design-import/dialog/ImportDialog.jsx';
import { PsdReadError } from '../../../src/design-import/errors.js';
import { NativeError } from '../../../src/invoke-core/native-error.js';
import { isReviewUntouched, layoutFromReview, reviewFromBuild, storedFromReview } from '../../../src/design-import/review.js';

const documentStore = createDocumentStore();
const root = createRoot(document.getElementById('root'));

// Deferred answers the test settles: reads and builds wait until released.
const waiting = { read: [], build: [] };
let holdBuilds = false;
const defer = (kind, value) => new Promise((resolve, reject) => waiting[kind].push({ value, resolve, reject }));

const ALLOWED = { text: ['text', 'photo', 'background', 'decoration', 'ignore'], other: ['photo', 'background', 'decoration', 'ignore'] };
function assignRoles(read, overrides = {}) {
  return read.leaves.map((layer) => {
    const own = read.initialRoles[layer.id];
    const chosen = overrides[layer.id];
    return {
      layerId: layer.id, role: chosen ?? own.role, reason: chosen ? 'userOverride' : own.reason,
      allowed: layer.kind === 'text' ? ALLOWED.text : ALLOWED.other, rasterisedText: false,
    };
  });
}

// The background layer's picture: one warm pixel.
const PNG = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVQI12O4eXoHAATdAl1oZfumAAAAAElFTkSuQmCC'), (c) => c.charCodeAt(0));

// A canvas of 300 × 200 px at 25.4 dpi: 300 × 200 mm, 900 × 600 units.
function nodeFor(layer, role) {
  const t = { x: layer.bounds.x * 3, y: layer.bounds.y * 3, width: layer.bounds.width * 3, height: layer.bounds.height * 3, rotation: 0 };
  if (role === 'photo') return createPhotoNode({ name: layer.name, transform: t, assetId: '' });
  if (role === 'text') return createTextNode({ name: layer.name, transform: t, text: layer.text.text, fontFamily: 'Montserrat', fontSize: 36 });
  if (role === 'background') return createElementNode({ name: layer.name, transform: t, assetUrl: 'template-file:layer-1.png', isBackground: true });
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" fill="${role === 'background' ? '#d9cbb8' : '#8a6f4e'}"/></svg>`;
  return createElementNode({ name: layer.name, transform: t, svgContent: svg, isBackground: role === 'background' });
}

async function buildFromDesign(prepared, overrides) {
  const roles = assignRoles(prepared.read, overrides);
  const nodes = [];
  const nodeLayerIds = [];
  for (const r of roles) {
    if (r.role === 'ignore') continue;
    nodes.push(nodeFor(prepared.read.leaves.find((l) => l.id === r.layerId), r.role));
    nodeLayerIds.push(r.layerId);
  }
  const count = (role) => roles.filter((r) => r.role === role).length;
  const build = {
    stored: {
      format: 'nubo-template', version: 1, pageMode: 'single', widthMm: 300, heightMm: 200, nodes,
      background: { type: 'color', value: '#f7f4ee', isSplit: false, noise: 0 }, source: { kind: 'psd', fileName: prepared.fileName, widthPx: 300, heightPx: 200 },
    },
    nodeLayerIds, files: [{ fileName: 'layer-1.png', bytes: PNG }], roles,
    warnings: count('photo') === 0 ? [{ code: 'noPhotoFrames' }] : [{ code: 'layerEffects', layer: 'Ảnh 1', detail: 'drop shadow' }],
    counts: { photoFrames: count('photo'), imageLayers: count('decoration') + count('background'), rasterTextLayers: count('text'), ignored: count('ignore') },
  };
  return holdBuilds ? defer('build', build) : build;
}

const calls = [];
const commands = {
  save: async (request) => { calls.push(['save', request.name, request.group, request.previewFile]); return { id: 'tpl-1', name: request.name, group: request.group, pageMode: request.pageMode, widthMm: 300, heightMm: 200 }; },
  writeFile: async (id, fileName, bytes) => { calls.push(['write', id, fileName, bytes.length > 0]); return { path: `/x/${fileName}`, sizeBytes: bytes.length }; },
  moveToTrash: async (id) => { calls.push(['trash', id]); },
};

let picks = [];
const services = {
  pickDesignFile: async (request) => { calls.push(['pick', request.title, request.filterName]); return picks.shift() ?? null; },
  readDesignFile: (path) => defer('read', path),
  assignRoles, buildFromDesign, reviewFromBuild, layoutFromReview, storedFromReview, isReviewUntouched,
};

/** A read Photoshop file: a background, two photo layers, a title and a guide. */
function prepared(fileName) {
  const layer = (id, name, kind, bounds, extra = {}) => ({ id, name, kind, bounds, visible: true, ...extra });
  const leaves = [
    layer('0', 'Background', 'pixel', { x: 0, y: 0, width: 300, height: 200 }),
    layer('1', 'Ảnh 1', 'pixel', { x: 20, y: 30, width: 110, height: 140 }),
    layer('2', 'Ảnh 2', 'pixel', { x: 170, y: 30, width: 110, height: 140 }),
    layer('3', 'Tiêu đề', 'text', { x: 60, y: 175, width: 180, height: 20 }, { text: { text: 'Lan & Minh' } }),
    layer('4', '#guide', 'pixel', { x: 0, y: 0, width: 300, height: 200 }),
  ];
  const initialRoles = {
    0: { role: 'background', reason: 'backgroundName' }, 1: { role: 'photo', reason: 'photoName' }, 2: { role: 'photo', reason: 'photoName' },
    3: { role: 'text', reason: 'textLayer' }, 4: { role: 'ignore', reason: 'guideName' },
  };
  // The flattened image as the reader hands it over: RGBA pixels.
  const composite = { width: 300, height: 200, data: new Uint8ClampedArray(300 * 200 * 4).fill(200) };
  const read = { widthPx: 300, heightPx: 200, dpi: 25.4, layers: leaves, leaves, composite, issues: [], readerLog: ['Unsupported additional info: lfx2'], initialRoles };
  return { kind: 'psd', fileName, read, roles: assignRoles(read) };
}

window.__dir = {
  mount({ locale = 'en' } = {}) {
    const doc = createDocument({ innerSpreadCount: 2, pageWidthMm: 300, pageHeightMm: 200, bleedMm: 3, dpi: 300, safeZoneMm: 5 });
    const inner = doc.spreads.find((s) => !s.isCover);
    documentStore.getState().load({ ...doc, currentSpreadId: inner.id });
    workspaceStore.setState({ currentSpreadId: inner.id });
    this.show = (open) => root.render(<DesignImportDialog open={open} documentStore={documentStore} locale={locale} isDesktop services={services} commands={commands} onClose={() => calls.push(['close'])} />);
    this.show(true);
  },
  pick: (...paths) => { picks.push(...paths); },
  holdBuilds: (on) => { holdBuilds = on; },
  waiting: (kind) => waiting[kind].length,
  /** Answers the oldest waiting read with a file, or fails it with a reader error. */
  answerRead(index, fileName) { const [w] = waiting.read.splice(index, 1); w.resolve(prepared(fileName)); },
  failRead(index, code, message) { const [w] = waiting.read.splice(index, 1); w.reject(new PsdReadError(code, message)); },
  /** Fails the oldest waiting read as the core refuses a file. */
  failNativeRead(index, code, message) { const [w] = waiting.read.splice(index, 1); w.reject(new NativeError('read_design_file', code, message)); },
  releaseBuild() { const w = waiting.build.shift(); w.resolve(w.value); },
  calls: () => calls,
  spreadNodes: () => {
    const d = documentStore.getState().document;
    return d.spreads.find((s) => s.id === d.currentSpreadId).nodes.map((n) => `${n.type}:${n.name}`);
  },
  undoLabel: () => documentStore.getState().undoLabel,
  undo: () => documentStore.getState().undo(),
};
