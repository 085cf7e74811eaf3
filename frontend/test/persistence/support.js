// A fake command bridge and sample projects for the persistence tests.
import { NativeError } from '../../src/invoke-core/native-error.js';
import { createImageResource } from '../../src/document/model.js';
import { sampleAlbum } from '../document/support/documents.js';

export const flush = async (rounds = 20) => {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
};

/** An album whose first spread's background uses each named image resource. */
export function albumWithImages(files = [], { schemaVersion = 1 } = {}) {
  const doc = sampleAlbum({ inner: 1, layers: 1, assets: 1 });
  doc.resources = files.map(({ name, sourcePath = null }) => createImageResource({ name, sourcePath, fileName: name }));
  doc.spreads.forEach((spread, i) => {
    const r = doc.resources[i];
    if (r) spread.background = { type: 'image', value: `nubo://localhost/asset/${r.name}`, isSplit: false, noise: 0, resourceId: r.id };
  });
  if (schemaVersion !== 1) doc.schemaVersion = schemaVersion;
  return doc;
}

/**
 * A bridge that answers from `handlers` {command: (args) => value | Promise}
 * and records every call; a missing handler fails like an unknown command.
 */
export function fakeBridge(handlers = {}) {
  const calls = [];
  let active = 0;
  const bridge = {
    calls,
    maxActive: { save_nubo_project: 0 },
    handlers,
    of: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
    async invoke(command, args) {
      calls.push({ command, args: structuredClone(args) });
      const handler = handlers[command];
      if (!handler) throw new NativeError(command, 'internal', `no handler for ${command}`);
      if (command === 'save_nubo_project') {
        active += 1;
        bridge.maxActive.save_nubo_project = Math.max(bridge.maxActive.save_nubo_project, active);
      }
      try {
        return await handler(args);
      } finally {
        if (command === 'save_nubo_project') active -= 1;
      }
    },
  };
  return bridge;
}

/** The answer of a successful save: the request's own files first, then the carried names. */
export function saveAnswer({ request }, { modifiedMs = 1000, indexWarning = null, carried = [] } = {}) {
  return {
    archivePath: request.archivePath,
    bytesWritten: 100,
    savedAtIso: '2026-01-01T00:00:00Z',
    modifiedMs,
    revision: request.revision,
    formatVersion: 1,
    embeddedEntries: [
      ...request.embeddedFiles.map((f) => f.archiveRelPath),
      ...new Set([...request.keepEmbedded, ...carried]),
    ],
    indexWarning,
  };
}

export function loadAnswer(path, doc, { entries = [], modifiedMs = 500, indexWarning = null } = {}) {
  return {
    archivePath: path,
    documentJson: JSON.stringify(doc),
    manifest: {},
    modifiedMs,
    fileSizeBytes: 10,
    embeddedEntries: entries,
    embeddedEntryInfo: entries.map((name) => ({ name, sizeBytes: 1 })),
    indexWarning,
  };
}

/** A deferred promise to hold a command in flight. */
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
