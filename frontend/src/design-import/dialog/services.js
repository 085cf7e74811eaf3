// What the import dialog calls: the design file picker, the reader, the
// roles, the builder and the review. The dialog takes others in tests.
import { isDesktopApp } from '../../invoke-core/bridge.js';
import { pickOpenPaths } from '../../invoke-core/frame.js';
import { desktopOnly } from '../../invoke-core/native-error.js';
import { readDesignFile } from '../read.js';
import { assignRoles } from '../psd/roles.js';
import { buildFromDesign } from '../build.js';
import { isReviewUntouched, layoutFromReview, reviewFromBuild, storedFromReview } from '../review.js';

/** The one design file the user picks (null when cancelled); desktop only. */
export async function pickDesignFile({ title, filterName }, { desktop = isDesktopApp(), pick = pickOpenPaths } = {}) {
  if (!desktop) throw desktopOnly('dialog_open', 'File dialogs are only available in the desktop app');
  const paths = await pick({ kind: 'designFile', multiple: false, title, filterName });
  return paths[0] ?? null;
}

export const defaultImportServices = Object.freeze({
  pickDesignFile, readDesignFile, assignRoles, buildFromDesign, reviewFromBuild, layoutFromReview, storedFromReview, isReviewUntouched,
});
