// The export job commands of the backend as the front end uses them: every
// answer is shape-checked, raw bodies travel with the "nubo-export" header,
// and large files go in 64 MiB pieces.

import { call as bridgeCall, exportHeader, invokeRawCommand, isDesktopApp, NO_RAW_INVOKE } from '../invoke-core/bridge.js';
import { NativeError, jsonText } from '../invoke-core/native-error.js';
import { revealInFileManager } from '../invoke-core/frame.js';
import { exportSourcesClear } from '../render/rasterize/sources.js';

/** The largest body that goes in one call; larger files are sent in pieces of this size. */
export const EXPORT_CHUNK_BYTES = 64 * 1024 * 1024;

const isText = (v) => typeof v === 'string';
const isCount = (v) => Number.isInteger(v) && v >= 0;
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function unexpected(command, value) {
  return new NativeError(command, 'contract_violation', `Unexpected result from ${command}: ${jsonText(value)}`);
}

function expect(command, value, ok) {
  if (!ok(value)) throw unexpected(command, value);
  return value;
}

const isWrittenImage = (v) => isObject(v) && isText(v.path) && isText(v.fileName) && isCount(v.bytesWritten)
  && isCount(v.widthPx) && isCount(v.heightPx) && isCount(v.dpi);
const isExportedFile = (v) => isObject(v) && isText(v.path) && isCount(v.sizeBytes);

function byteSize(body) {
  if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return body.byteLength;
  if (typeof Blob !== 'undefined' && body instanceof Blob) return body.size;
  return -1;
}

function slice(body, start, end) {
  if (body instanceof ArrayBuffer) return new Uint8Array(body, start, end - start);
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset + start, end - start);
  return body.slice(start, end);
}

/**
 * The sink over a bridge: {call(command, args), invokeRaw(command, body, headers)},
 * by default the page's own bridge. `desktop` tells whether the app's bridge is there.
 */
export function createExportSink(bridge = {}) {
  const call = bridge.call ?? bridgeCall;
  const raw = bridge.invokeRaw ?? (bridge.call ? null : invokeRawCommand);
  const desktop = bridge.desktop ?? (() => isDesktopApp());

  async function sendRaw(command, body, record) {
    if (!desktop()) throw new NativeError(command, 'desktop_only', `${command} is only available in the desktop app`);
    if (typeof raw !== 'function') throw new NativeError(command, 'contract_violation', NO_RAW_INVOKE);
    return raw(command, body, exportHeader(record));
  }

  const sink = {
    async begin(baseDir, folderName) {
      const out = await call('export_begin', { request: { baseDir, folderName } });
      return expect('export_begin', out, (v) => isObject(v) && isText(v.jobId) && v.jobId !== '' && isText(v.dir));
    },
    async writeImage(jobId, fileName, format, dpi, body) {
      const out = await sendRaw('export_write_image', body, { jobId, fileName, format, dpi });
      return expect('export_write_image', out, isWrittenImage);
    },
    /** One whole file, or pieces of 64 MiB when it is larger; answers {path, sizeBytes}. */
    async writeFile(jobId, fileName, body, { signal } = {}) {
      const size = byteSize(body);
      if (size < 0) throw new NativeError('export_write_file', 'contract_violation', 'a file body must be a Uint8Array, ArrayBuffer or Blob');
      if (size <= EXPORT_CHUNK_BYTES) {
        const out = await sendRaw('export_write_file', body, { jobId, fileName });
        return expect('export_write_file', out, isExportedFile);
      }
      let offset = 0;
      for (;;) {
        signal?.throwIfAborted?.();
        const end = Math.min(size, offset + EXPORT_CHUNK_BYTES);
        const final = end === size;
        const out = await sendRaw('export_write_file_chunk', slice(body, offset, end), { jobId, fileName, offset, final });
        expect('export_write_file_chunk', out, (v) => isObject(v) && v.receivedBytes === end
          && (final ? isExportedFile(v.file) : v.file === null));
        if (final) return out.file;
        offset = end;
      }
    },
    /**
     * Opens a page file that the core encodes from raw rows: `page` is
     * {fileName, format, dpi, quality (1..100, null for PNG), widthPx, heightPx,
     * content {x, y, width, height}, marks (null or {strokePx, segments})}.
     */
    async beginPage(jobId, page) {
      const out = await call('export_page_begin', { request: { jobId, ...page } });
      return expect('export_page_begin', out, (v) => isObject(v) && v.fileName === page.fileName);
    },
    /** Sends `rows` content rows of a begun page (RGBA, content width × 4 bytes a row) from content row `row`. */
    async pageRows(jobId, fileName, row, rows, body) {
      const out = await sendRaw('export_page_rows', body, { jobId, fileName, row, rows });
      return expect('export_page_rows', out, (v) => isObject(v) && v.receivedRows === row + rows);
    },
    /** Writes a page whose rows are all in; answers as writeImage does. */
    async writePage(jobId, fileName) {
      const out = await call('export_page_write', { jobId, fileName });
      return expect('export_page_write', out, isWrittenImage);
    },
    async buildPdf(jobId, fileName, pages) {
      const out = await call('export_build_pdf', { request: { jobId, fileName, pages } });
      return expect('export_build_pdf', out, isText);
    },
    async cancel(jobId) {
      return expect('export_cancel', await call('export_cancel', { jobId }), (v) => typeof v === 'boolean');
    },
    async finish(jobId) {
      const out = await call('export_finish', { jobId });
      return expect('export_finish', out, (v) => isObject(v) && isText(v.dir) && Array.isArray(v.files) && v.files.every(isText));
    },
    async reveal(path) {
      await revealInFileManager(path, call);
    },
    async openInPhotoshop(psdPath) {
      return expect('open_in_photoshop', await call('open_in_photoshop', { psdPath }), isText);
    },
    async clearSources(jobId) {
      return exportSourcesClear(jobId, call);
    },
  };
  return sink;
}

/** Writes one file of a job, whole or in pieces (the PSD and slideshow exports use it too). */
export function writeExportFile(sink, jobId, fileName, body, options) {
  return sink.writeFile(jobId, fileName, body, options);
}
