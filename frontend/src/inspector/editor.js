// The Inspector's one way to edit: layer edits over the targets (locked photo
// content left out with a throttled warning), spread edits, whole commands,
// and live gestures. A drag of a control or a typing run is one transaction:
// each new value replaces the previous preview, and the step lands when the
// control ends its gesture, another control starts, or it is committed;
// Escape cancels it and puts the values back.

import { editLayers } from '../document/commands/layers.js';
import { findSpread } from '../document/commands/common.js';
import { updateSpread } from '../document/commands/spreads.js';
import { lockedSkipMessage, skipLockedContent } from '../document/commands/frames.js';
import { describeDocumentError } from '../document/errors.js';

export const WARNING_INTERVAL = 1500;

/**
 * The editor over a document store. `notify` is the feedback API; `locale`
 * a function; `now` the clock (tests).
 */
export function createInspectorEditor({ documentStore, notify, locale = () => 'vi', now = () => Date.now() }) {
  let gesture = null; // {key, label, open, cancelled}
  let lastLockWarning = -Infinity;
  let lastLockedError = -Infinity;
  const store = () => documentStore.getState();

  function warnLocked(count) {
    if (count <= 0 || now() - lastLockWarning < WARNING_INTERVAL) return;
    lastLockWarning = now();
    notify.warning(lockedSkipMessage(count, locale()));
  }

  function report(error) {
    if (error?.code === 'contentLocked') {
      if (now() - lastLockedError < WARNING_INTERVAL) return;
      lastLockedError = now();
    }
    const shown = describeDocumentError(error, { locale: locale() });
    if (notify.reportError) notify.reportError(error);
    else notify.warning?.(shown.title, shown.message);
  }

  /** The build of a layer edit: the updater over the targets passing the filter, locked content left out. */
  function layerBuild(spreadId, ids, label, filter, updater) {
    return (document) => {
      const spread = findSpread(document, spreadId);
      const byId = new Map(spread.nodes.map((n) => [n.id, n]));
      const targets = ids.map((id) => byId.get(id)).filter((n) => n && (!filter || filter(n)));
      let updates = new Map(targets.map((n) => [n.id, updater(n)]));
      if (targets.length > 1) {
        const { kept, skipped } = skipLockedContent(spread.nodes, updates);
        updates = kept;
        warnLocked(skipped);
      }
      return editLayers(document, spreadId, new Map([...updates].map(([id, next]) => [id, () => next])), label);
    };
  }

  function apply(build) {
    try {
      if (gesture && !gesture.cancelled) {
        if (!gesture.open) {
          store().begin(gesture.label);
          gesture.open = true;
        }
        store().preview(build);
        return true;
      }
      return store().execute(build);
    } catch (error) {
      report(error);
      return false;
    }
  }

  const editor = {
    nodes(spreadId, ids, label, filter, updater) {
      return apply(layerBuild(spreadId, ids, label, filter, updater));
    },
    all(spreadId, ids, label, updater) {
      return apply(layerBuild(spreadId, ids, label, null, updater));
    },
    spread(spreadId, updater, label = 'historyEditSpread') {
      return apply((d) => updateSpread(d, spreadId, updater, label));
    },
    /** A whole command builder (document → command). */
    run(build) {
      return apply(build);
    },
    /** A control starts a gesture; an open one of another control is committed first. */
    begin(key, label) {
      if (gesture && gesture.key === key && !gesture.cancelled) return;
      editor.end();
      gesture = { key, label, open: false, cancelled: false };
    },
    /** The gesture ends: its step lands (nothing when it changed nothing). */
    end() {
      const g = gesture;
      gesture = null;
      if (g?.open && store().transactionActive) store().commit();
    },
    /** Escape: the values before the gesture come back; later moves of the same drag change nothing. */
    cancel() {
      if (!gesture) return false;
      const was = gesture.open;
      if (was) store().cancel();
      gesture = { ...gesture, open: false, cancelled: true };
      return was;
    },
    /** The control releases a cancelled gesture. */
    release(key) {
      if (gesture?.key === key && gesture.cancelled) gesture = null;
    },
    get cancelledKey() {
      return gesture?.cancelled ? gesture.key : null;
    },
    get activeKey() {
      return gesture && !gesture.cancelled ? gesture.key : null;
    },
    reportError: report,
  };
  return editor;
}
