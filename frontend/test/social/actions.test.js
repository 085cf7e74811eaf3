// The social actions over a real document store and workspace: one command
// each, the slide they open, their messages, and refusals that change nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocumentStore } from '../../src/document/store.js';
import { createWorkspaceStore } from '../../src/editor-state/store.js';
import { createDocument, createPhotoNode } from '../../src/document/model.js';
import { derivePosts } from '../../src/document/commands/social.js';
import { createSocialActions } from '../../src/social/actions.js';
import { createSocialState } from '../../src/social/state.js';
import { cellLayouts, cellLayoutBoxes } from '../../src/social/layouts.js';

function setup(assets = 6) {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 250 });
  doc.assets = Array.from({ length: assets }, (_, i) => ({ id: `a${i + 1}`, name: `p${i + 1}.jpg`, originalPath: `/p/${i + 1}.jpg`, width: 600, height: 400, rating: 0 }));
  const documentStore = createDocumentStore();
  documentStore.getState().load(doc);
  const workspace = createWorkspaceStore({ getDocument: () => documentStore.getState().document });
  workspace.getState().reconcile(doc, { sessionId: 1 });
  workspace.getState().setActiveModule('social');
  const told = [];
  const notify = {
    success: (title) => told.push(['success', title]),
    warning: (title, message) => told.push(['warning', title, message ?? null]),
    error: (title) => told.push(['error', title]),
    reportError: (e) => told.push(['refused', e.message]),
  };
  const social = createSocialState();
  const actions = createSocialActions({ documentStore, workspace, social, notify, locale: () => 'en' });
  const posts = () => derivePosts(documentStore.getState().document);
  const current = () => documentStore.getState().document.spreads.find((s) => s.id === workspace.getState().currentSpreadId);
  return { documentStore, workspace, social, actions, told, posts, current };
}

test('adding posts: labels, the slide opened, selection, and sizes past the custom limits', () => {
  const s = setup();
  const cases = [
    [{ width: 1080, height: 1350 }, 'ig-portrait', {}, 'Created Post 1 · IG Portrait 4:5'],
    [{ width: 1080, height: 1440 }, 'ig-portrait-3x4', { slides: 4, connected: true }, 'Created Post 2 · 4 images · IG Portrait 3:4'],
    [{ width: 777, height: 1000 }, 'custom', {}, 'Created Post 3 · Custom size'],
    // The print preset is larger than a typed size may be, and is still taken.
    [{ width: 3543, height: 5315 }, 'print-30x45', {}, 'Created Post 4 · Print 30×45 cm'],
  ];
  for (const [size, preset, options, message] of cases) {
    assert.equal(s.actions.addPost(size, preset, options), true, message);
    assert.deepEqual(s.told.at(-1), ['success', message]);
    const last = s.posts().at(-1);
    assert.equal(s.current().id, last.spreads[0].id);
    assert.deepEqual(s.social.getState().selectedPostIds, [last.postId]);
  }
  assert.equal(s.posts()[1].spreads[0].widthPx, 4320);
  for (const [w, h] of [[319, 1000], [1000, 4097], [1080.5, 1080]]) {
    assert.equal(s.actions.addPost({ width: w, height: h }, 'custom'), false);
    assert.deepEqual(s.told.at(-1), ['error', 'Enter a whole number from 320 to 4096 px']);
  }
  assert.equal(s.posts().length, 4);
});

test('photo posts, collages, slides and deletion open the right slide and say so', () => {
  const s = setup(8);
  assert.ok(s.actions.addPhotoPosts(['a1', 'a2']));
  assert.deepEqual(s.told.at(-1), ['success', 'Created 2 posts from photos']);
  assert.equal(s.social.getState().selectedPostIds.length, 2);
  assert.equal(s.current().nodes[0].assetId, 'a1');
  assert.ok(s.actions.addCollage('ig-grid-2'));
  assert.deepEqual(s.told.at(-1), ['success', 'Created Post 3 · Instagram grid 2 rows']);
  // Photos already placed are skipped; names follow the frames' order.
  assert.deepEqual(s.current().nodes.map((n) => n.assetId), ['a3', 'a4', 'a5', 'a6', 'a7', 'a8']);
  assert.equal(s.actions.addCollage('fb-9-none'), false);
  assert.deepEqual(s.told.at(-1), ['refused', 'Unknown collage layout fb-9-none']);
  assert.ok(s.actions.setCollageLayout(s.posts()[2].postId, 'ig-grid-1'));
  assert.deepEqual(s.told.at(-1), ['success', 'Post layout changed']);

  const first = s.posts()[0].postId;
  assert.ok(s.actions.setKind(first, true));
  assert.equal(s.social.getState().connectedSlide[first], 1);
  assert.ok(s.actions.addSlide(first));
  assert.equal(s.social.getState().connectedSlide[first], 2);
  assert.equal(s.current().id, s.posts()[0].spreads[2].id);
  assert.ok(s.actions.removeSlide(first, 2));
  assert.equal(s.current().id, s.posts()[0].spreads[1].id);
  assert.ok(s.actions.deletePosts([first, s.posts()[1].postId]));
  assert.deepEqual(s.told.at(-1), ['success', '2 posts deleted']);
  assert.equal(s.posts().length, 1);
});

test('applying a cell layout: frames moved in layer order, extras kept, missing ones added', () => {
  const cases = [
    // frames on the post, layout, frames after, warning
    [5, 'portrait-3-4', 5, ['warning', 'Applied a 3-photo layout', '2 extra photo frames kept in place']],
    [4, 'portrait-3-4', 4, ['warning', 'Applied a 3-photo layout', '1 extra photo frame kept in place']],
    [1, 'portrait-4-1', 4, ['success', 'Applied a 4-photo layout']],
    [4, 'portrait-4-2', 4, ['success', 'Applied a 4-photo layout']],
  ];
  for (const [count, id, after, message] of cases) {
    const s = setup(6);
    s.actions.addPost({ width: 1080, height: 1350 }, 'ig-portrait');
    const spread = s.current();
    const nodes = Array.from({ length: count }, (_, i) => ({
      ...createPhotoNode({ name: `F${i}`, transform: { x: 100 + i * 10, y: 100, width: 200, height: 200, rotation: 15 }, assetId: `a${i + 1}` }), id: `f${i}`, zIndex: i + 1,
    }));
    s.documentStore.getState().load({ ...s.documentStore.getState().document, spreads: s.documentStore.getState().document.spreads.map((x) => (x.id === spread.id ? { ...x, nodes } : x)) });
    const layout = cellLayouts.find((l) => l.id === id);
    assert.ok(s.actions.applyLayout(layout), id);
    assert.deepEqual(s.told.at(-1), message, id);
    const out = s.current().nodes.filter((n) => n.type === 'photo');
    assert.equal(out.length, after, id);
    const boxes = cellLayoutBoxes(layout, { x: 0, y: 0, width: 1080, height: 1350 });
    boxes.forEach((b, i) => {
      const n = out[i];
      assert.deepEqual([n.transform.x, n.transform.y, n.transform.width, n.transform.height, n.transform.rotation], [b.x, b.y, b.width, b.height, 0], `${id} cell ${i}`);
    });
    // Extra frames have not moved; new ones take photos not yet placed.
    for (const n of out.slice(boxes.length)) assert.equal(n.transform.rotation, 15);
    if (after > count) assert.deepEqual(out.slice(count).map((n) => n.assetId), ['a2', 'a3', 'a4']);
    // One undo step puts everything back.
    s.documentStore.getState().undo();
    assert.equal(s.current().nodes.length, count);
  }
});
