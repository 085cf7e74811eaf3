// The slideshow's image logo: a file chosen with the logo picker is copied
// into the user's logo library, added to the project's resources and used as
// the logo; the stage and the MP4 load it from the project resource when the
// project has a display URL for it, else from its path.

import { fileUrl } from '../invoke-core/bridge.js';
import { NativeError, unexpectedResult } from '../invoke-core/native-error.js';
import { isUserAssetItem, userAssetCommands } from '../invoke-core/user-assets.js';
import { createImageResource } from '../document/model.js';
import { fieldsCommand } from '../document/commands/common.js';
import { openSlideshowOf, validateSlideshow } from '../document/commands/slideshow.js';
import { loadImage } from '../render/graded/inputs.js';

/** The file types a logo picture may have (the picker's filter). */
export const LOGO_EXTENSIONS = Object.freeze(['png', 'jpg', 'jpeg', 'webp']);

export { isUserAssetItem };

const extensionOf = (path) => {
  const name = String(path).split('/').pop();
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
};

/**
 * Copies the chosen picture into the logo library: the library's item
 * {id, name, path, widthPx, heightPx, format}. A file that is not PNG, JPEG
 * or WebP is refused before the call (code invalid_argument); unreadable or
 * undecodable files are refused by the library with its own code.
 */
export async function importLogoFile(path, { invoke } = {}) {
  const command = 'user_asset_import';
  if (typeof path !== 'string' || !path.startsWith('/')) throw new NativeError(command, 'invalid_argument', `Logo path must be absolute: ${path}`);
  if (!LOGO_EXTENSIONS.includes(extensionOf(path))) {
    throw new NativeError(command, 'unsupported_logo', `A logo must be a PNG, JPEG or WebP picture: ${String(path).split('/').pop()}`);
  }
  const answer = await userAssetCommands(invoke).importFiles([path], 'logo');
  if (answer.length !== 1 || answer[0].kind !== 'logo') throw unexpectedResult(command, answer);
  return answer[0];
}

/**
 * The edit that makes a library logo the open slideshow's logo: its picture
 * becomes a project image resource (kept when the project has it already) and
 * the logo an enabled image logo pointing at it; size, place and opacity stay.
 * One undo step.
 */
export function imageLogoCommand(document, item) {
  const resources = Array.isArray(document.resources) ? document.resources : [];
  const made = createImageResource({ name: item.name, sourcePath: item.path, fileName: item.path });
  const existing = resources.find((r) => r?.id === made.id);
  // Two different files with one safe name would share an id: number the newer one.
  let resource = existing && existing.sourcePath !== made.sourcePath ? null : existing ?? made;
  for (let n = 2; !resource; n += 1) {
    const candidate = createImageResource({ name: item.name, sourcePath: item.path, fileName: `${n}-${made.archivePath.split('/').pop()}` });
    const other = resources.find((r) => r?.id === candidate.id);
    if (!other || other.sourcePath === candidate.sourcePath) resource = other ?? candidate;
  }
  const show = openSlideshowOf(document);
  const logo = { ...show.logo, enabled: true, kind: 'image', imagePath: item.path, imageName: item.name, resourceId: resource.id };
  const next = { ...show, logo };
  validateSlideshow(next, document);
  const changes = { slideshow: next };
  if (!resources.includes(resource)) changes.resources = [...resources, resource];
  return fieldsCommand('historySlideshowEdit', document, changes);
}

/**
 * The image loader of the slide renderer: the project resource's display URL
 * (`resourceUrl(id)`, an embedded copy when the source file is gone) else the
 * logo's own path.
 */
export function logoImageLoader({ resourceUrl = () => null, load = loadImage } = {}) {
  return (path, logo) => {
    const url = (logo?.resourceId && resourceUrl(logo.resourceId)) || fileUrl(path);
    return load(url);
  };
}
