// SVG files taken into the user library are read by the sanitiser right after
// the import, before any tile or layer draws them: one the sanitiser refuses
// (a drawing that `use` multiplies into millions of elements, a broken or
// oversized file), or the drawing that stopped the window the last time it
// was painted, goes back out to the Trash and is reported by name, so a
// file the page cannot draw safely never sits in the library.

import { SvgSanitizeError, sanitizeSvg } from '../svg/sanitize.js';
import { StoppedDrawingError, refuseStoppedDrawing } from '../render/stopped-drawing.js';
import { fileUrl } from '../invoke-core/bridge.js';

/** The text of an imported file, read through the asset protocol. */
export async function readAssetText(path) {
  const response = await fetch(fileUrl(path));
  if (!response.ok) throw new Error(`HTTP ${response.status} for ${path}`);
  return response.text();
}

/**
 * Splits imported items into {kept, refused: [{item, error}]}: every SVG item
 * is sanitised; a refused one is moved to the Trash with `moveToTrash(id)`.
 * A file that cannot be read stays (the tile and the insert report it then).
 */
export async function checkImportedSvgs(items, { readText = readAssetText, moveToTrash }) {
  const kept = [];
  const refused = [];
  for (const item of items) {
    if (item.format !== 'svg') {
      kept.push(item);
      continue;
    }
    let markup;
    try {
      markup = await readText(item.path);
    } catch {
      kept.push(item);
      continue;
    }
    try {
      refuseStoppedDrawing(markup, sanitizeSvg(markup), item.name);
      kept.push(item);
    } catch (error) {
      if (!(error instanceof SvgSanitizeError) && !(error instanceof StoppedDrawingError)) throw error;
      refused.push({ item, error });
      try {
        await moveToTrash(item.id);
      } catch {
        // It stays listed; its tile is drawn through the sanitiser and shows the failure.
      }
    }
  }
  return { kept, refused };
}
