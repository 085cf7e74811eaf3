// Exporting the mockup: the user's folder, the spread drawn from its original
// photos, the 2400 × 1500 mockup encoded as PNG and written through an export
// job (cancelled when anything fails).

import { MOCKUP_DPI, MOCKUP_HEIGHT, MOCKUP_PAGE_PX, MOCKUP_WIDTH, mockupExportNames } from './geometry.js';

/** An error whose sentence is the mockup's own (its cause's text stays for Details). */
export class MockupError extends Error {
  constructor(code, message, cause) {
    super(message, cause ? { cause } : undefined);
    this.name = 'MockupError';
    this.code = code;
  }
}

/**
 * ctx: {document, spread, options (drawing options with the caption), pageLabel,
 * sceneName, chooseTitle, log}; deps: {chooseFolder(title) → path|null,
 * renderPage(document, spread, widthPx) → canvas|image, drawMockup(W, H, image,
 * options) → canvas, encodePng(canvas) → bytes, sink (begin, writeImage,
 * finish, cancel), release(canvas)}.
 * Answers {status: 'cancelled'} when no folder was chosen, else
 * {status: 'done', dir, path}; throws on failure after cancelling the job.
 */
export async function exportMockup(ctx, deps) {
  const log = ctx.log ?? console;
  const baseDir = await deps.chooseFolder(ctx.chooseTitle);
  if (baseDir === null || baseDir === undefined || baseDir === '') return { status: 'cancelled' };

  const page = await deps.renderPage(ctx.document, ctx.spread, MOCKUP_PAGE_PX);
  let bytes;
  try {
    const canvas = deps.drawMockup(MOCKUP_WIDTH, MOCKUP_HEIGHT, page, ctx.options);
    try {
      bytes = await deps.encodePng(canvas);
    } catch (error) {
      throw new MockupError('encode', `PNG encoding failed: ${error?.message ?? error}`, error);
    } finally {
      deps.release?.(canvas);
    }
  } finally {
    deps.release?.(page);
  }

  const { folderName, fileName } = mockupExportNames(ctx.document?.name, ctx.pageLabel, ctx.sceneName);
  const job = await deps.sink.begin(baseDir, folderName);
  try {
    const written = await deps.sink.writeImage(job.jobId, fileName, 'png', MOCKUP_DPI, bytes);
    const finished = await deps.sink.finish(job.jobId);
    return { status: 'done', dir: finished.dir, path: written.path };
  } catch (error) {
    try {
      await deps.sink.cancel(job.jobId);
    } catch (cancelError) {
      log.warn?.('The mockup export job could not be cancelled', cancelError);
    }
    throw error;
  }
}
