// Whether the web view's 2D canvas applies CSS filters (`ctx.filter`) when it
// draws. Looking at the property is not enough: where the engine lacks canvas
// filters, assigning `ctx.filter` just adds a plain property that reads back
// the same text, and an engine may also accept the value yet draw unfiltered.
// So a black pixel is drawn through invert(1) and read back: only a white
// pixel counts. The answer does not change while the page runs and is kept.
// (Self-contained on purpose: the window tests run this file in the page.)

let known = null;

/**
 * Draws one pixel through a filter on a canvas from `makeCanvas` and answers
 * whether the filter changed it. Any failure (no 2D context, a tainted or
 * unreadable canvas, an exception) answers false.
 */
export function probeCanvasFilters(makeCanvas) {
  try {
    const source = makeCanvas();
    source.width = 1;
    source.height = 1;
    const sctx = source.getContext('2d');
    const target = makeCanvas();
    target.width = 1;
    target.height = 1;
    const ctx = target.getContext('2d', { willReadFrequently: true });
    if (!sctx || !ctx) return false;
    sctx.fillStyle = '#000';
    sctx.fillRect(0, 0, 1, 1);
    ctx.filter = 'invert(1)';
    ctx.drawImage(source, 0, 0);
    const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
    return r > 200 && g > 200 && b > 200 && a > 200;
  } catch {
    return false;
  }
}

/** The page's answer, probed once on a DOM canvas (false without a document). */
export function canvasFiltersApply() {
  if (known === null) {
    const doc = globalThis.document;
    known = doc ? probeCanvasFilters(() => doc.createElement('canvas')) : false;
  }
  return known;
}
