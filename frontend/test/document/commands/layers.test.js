import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { commandOf } from '../../../src/document/history.js';
import { createElementNode, createPhotoNode, createTextNode } from '../../../src/document/model.js';
import {
  addLayers, bitmapTextToLiveText, canGroupLayers, canUngroupLayers, editLayers, groupLayers, imageElementToLiveText,
  removeLayers, reorderLayers, setLayerOrder, textLayerName, transformLayers, ungroupLayers, widenSelectionToGroups,
} from '../../../src/document/commands/layers.js';
import { sampleAlbum } from '../support/documents.js';

const run = (doc, result) => commandOf(result).apply(doc);
const box = (x = 0) => ({ x, y: 0, width: 100, height: 100 });

function spreadWith(nodes) {
  const doc = sampleAlbum({ inner: 1, layers: 0 });
  doc.spreads[1].nodes = nodes.map((n, i) => ({ ...n, zIndex: i + 1 }));
  return { doc, id: doc.spreads[1].id };
}

const letters = (n) => Array.from({ length: n }, (_, i) => ({ ...createPhotoNode({ transform: box(i), assetId: '' }), id: `node-${String.fromCharCode(97 + i)}` }));
const order = (doc) => doc.spreads[1].nodes.map((n) => n.id.slice(5)).join('');

describe('layer order', () => {
  it('moves chosen layers front, back, forward and backward', () => {
    const { doc, id } = spreadWith(letters(5)); // bottom → top: abcde
    for (const [ids, direction, expected] of [
      [['node-e'], 'forward', 'abcde'],
      [['node-b', 'node-c'], 'forward', 'adbce'],
      [['node-a'], 'backward', 'abcde'],
      [['node-c', 'node-d'], 'backward', 'acdbe'],
      [['node-b', 'node-d'], 'front', 'acebd'],
      [['node-b', 'node-d'], 'back', 'bdace'],
      [['node-d', 'node-e'], 'forward', 'abcde'],
    ]) {
      const next = run(doc, reorderLayers(doc, id, ids, direction));
      assert.equal(order(next), expected, `${ids} ${direction}`);
      assert.deepEqual(next.spreads[1].nodes.map((n) => n.zIndex), [1, 2, 3, 4, 5]);
    }
  });

  it('set order must list every layer once', () => {
    const { doc, id } = spreadWith(letters(3));
    assert.equal(order(run(doc, setLayerOrder(doc, id, ['node-c', 'node-a', 'node-b']))), 'cab');
    assert.throws(() => setLayerOrder(doc, id, ['node-a', 'node-b']), { message: 'Layer order must list every layer exactly once' });
    assert.throws(() => setLayerOrder(doc, id, ['node-a', 'node-a', 'node-b']), { message: 'Layer order must list every layer exactly once' });
    assert.throws(() => setLayerOrder(doc, id, ['node-a', 'node-b', 'node-z']), { code: 'nodeNotFound' });
  });
});

describe('adding, deleting, moving and editing layers', () => {
  it('refuses duplicate ids and bad transforms; adds on top', () => {
    const { doc, id } = spreadWith(letters(2));
    const fresh = createPhotoNode({ transform: box(), assetId: '' });
    const next = run(doc, addLayers(doc, id, [fresh]));
    assert.equal(next.spreads[1].nodes.at(-1).id, fresh.id);
    assert.equal(next.spreads[1].nodes.at(-1).zIndex, 3);
    assert.throws(() => addLayers(doc, id, [{ ...fresh, id: 'node-a' }]), { code: 'invalidNodes', message: 'Duplicate node id node-a' });
    assert.throws(() => addLayers(doc, id, [{ ...fresh, transform: { ...box(), width: 0 } }]), { message: `Invalid transform for node ${fresh.id}` });
  });

  it('deleting keeps fully locked layers and dissolves groups left with one member', () => {
    const [a, b, c] = letters(3);
    const { doc, id } = spreadWith([{ ...a, groupId: 'group-1' }, { ...b, groupId: 'group-1' }, { ...c, lockMode: 'full' }]);
    const next = run(doc, removeLayers(doc, id, ['node-a', 'node-c']));
    assert.deepEqual(next.spreads[1].nodes.map((n) => [n.id, n.groupId]), [['node-b', undefined], ['node-c', undefined]]);
  });

  it('position-locked layers keep their transform; updaters may not change id or type', () => {
    const [a, b] = letters(2);
    const { doc, id } = spreadWith([a, { ...b, lockMode: 'position' }]);
    const next = run(doc, transformLayers(doc, id, { 'node-a': box(50), 'node-b': box(50) }));
    assert.equal(next.spreads[1].nodes[0].transform.x, 50);
    assert.equal(next.spreads[1].nodes[1].transform.x, 1);
    assert.throws(() => transformLayers(doc, id, { 'node-q': box() }), { code: 'nodeNotFound', message: `Node node-q is not on spread ${id}` });
    assert.throws(() => editLayers(doc, id, { 'node-a': (n) => ({ ...n, type: 'text' }) }), { message: 'Updater changed id or type of node node-a' });
  });

  it('groups leave out echoes and locked layers; ungrouping needs a grouped layer', () => {
    const [a, b, c] = letters(3);
    const echo = { ...createPhotoNode({ transform: box(), assetId: 'asset-0' }), id: 'node-e', echoOf: 'node-a', isBackground: true };
    const { doc, id } = spreadWith([a, b, { ...c, locked: true }, echo]);
    assert.throws(() => groupLayers(doc, id, ['node-a', 'node-c', 'node-e']), { message: 'Grouping requires at least two unlocked layers' });
    const result = groupLayers(doc, id, ['node-a', 'node-b', 'node-c', 'node-e']);
    const next = run(doc, result);
    assert.deepEqual(next.spreads[1].nodes.map((n) => n.groupId ?? null), [result.groupId, result.groupId, null, null]);
    assert.equal(canGroupLayers(next.spreads[1], ['node-a', 'node-b']), false);
    assert.equal(canUngroupLayers(next.spreads[1], ['node-a']), true);
    assert.deepEqual(widenSelectionToGroups(next.spreads[1], ['node-a']), ['node-a', 'node-b']);
    const loose = run(next, ungroupLayers(next, id, ['node-b']));
    assert.ok(loose.spreads[1].nodes.every((n) => n.groupId === undefined));
    assert.throws(() => ungroupLayers(loose, id, ['node-a']), { message: 'No grouped layers selected' });
  });
});

describe('live text', () => {
  it('turns an image element into a live text layer keeping its place and look', () => {
    const element = { ...createElementNode({ transform: { ...box(10), rotation: 5 }, assetUrl: '/vault-assets/words/love.png', opacity: 0.5, groupId: 'group-1' }), id: 'node-w' };
    const partner = { ...letters(1)[0], groupId: 'group-1' };
    const { doc, id } = spreadWith([partner, element]);
    const settings = { text: 'Forever and always, my love, my life, my everything\nline two', fontFamily: 'Great Vibes', fontSize: 40, color: '#AABBCC', fontWeight: 400 };
    const next = run(doc, imageElementToLiveText(doc, id, 'node-w', settings));
    const text = next.spreads[1].nodes[1];
    assert.equal(text.type, 'text');
    assert.equal(text.id, 'node-w');
    assert.equal(text.color, '#aabbcc');
    assert.equal(text.opacity, 0.5);
    assert.equal(text.groupId, 'group-1');
    assert.deepEqual(text.transform, element.transform);
    assert.equal(text.name, 'Forever and always, my love, my life, m…');
    assert.equal([...text.name].length, 40);
    assert.equal(textLayerName('short'), 'short');
    for (const [change, message] of [
      [{ text: '  ' }, 'The text for node node-w is empty'],
      [{ fontFamily: '' }, 'The text for node node-w has no font'],
      [{ fontSize: 0 }, 'Invalid font size for node node-w'],
      [{ lineHeight: -1 }, 'Invalid line height for node node-w'],
      [{ fontWeight: 1001 }, 'Invalid font weight for node node-w'],
      [{ color: 'red' }, 'Invalid text colour for node node-w'],
    ]) {
      assert.throws(() => imageElementToLiveText(doc, id, 'node-w', { ...settings, ...change }), { message });
    }
    const svg = { ...element, assetUrl: '/vault-assets/x.svg' };
    const other = spreadWith([svg]);
    assert.throws(() => imageElementToLiveText(other.doc, other.id, 'node-w', settings), { message: 'Node node-w is not an image element' });
  });

  it('shows a bitmap text as live text only when the new node keeps the id and drops the bitmap', () => {
    const text = { ...createTextNode({ transform: box(), text: 'Hi', fontFamily: 'Montserrat', fontSize: 20 }), id: 'node-t', useRasterFallback: true, rasterFallback: { src: '/generated/t.png' } };
    const { doc, id } = spreadWith([text]);
    const live = { ...text, useRasterFallback: false };
    assert.equal(run(doc, bitmapTextToLiveText(doc, id, 'node-t', live)).spreads[1].nodes[0].useRasterFallback, false);
    assert.throws(() => bitmapTextToLiveText(doc, id, 'node-t', text), { message: 'The live text must keep the node id and turn the bitmap off' });
    const plain = spreadWith([{ ...text, useRasterFallback: false }]);
    assert.throws(() => bitmapTextToLiveText(plain.doc, plain.id, 'node-t', live), { message: 'Node node-t is not a text layer shown as a bitmap' });
  });
});
