// What the assistant writes into the album: each callback is one undo step
// through the document's edit commands. Each answers whether the album
// changed; while a canvas gesture is open the edit waits for its end and the
// answer is a promise of it. A refused edit changes nothing and answers false.
import { combinedStep } from '../document/history.js';
import { addLayers } from '../document/commands/layers.js';
import { putResource, updatePhotos, updateSpread } from '../document/commands/spreads.js';
import { isFullyLocked } from '../document/model.js';
import { isFontAvailable } from '../fonts/registry.js';

function patchesOf(patches) {
  const entries = Array.isArray(patches)
    ? patches.map((p) => [p.id, p])
    : patches instanceof Map ? [...patches] : Object.entries(patches ?? {});
  return new Map(entries.map(([id, patch]) => [id, typeof patch === 'function' ? patch : (asset) => ({ ...asset, ...patch, id })]));
}

/**
 * `documentStore`, `workspaceStore`; `spreadId()` the dialog's spread;
 * `fontAvailable(family)`; `log`.
 */
export function createAssistantEditor({ documentStore, workspaceStore, spreadId, fontAvailable = isFontAvailable, log = console }) {
  const refused = (error) => {
    log.warn?.('The assistant result was not recorded in the album', error);
    return false;
  };
  const run = (label, builders, after) => {
    const store = documentStore.getState();
    const finish = (changed) => {
      if (changed) after?.();
      return changed;
    };
    if (store.transactionActive) {
      return store.executeBackground(combinedStep(label, builders)).then(finish, refused);
    }
    try {
      return finish(store.execute(combinedStep(label, builders)));
    } catch (error) {
      return refused(error);
    }
  };
  const resourceSteps = (resources) => (resources ?? []).map((r) => (doc) => putResource(doc, r));

  return {
    onUpdateSpread: (id, updater, resources) =>
      run('historyEditSpread', [...resourceSteps(resources), (doc) => updateSpread(doc, id, updater)]),
    onAddNodes: (layers, resources) => {
      const id = spreadId();
      return run('historyAddLayers', [...resourceSteps(resources), (doc) => addLayers(doc, id, layers)],
        () => workspaceStore?.getState().selectNodes?.(layers.map((l) => l.id)));
    },
    onUpdateAssetsAndSpread: (patches, id, updater) => {
      const steps = [];
      const map = patchesOf(patches);
      if (map.size > 0) steps.push((doc) => updatePhotos(doc, map));
      steps.push((doc) => updateSpread(doc, id, updater));
      return run('historyEditSpread', steps);
    },
    onApplyFont: (family, letterSpacing, lineHeight) => {
      if (!fontAvailable(family)) return false;
      const id = spreadId();
      const doc = documentStore.getState().document;
      const spread = doc?.spreads.find((s) => s.id === id);
      const selected = new Set(workspaceStore?.getState().selectedNodeIds ?? []);
      const targets = new Set((spread?.nodes ?? []).filter((n) => selected.has(n.id) && n.type === 'text' && !isFullyLocked(n)).map((n) => n.id));
      if (targets.size === 0) return false;
      const patch = { fontFamily: family };
      if (Number.isFinite(letterSpacing)) patch.letterSpacing = letterSpacing;
      if (Number.isFinite(lineHeight)) patch.lineHeight = lineHeight;
      return run('historyEditText', [(d) => updateSpread(d, id, (s) => ({ ...s, nodes: s.nodes.map((n) => (targets.has(n.id) ? { ...n, ...patch } : n)) }), 'historyEditText')]);
    },
  };
}
