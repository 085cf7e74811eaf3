// What the assistant writes into the album: each callback is one undo step
// (Undo restores the serialised document exactly), waits for an open canvas
// gesture, and a refused edit changes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocumentStore } from '../../src/document/store.js';
import { createDocument, createTextNode } from '../../src/document/model.js';
import { createWorkspaceStore } from '../../src/editor-state/store.js';
import { createAssistantEditor } from '../../src/assistant/editor.js';

function album() {
  const store = createDocumentStore();
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 250, bleedMm: 3, safeZoneMm: 10, name: 'Lan Minh' });
  const spread = doc.spreads[1];
  const text = (id, fields = {}) => ({ ...createTextNode({ text: id, fontFamily: 'Playfair Display', fontSize: 40, transform: { x: 10, y: 10, width: 200, height: 60, rotation: 0 }, ...fields }), id });
  spread.nodes.push(text('title'), text('caption'), text('locked', { locked: true }));
  store.getState().load(doc);
  const workspace = createWorkspaceStore();
  workspace.getState().reconcile(store.getState().document, { sessionId: 1 });
  const editor = createAssistantEditor({
    documentStore: store, workspaceStore: workspace, spreadId: () => spread.id,
    fontAvailable: (family) => family === 'Great Vibes', log: { warn() {} },
  });
  return { store, workspace, editor, spreadId: spread.id, text };
}

const saved = (store) => JSON.stringify(store.getState().document);

test('each callback is one undo step that Undo takes back exactly', async () => {
  const { store, workspace, editor, spreadId, text } = album();
  const asset = { id: 'asset-1', name: 'a.jpg', originalPath: '/p/a.jpg', width: 4000, height: 3000, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '' };
  store.getState().execute((doc) => ({ label: 'historyEditPhotos', apply: (d) => ({ ...d, assets: [...d.assets, asset] }), revert: (d) => ({ ...d, assets: [] }) }));
  const resource = { id: 'res-ornament', kind: 'svg', data: '<svg xmlns="http://www.w3.org/2000/svg"/>' };
  const steps = [
    ['onAddNodes', () => editor.onAddNodes([text('new-1'), text('new-2')], [resource]), 'historyAddLayers'],
    ['onUpdateSpread', () => editor.onUpdateSpread(spreadId, (s) => ({ ...s, nodes: s.nodes.filter((n) => n.id !== 'caption') }), [{ ...resource, id: 'res-2' }]), 'historyEditSpread'],
    ['onUpdateAssetsAndSpread', () => editor.onUpdateAssetsAndSpread({ 'asset-1': { rating: 4 } }, spreadId, (s) => ({ ...s, nodes: s.nodes.map((n) => (n.id === 'title' ? { ...n, opacity: 0.5 } : n)) })), 'historyEditSpread'],
    ['onApplyFont', () => { workspace.getState().selectNodes(['title', 'locked']); return editor.onApplyFont('Great Vibes', 0.05, 1.4); }, 'historyEditText'],
  ];
  for (const [name, call, label] of steps) {
    const before = saved(store);
    const depth = store.getState().historyEntries().length;
    const answer = call();
    assert.equal(answer, true, `${name} answers at once when no gesture is open`);
    assert.equal(store.getState().undoLabel, label, name);
    assert.equal(store.getState().historyEntries().length, depth + 1, `${name} is one step`);
    const after = saved(store);
    store.getState().undo();
    assert.equal(saved(store), before, `${name}: Undo restores the album exactly`);
    store.getState().redo();
    assert.equal(saved(store), after);
  }
  const nodes = store.getState().document.spreads.find((s) => s.id === spreadId).nodes;
  assert.deepEqual(nodes.find((n) => n.id === 'title').fontFamily, 'Great Vibes');
  assert.deepEqual([nodes.find((n) => n.id === 'title').letterSpacing, nodes.find((n) => n.id === 'title').lineHeight], [0.05, 1.4]);
  assert.equal(nodes.find((n) => n.id === 'locked').fontFamily, 'Playfair Display', 'a fully locked layer keeps its font');
  assert.equal(store.getState().document.assets[0].rating, 4);
  assert.ok(store.getState().document.resources.some((r) => r.id === 'res-ornament'));
});

test('added layers become the selection; an edit waits for an open gesture and lands after it as its own step', async () => {
  const { store, workspace, editor, text } = album();
  assert.equal(await editor.onAddNodes([text('added')]), true);
  assert.deepEqual(workspace.getState().selectedNodeIds, ['added']);

  store.getState().begin('historyMoveLayers');
  let done = false;
  const waiting = editor.onAddNodes([text('later')]);
  assert.equal(typeof waiting.then, 'function', 'a promise while the gesture is open');
  const pending = waiting.then((changed) => { done = true; return changed; });
  await new Promise((r) => setImmediate(r));
  assert.equal(done, false, 'waits while the gesture is open');
  store.getState().commit();
  assert.equal(await pending, true);
  assert.equal(store.getState().undoLabel, 'historyAddLayers');
});

test('refused edits change nothing and answer false', async () => {
  const { store, workspace, editor, spreadId, text } = album();
  const before = saved(store);
  const refused = [
    ['a duplicate layer id', () => editor.onAddNodes([text('title')])],
    ['an updater that changes the spread id', () => editor.onUpdateSpread(spreadId, (s) => ({ ...s, id: 'other' }))],
    ['a spread that does not exist', () => editor.onUpdateSpread('nowhere', (s) => s)],
    ['a photo that does not exist', () => editor.onUpdateAssetsAndSpread({ 'asset-x': { rating: 2 } }, spreadId, (s) => s)],
    ['a font that is not available', () => editor.onApplyFont('Comic Sans', 0, 1.2)],
    ['no selected live text', () => editor.onApplyFont('Great Vibes', 0, 1.2)],
  ];
  for (const [what, call] of refused) assert.equal(call(), false, what);
  workspace.getState().selectNodes(['locked']);
  assert.equal(await editor.onApplyFont('Great Vibes', 0, 1.2), false, 'only a fully locked layer selected');
  assert.equal(saved(store), before);
  assert.equal(store.getState().canUndo, false);
});
