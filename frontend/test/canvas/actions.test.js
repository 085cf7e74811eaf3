// The editor actions over a real document store and workspace: one undo step
// per action, refusals that leave the document as it was, the clipboard's
// offsets, swaps by the 2 % aspect rule, drops, spread operations, the
// extension registry, and the context menus' availability as a table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocumentStore } from '../../src/document/store.js';
import { createWorkspaceStore } from '../../src/editor-state/store.js';
import { createDialogStore } from '../../src/editor-state/dialogs.js';
import { createCanvasViewState, createEditorActions, LayerClipboard, registerEditorAction, registerDropHandler, layerMenuRows, pageMenuRows, toolbarRows, toolbarPlacement, nextFrameShape } from '../../src/canvas/index.js';
import { clearOf } from '../../src/canvas/menus.js';
import { createDocument, createPhotoNode, createShapeNode, createTextNode, createSlideshowClip, createSlideshow } from '../../src/document/model.js';

const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });

function setup({ nodes, inner = 2, assets = 3 } = {}) {
  const doc = createDocument({ innerSpreadCount: inner, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10 });
  doc.assets = Array.from({ length: assets }, (_, i) => ({ id: `a${i + 1}`, name: `p${i + 1}.jpg`, originalPath: `/p/${i + 1}.jpg`, width: i === 2 ? 400 : 600, height: i === 2 ? 600 : 400, rating: 0 }));
  doc.spreads[1].nodes = (nodes ?? [
    { ...createPhotoNode({ name: 'A', transform: T(90, 90, 450, 300), assetId: 'a1' }), id: 'p1', contentScale: 1.5, contentOffsetX: 40, contentOffsetY: 10 },
    { ...createPhotoNode({ name: 'B', transform: T(90, 430, 450, 300), assetId: 'a2' }), id: 'p2' },
    { ...createPhotoNode({ name: 'C', transform: T(840, 90, 270, 400), assetId: 'a3' }), id: 'p3' },
    { ...createTextNode({ name: 'T', transform: T(840, 640, 570, 120), text: 'Hi', fontFamily: 'X', fontSize: 40 }), id: 't1' },
    { ...createShapeNode({ name: 'S', transform: T(90, 860, 600, 60), shape: 'rect' }), id: 's1' },
  ]).map((n, i) => ({ ...n, zIndex: i + 1 }));
  const documentStore = createDocumentStore();
  documentStore.getState().load(doc);
  const workspace = createWorkspaceStore({ getDocument: () => documentStore.getState().document });
  workspace.getState().reconcile(doc, { sessionId: 1 });
  workspace.getState().openSpread(doc.spreads[1].id);
  const told = [];
  const notify = {
    success: (title) => told.push(['success', title]),
    warning: (title, message) => told.push(['warning', title, message ?? null]),
    error: (title) => told.push(['error', title]),
    reportError: (e) => told.push(['refused', e.code ?? e.message]),
  };
  const clipboard = new LayerClipboard();
  const actions = createEditorActions({ documentStore, workspace, dialogs: createDialogStore(), view: createCanvasViewState(), clipboard, notify, locale: () => 'en' });
  const node = (id) => documentStore.getState().document.spreads[1].nodes.find((n) => n.id === id);
  const depth = () => {
    const s = documentStore.getState();
    return s.historyEntries().findIndex((e) => e.stateId === s.stateId) + 1;
  };
  const select = (...ids) => workspace.getState().selectNodes(ids);
  return { documentStore, workspace, actions, told, node, depth, select, clipboard };
}

test('copy and paste three times: offsets 0, 10 and 20 units, each paste one step selecting the copies', () => {
  const { actions, select, documentStore, workspace, told, depth } = setup();
  select('s1');
  assert.equal(actions.copySelected(), true);
  const xs = [];
  for (let i = 0; i < 3; i += 1) {
    actions.pasteLayers();
    const id = workspace.getState().selectedNodeIds[0];
    xs.push(documentStore.getState().document.spreads[1].nodes.find((n) => n.id === id).transform.x);
  }
  assert.deepEqual(xs, [90, 100, 110]);
  assert.equal(depth(), 3);
  assert.deepEqual(told.slice(0, 2), [['success', 'Copied 1 layer'], ['success', 'Pasted 1 layer']]);
});

test('an empty clipboard warns; a paste refused by the store gives its count back', () => {
  const { actions, told, select, documentStore, depth, clipboard, workspace } = setup();
  actions.pasteLayers();
  assert.deepEqual(told.at(-1), ['warning', 'No layers have been copied yet', null]);
  select('p1');
  actions.copySelected();
  const good = clipboard.layers[0];
  clipboard.layers[0] = { ...good, transform: { ...good.transform, width: 0 } };
  const before = documentStore.getState().document;
  assert.equal(actions.pasteLayers(), false);
  assert.equal(documentStore.getState().document, before);
  assert.deepEqual(told.at(-1), ['refused', 'invalidNodes']);
  assert.equal(depth(), 0);
  clipboard.layers[0] = good;
  actions.pasteLayers();
  const pasted = documentStore.getState().document.spreads[1].nodes.find((n) => n.id === workspace.getState().selectedNodeIds[0]);
  assert.equal(pasted.transform.x, 90, 'the failed paste gave its offset back');
});

test('cut removes what is not fully locked; nudges move the unlocked; rotate 90 wraps modulo 360', () => {
  const { actions, select, node, depth, documentStore } = setup();
  documentStore.getState().execute((doc) => ({
    label: 'lock', apply: (d) => ({ ...d, spreads: d.spreads.map((s, i) => (i === 1 ? { ...s, nodes: s.nodes.map((n) => (n.id === 'p2' ? { ...n, lockMode: 'position' } : n.id === 's1' ? { ...n, lockMode: 'full' } : n)) } : s)) }), revert: () => doc,
  }));
  select('p1', 'p2');
  actions.nudgeSelected(10, -10);
  assert.deepEqual([node('p1').transform.x, node('p1').transform.y, node('p2').transform.x], [100, 80, 90]);
  select('p3');
  for (let i = 0; i < 3; i += 1) actions.rotateSelected90();
  assert.equal(node('p3').transform.rotation, 270);
  actions.rotateSelected90();
  assert.equal(node('p3').transform.rotation, 0);
  const steps = depth();
  select('s1', 't1');
  actions.cutSelected();
  assert.equal(node('t1'), undefined);
  assert.ok(node('s1'), 'a fully locked layer stays');
  assert.equal(depth(), steps + 1);
});

test('frame shapes cycle in their order and wrap; an unknown shape counts as rect', () => {
  assert.equal(nextFrameShape('rect'), 'arch');
  assert.equal(nextFrameShape('invertedArch'), 'rect');
  assert.equal(nextFrameShape('rect', -1), 'invertedArch');
  assert.equal(nextFrameShape('blob'), 'arch');
  const { actions, select, node } = setup();
  select('p1', 't1');
  actions.cycleSelectedFrameShape(1);
  assert.equal(node('p1').frameShape, 'arch');
  assert.equal(node('t1').frameShape, undefined);
});

test('swap: frames of matching aspect keep the crops (offsets scaled); others get a fresh fit; two photos needed', () => {
  const { actions, select, node, told } = setup();
  select('p1');
  actions.swapSelectedPhotos();
  assert.deepEqual(told.at(-1), ['warning', 'Shift-select 2 photo frames to swap them (S)', null]);
  assert.equal(actions.swapPhotos('p1', 'p2'), true);
  assert.deepEqual([node('p2').assetId, node('p2').contentScale, node('p2').contentOffsetX, node('p1').assetId, node('p1').contentScale], ['a1', 1.5, 40, 'a2', 1]);
  actions.swapPhotos('p1', 'p3');
  assert.equal(node('p3').assetId, 'a2');
  assert.equal(node('p3').contentScale, 1, 'a 450 × 300 and a 270 × 400 frame differ: the photo is fitted afresh');
  assert.equal(node('p1').assetId, 'a3');
});

test('a refused swap (locked content) leaves the document and the history as they were', () => {
  const { actions, node, documentStore, depth, told } = setup({
    nodes: [
      { ...createPhotoNode({ name: 'A', transform: T(0, 0, 300, 200), assetId: 'a1' }), id: 'p1', lockMode: 'content' },
      { ...createPhotoNode({ name: 'B', transform: T(400, 0, 300, 200), assetId: 'a2' }), id: 'p2' },
    ],
  });
  const before = documentStore.getState().document;
  assert.equal(actions.swapPhotos('p1', 'p2'), false);
  assert.equal(documentStore.getState().document, before);
  assert.equal(depth(), 0);
  assert.deepEqual(told.at(-1), ['refused', 'contentLocked']);
  assert.equal(node('p1').assetId, 'a1');
});

test('fill page: whole spread, halves at the fold with rotation kept; halves without a fold warn', () => {
  const { actions, select, node, told, workspace, documentStore } = setup();
  select('p3');
  actions.fillPage('rightHalf');
  assert.deepEqual(node('p3').transform, { x: 750, y: 0, width: 750, height: 1050, rotation: 0 });
  actions.fillPage('full');
  assert.deepEqual(node('p3').transform, { x: 0, y: 0, width: 1500, height: 1050, rotation: 0 });
  workspace.getState().openSpread(documentStore.getState().document.spreads[0].id);
  actions.addPhotoSlot();
  actions.fillPage('leftHalf');
  assert.deepEqual(told.at(-1), ['warning', 'Half-page fill only works on two-page spreads', null]);
});

test('group and ungroup select the whole group; fewer than two layers warn', () => {
  const { actions, select, node, told, workspace } = setup();
  select('p1');
  actions.groupSelected();
  assert.deepEqual(told.at(-1), ['warning', 'Select at least 2 layers to group', null]);
  select('p1', 'p2');
  actions.groupSelected();
  assert.ok(node('p1').groupId && node('p1').groupId === node('p2').groupId);
  assert.deepEqual(told.at(-1), ['success', 'Grouped 2 layers']);
  select('p1');
  actions.ungroupSelected();
  assert.equal(node('p2').groupId, undefined);
  assert.deepEqual(workspace.getState().selectedNodeIds, ['p1', 'p2']);
});

test('echo background toggles, split background takes the paper default, layer style copies and pastes', () => {
  const { actions, select, documentStore, told } = setup();
  const spread = () => documentStore.getState().document.spreads[1];
  actions.toggleEchoBackground('p1');
  const echo = spread().nodes.find((n) => n.echoOf === 'p1');
  assert.equal(echo.name, 'Blurred background');
  actions.toggleEchoBackground('p1');
  assert.equal(spread().nodes.some((n) => n.echoOf === 'p1'), false);
  actions.toggleSplitBackground();
  assert.deepEqual([spread().background.isSplit, spread().background.splitColorB], [true, '#f3efe6']);
  select('p1');
  actions.copyLayerStyle('p1');
  assert.deepEqual(told.at(-1), ['success', 'Copied layer style from A']);
  documentStore.getState().execute((doc) => ({ label: 'x', apply: (d) => ({ ...d, spreads: d.spreads.map((s, i) => (i === 1 ? { ...s, nodes: s.nodes.map((n) => (n.id === 'p1' ? { ...n, opacity: 0.4, strokeWidth: 6 } : n)) } : s)) }), revert: () => doc }));
  actions.copyLayerStyle('p1');
  actions.pasteLayerStyle(['p2', 't1']);
  const p2 = spread().nodes.find((n) => n.id === 'p2');
  const t1 = spread().nodes.find((n) => n.id === 't1');
  assert.deepEqual([p2.opacity, p2.strokeWidth, t1.opacity, t1.strokeWidth], [0.4, 6, 0.4, undefined]);
});

test('dropping three photos onto a frame: one replaced photo and two new frames centred on the point, one step', () => {
  const { actions, documentStore, workspace, depth, told } = setup({ assets: 4 });
  const before = documentStore.getState().document.spreads[1].nodes.length;
  actions.dropAssets(['a4', 'a2', 'a3', 'a2', 'missing'], 600, 500, 'p1');
  const nodes = documentStore.getState().document.spreads[1].nodes;
  assert.equal(nodes.length, before + 2);
  assert.equal(nodes.find((n) => n.id === 'p1').assetId, 'a4');
  const added = nodes.slice(-2);
  assert.deepEqual(added.map((n) => n.assetId), ['a2', 'a3']);
  const w = added[0].transform.width;
  assert.equal(w, 300, '20 % of the surface width');
  const rowCentre = (added[0].transform.x + added[1].transform.x + w) / 2;
  assert.equal(rowCentre, 600);
  assert.equal(added[0].transform.y + added[0].transform.height / 2, 500);
  assert.deepEqual(workspace.getState().selectedNodeIds, added.map((n) => n.id));
  assert.equal(depth(), 1);
  assert.equal(documentStore.getState().undoLabel, 'historyAddLayers');
  assert.deepEqual(told.at(-1), ['success', 'Placed 3 photos on the page']);
  actions.dropAssets(['a1'], 1400, 1000, null);
  const last = documentStore.getState().document.spreads[1].nodes.at(-1);
  assert.ok(last.transform.x + last.transform.width <= 1500 && last.transform.y + last.transform.height <= 1050, 'kept inside the surface');
});

test('spread operations: duplicate, delete with clips, move several in order; covers refused; one step each', () => {
  const { actions, documentStore, told, depth } = setup({ inner: 3 });
  const ids = () => documentStore.getState().document.spreads.map((s) => s.id);
  const [front, i1, i2, i3, back] = ids();
  documentStore.getState().execute((doc) => ({ label: 'show', apply: (d) => ({ ...d, slideshow: { ...createSlideshow(), clips: [createSlideshowClip({ kind: 'spread', spreadId: i2 })] } }), revert: () => doc }));
  const copies = actions.duplicateSpreads([front, i1, i3]);
  assert.equal(copies.length, 2);
  assert.deepEqual(ids().indexOf(copies[0]), ids().indexOf(i1) + 1);
  assert.equal(documentStore.getState().undoLabel, 'historyDuplicateSpread');
  actions.deleteSpreads([i2, back]);
  assert.equal(ids().includes(i2), false);
  assert.equal(documentStore.getState().document.slideshow.clips.length, 0);
  assert.deepEqual(told.at(-1), ['warning', 'Deleted 2 pages', 'Also removed 1 slideshow clip that used those pages. Ctrl+Z to undo.']);
  const depthBefore = depth();
  assert.equal(actions.moveSpreads([i3, i1], 0), true);
  assert.deepEqual(ids().slice(1, 3), [i1, i3], 'moved to the first inner place in album order');
  assert.equal(ids()[0], front, 'the front cover stays first');
  assert.equal(depth(), depthBefore + 1);
  assert.equal(actions.moveSpreads([i1, i3], 0), false, 'the same order again writes nothing');
  assert.equal(actions.deleteSpreads([front]), false);
  assert.equal(told.at(-1)[0], 'refused');
  const pasted = actions.pasteSpreads([documentStore.getState().document.spreads.find((s) => s.id === i1)], i1);
  assert.equal(ids().indexOf(pasted[0]), ids().indexOf(i1) + 1);
});

test('extension actions replace built-in ones and plugged ones become available; drop handlers take their kinds', () => {
  const { actions, told } = setup();
  assert.equal(actions.available('cycleLayout'), false);
  actions.cycleLayout(1);
  assert.deepEqual(told.at(-1), ['warning', 'This feature is not available yet', null]);
  const calls = [];
  const off = registerEditorAction('cycleLayout', (ctx, step) => { calls.push([ctx.spread().id, step]); return true; });
  assert.equal(actions.available('cycleLayout'), true);
  assert.equal(actions.cycleLayout(-1), true);
  assert.equal(calls[0][1], -1);
  off();
  assert.equal(actions.available('cycleLayout'), false);
  const offDrop = registerDropHandler('user-template', (ctx, payload, place) => calls.push(['drop', payload.data.templateId, place.side]));
  assert.equal(actions.drop({ kind: 'user-template', data: { templateId: 'x' } }, { x: 0, y: 0, side: 'left' }), true);
  assert.deepEqual(calls.at(-1), ['drop', 'x', 'left']);
  offDrop();
  assert.equal(actions.drop({ kind: 'user-template', data: {} }, { x: 0, y: 0 }), false);
});

test('context menu availability as data: one row per action and reason', () => {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350 });
  doc.assets = [{ id: 'a1', name: 'x', originalPath: '/x', width: 3, height: 2, rating: 0, subjectCutoutUrl: 'data:image/png;base64,AA' }, { id: 'a2', name: 'y', originalPath: '/y', width: 3, height: 2, rating: 0 }];
  const nodes = [
    { ...createPhotoNode({ name: 'A', transform: T(0, 0, 100, 100), assetId: 'a1' }), id: 'p1', zIndex: 1 },
    { ...createPhotoNode({ name: 'B', transform: T(200, 0, 100, 100), assetId: 'a2' }), id: 'p2', zIndex: 2, lockMode: 'position' },
    { ...createPhotoNode({ name: 'C', transform: T(400, 0, 100, 100), assetId: 'a2' }), id: 'p3', zIndex: 3, lockMode: 'content' },
    { ...createTextNode({ name: 'T', transform: T(0, 300, 100, 50), text: 'x', fontFamily: 'X', fontSize: 10 }), id: 't1', zIndex: 4, lockMode: 'full' },
    { ...createTextNode({ name: 'B', transform: T(0, 400, 100, 50), text: 'y', fontFamily: 'X', fontSize: 10 }), id: 't2', zIndex: 5, useRasterFallback: true, rasterFallback: { src: 'template-file:layer-1.png' } },
  ];
  const spread = { ...doc.spreads[1], nodes };
  const flat = (rows) => new Map(rows.flatMap((r) => (r.submenu ? [[r.id, r], ...r.submenu.map((s) => [s.id, s])] : r.id ? [[r.id, r]] : [])));
  const rows = (selection, extra = {}) => flat(layerMenuRows({ doc, spread, selection, anchorId: null, clipboardEmpty: true, available: () => false, ...extra }));
  const table = [
    [['p1'], 'rotate90', true, null], [['p2'], 'rotate90', false, null],
    [['p1'], 'crop', true, null], [['p2'], 'crop', false, 'position'], [['p3'], 'crop', false, 'content'], [['p1', 'p3'], 'crop', false, null],
    [['p1', 'p3'], 'swap', true, null], [['p1', 't1'], 'swap', false, null],
    [['p1'], 'depth', true, null], [['p3'], 'depth', false, null],
    [['p1'], 'anchor', false, null], [['p3', 'p1'], 'anchor', true, null],
    [['p1'], 'clip', false, null], [['p3'], 'clip', true, null],
    [['t1'], 'delete', false, null], [['t1'], 'cut', false, null], [['t1', 'p1'], 'delete', true, null],
    [['p1'], 'paste', false, null],
    [['p1'], 'fillLeft', true, null], [['p1', 'p3'], 'fillLeft', false, null],
    [['p1', 'p3'], 'group', true, null], [['p1', 't1'], 'group', false, null],
    [['p1'], 'ungroup', false, null],
    [['p1'], 'matchTo', false, 'notYet'], [['t1'], 'editText', false, null], [['p1'], 'frameShape', true, null],
  ];
  for (const [selection, id, enabled, reason] of table) {
    const row = rows(selection).get(id);
    assert.equal(row.enabled, enabled, `${id} for ${selection}`);
    assert.equal(row.reason ?? null, reason, `${id} reason for ${selection}`);
  }
  // Only a text bitmap offers the switch to live text.
  assert.deepEqual(['t2', 't1', 'p1'].map((id) => rows([id]).get('switchToLive')?.enabled ?? null), [true, null, null]);
  assert.equal(rows(['p3', 'p1']).get('anchor').args[0], 'p1', 'the anchor goes to the selected layer first in layer order');
  assert.equal(rows(['p1'], { clipboardEmpty: false }).get('paste').enabled, true);
  const page = pageMenuRows({ spread: doc.spreads[0], clipboardEmpty: true, available: (n) => n === 'addPhotoSlot', backdrop: 'black' });
  assert.equal(page.some((r) => r.id === 'redesign'), false, 'no redesign on covers');
  assert.equal(page.find((r) => r.id === 'layoutNextMenu').reason, 'notYet');
  assert.equal(page.find((r) => r.id === 'backdrop-black').checked, true);
  const tools = toolbarRows({ doc, spread: { ...spread, nodes: spread.nodes.map((n) => (n.id === 'p1' || n.id === 'p3' ? { ...n, groupId: 'g' } : n)) }, selection: ['p1', 'p3'], anchorId: null, clipboardEmpty: true, available: () => false });
  assert.deepEqual(tools.map((r) => r.id), ['rotate90', 'frameShape', 'swap', 'ungroup', 'anchor', 'depth', 'clip', 'crop', 'editText', 'delete']);
});

test('floating toolbar: above the box clear of the grip, below it near the top, else at the top; inside the viewport', () => {
  const size = { width: 300, height: 36 };
  const view = { width: 1000, height: 700 };
  assert.deepEqual(toolbarPlacement({ x: 400, y: 300, width: 200, height: 100 }, size, view), { left: 350, top: 220 });
  assert.deepEqual(toolbarPlacement({ x: 400, y: 40, width: 200, height: 100 }, size, view), { left: 350, top: 152 });
  // The notices over the canvas: a bar that meets their column moves to its left, else above it.
  const notices = { left: 420, top: 200, right: 780, bottom: 420 };
  assert.deepEqual(clearOf({ left: 350, top: 220 }, size, notices), { left: 420 - 8 - size.width, top: 220 });
  assert.deepEqual(clearOf({ left: 100, top: 220 }, { width: 300, height: 36 }, { ...notices, left: 200 }), { left: 100, top: 200 - 8 - 36 });
  assert.deepEqual(clearOf({ left: 350, top: 500 }, size, notices), { left: 350, top: 500 }, 'clear of it already');
  assert.deepEqual(clearOf({ left: 350, top: 220 }, size, null), { left: 350, top: 220 });
  assert.deepEqual(toolbarPlacement({ x: 900, y: 40, width: 200, height: 640 }, size, view), { left: 692, top: 8 });
  assert.deepEqual(toolbarPlacement({ x: -200, y: 300, width: 100, height: 100 }, size, view).left, 8);
});

test('undo labels: each canvas and page edit carries its own history label, shown in both languages', async () => {
  const { createCanvasController } = await import('../../src/canvas/controller.js');
  const { historyButtonText } = await import('../../src/document/labels.js');
  const rows = [
    // what the user did, the edit, its history label, the English Undo button
    ['crop a photo', (c) => { c.controller.enterCrop('p1'); c.controller.cropWheel(-100); c.controller.commitCrop(); }, 'historyAdjustPhoto', 'Undo: Adjust photo colour'],
    ['rotate by 90°', (c) => { c.select('s1'); c.actions.rotateSelected90(); }, 'historyTransformLayers', 'Undo: Move / resize layers'],
    ['nudge', (c) => { c.select('s1'); c.actions.nudgeSelected(10, 0); }, 'historyTransformLayers', 'Undo: Move / resize layers'],
    ['fill the page', (c) => { c.select('s1'); c.actions.fillPage(); }, 'historyTransformLayers', 'Undo: Move / resize layers'],
    ['next frame shape', (c) => { c.select('p1'); c.actions.cycleSelectedFrameShape(1); }, 'historyEditLayers', 'Undo: Edit layer properties'],
    ['swap two photos', (c) => { c.select('p1', 'p2'); c.actions.swapSelectedPhotos(); }, 'historyEditLayers', 'Undo: Edit layer properties'],
    ['clip to the layer below', (c) => { c.select('t1'); c.actions.toggleSelectedClip(); }, 'historyEditLayers', 'Undo: Edit layer properties'],
    ['bring to front', (c) => { c.select('p1'); c.actions.reorderSelected('front'); }, 'historyReorderLayers', 'Undo: Reorder layers'],
    ['group', (c) => { c.select('p1', 'p2'); c.actions.groupSelected(); }, 'historyGroupLayers', 'Undo: Group layers'],
    ['duplicate layers', (c) => { c.select('s1'); c.actions.duplicateSelected(); }, 'historyAddLayers', 'Undo: Add layers'],
    ['cut', (c) => { c.select('s1'); c.actions.cutSelected(); }, 'historyRemoveLayers', 'Undo: Delete layers'],
    ['delete', (c) => { c.select('t1'); c.actions.deleteSelected(); }, 'historyRemoveLayers', 'Undo: Delete layers'],
    ['split the background', (c) => c.actions.toggleSplitBackground(), 'historyEditSpread', 'Undo: Edit spread'],
    ['drop a photo into a frame', (c) => c.actions.dropAssets(['a3'], 200, 200, 'p2'), 'historyEditLayers', 'Undo: Edit layer properties'],
    ['drop photos as new frames', (c) => c.actions.dropAssets(['a2', 'a3'], 700, 500, null), 'historyAddLayers', 'Undo: Add layers'],
    ['add a spread', (c) => c.actions.addSpread(), 'historyAddSpread', 'Undo: Add spread'],
    ['duplicate a spread', (c) => c.actions.duplicateSpreads([c.spreadId(1)]), 'historyDuplicateSpread', 'Undo: Duplicate spread'],
    ['delete a spread', (c) => c.actions.deleteSpreads([c.spreadId(2)]), 'historyRemoveSpread', 'Undo: Delete spread'],
    ['move a spread', (c) => c.actions.moveSpreads([c.spreadId(2)], 0), 'historyReorderSpread', 'Undo: Reorder spreads'],
  ];
  const seen = [];
  for (const [what, edit, label, button] of rows) {
    const c = setup();
    const { documentStore, workspace } = c;
    c.spreadId = (i) => documentStore.getState().document.spreads[i].id;
    c.controller = createCanvasController({
      documentStore, workspace, view: createCanvasViewState(), actions: c.actions, report: (e) => { throw e; },
      frame: () => {
        const doc = documentStore.getState().document;
        const spread = doc.spreads.find((s) => s.id === workspace.getState().currentSpreadId);
        return { viewport: { width: 1000, height: 800 }, zoom: 1, origin: { x: 0, y: 0 }, doc, spread, geometry: null, factor: 1, isPrint: true };
      },
    });
    const before = documentStore.getState().document;
    edit(c);
    const s = documentStore.getState();
    assert.notEqual(s.document, before, `${what} changed the album`);
    seen.push([what, s.undoLabel, historyButtonText('undo', s.undoLabel, 'en')]);
    assert.match(historyButtonText('undo', s.undoLabel, 'vi'), /^Hoàn tác: \S/, what);
  }
  assert.deepEqual(seen, rows.map(([what, , label, button]) => [what, label, button]));
});

test('undoing an added spread goes back to the spread it was added from, never to the covers', () => {
  // From the spread at `from`, an add; then undo and redo, reconciled as the editor does after each change.
  const cases = [
    ['at the end, from the first inner spread', 1, (a) => a.addSpread()],
    ['at the end, from the last inner spread', 2, (a) => a.addSpread()],
    ['at the start, from the last inner spread', 2, (a) => a.addSpreadAt(0)],
  ];
  for (const [what, from, add] of cases) {
    const { documentStore, workspace, actions } = setup();
    const reconcile = () => workspace.getState().reconcile(documentStore.getState().document, { sessionId: 1 });
    const fromId = documentStore.getState().document.spreads[from].id;
    workspace.getState().openSpread(fromId);
    reconcile();
    assert.equal(add(actions), true, what);
    reconcile();
    const added = workspace.getState().currentSpreadId;
    assert.notEqual(added, fromId, what);
    documentStore.getState().undo();
    reconcile();
    assert.equal(workspace.getState().currentSpreadId, fromId, `${what}: undo`);
    documentStore.getState().redo();
    reconcile();
    assert.equal(workspace.getState().currentSpreadId, fromId, `${what}: redo keeps the view`);
  }
  // Any other spread that goes still leaves its place to the one after it.
  const { documentStore, workspace, actions } = setup();
  const ids = documentStore.getState().document.spreads.map((s) => s.id);
  workspace.getState().openSpread(ids[1]);
  actions.deleteSpreads([ids[1]]);
  workspace.getState().reconcile(documentStore.getState().document, { sessionId: 1 });
  assert.equal(workspace.getState().currentSpreadId, ids[2]);
});
