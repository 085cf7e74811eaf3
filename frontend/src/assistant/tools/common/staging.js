// Generated images written to disk for the album: in the desktop app a data
// address (PNG, JPEG or WebP) is staged with `project_stage_generated` and
// becomes an image resource of the document named after its layer. Staging
// that fails keeps the inline data address.

import { fileUrl, isDesktopApp } from '../../../invoke-core/bridge.js';
import { projectStageGenerated } from '../../../invoke-core/frame.js';
import { createImageResource } from '../../../document/model.js';
import { base64Bytes, parseDataUrl } from './canvas.js';

const EXTENSIONS = Object.freeze({ 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp' });

/** The staging extension of a data address ("png", "jpg", "webp"), or null. */
export function stagedExtensionOf(dataUrl) {
  const inline = parseDataUrl(dataUrl);
  return inline ? EXTENSIONS[inline.mimeType] ?? null : null;
}

/**
 * Stages a generated image. Answers {url, resource, path} where `url` is what
 * the layer shows (the staged file, or the data address when it stays
 * inline) and `resource` the new image resource (null when inline). Staging
 * failures are logged, never thrown.
 */
export async function stageGeneratedImage(dataUrl, layerName, {
  stage = projectStageGenerated, desktop = isDesktopApp(), log = console,
} = {}) {
  const ext = stagedExtensionOf(dataUrl);
  if (!desktop || !ext) return { url: dataUrl, resource: null, path: null };
  try {
    const staged = await stage(base64Bytes(parseDataUrl(dataUrl).base64), ext);
    const base = String(layerName ?? '').trim() || 'image';
    const resource = createImageResource({ name: `${base}.${ext}`, sourcePath: staged.path, fileName: `${base}.${ext}` });
    return { url: fileUrl(staged.path), resource, path: staged.path };
  } catch (error) {
    log.warn?.('Could not stage AI ornament PNG on disk; keeping inline image', error);
    return { url: dataUrl, resource: null, path: null };
  }
}
