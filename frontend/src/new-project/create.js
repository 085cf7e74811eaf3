// Create in the new-project dialog: where to save, the new document, saving
// it under the leave guard (the open project is saved first) and the editor
// module it opens in.

import { createDocument, spreadSurfaceKind } from '../document/model.js';
import { failureCode } from '../persistence/errors.js';
import { fillText } from '../i18n/fill.js';
import { defaultProjectName, documentOptions, moduleAfterCreate, photoFolderOf, validateNewProject, wantsQuickDesign } from './form.js';

const isGeometryFailure = (error) => error?.name === 'GeometryError' || error?.code === 'invalidGeometry'
  || (error?.name === 'PersistenceError' && error.info?.code === 'invalidGeometry');

/** The reason a failed Create shows: a geometry error in its own words, else the code's user text. */
export function createFailureReason(error, texts, describeCode) {
  if (isGeometryFailure(error) || error instanceof RangeError) return texts.errGeometry;
  const { code, message } = failureCode(error);
  return describeCode?.(code, message) ?? message;
}

/**
 * Runs Create for a valid form. `deps`: `persistence` (createAt, leave),
 * `askLeave` (the question when the open project cannot be saved),
 * `chooseSavePath` (default name) → path or null, `openModule` (module),
 * `notify` (title, message) for the notice about quick design, `importFolder`
 * (path) that imports the chosen photo folder (answering its summary {added}),
 * `quickDesign` (request) that asks auto design to lay the new album out,
 * `announceQuickDesign` (document id) that says it comes once the photos
 * are in (answering the function that withdraws it),
 * `describeCode` (code, message) → user text, `texts` (this dialog's table).
 *
 * Answers {status: "invalid", errors} | {status: "cancelled"} |
 * {status: "failed", reason} | {status: "created", path, module}.
 */
export async function createNewProject(form, deps) {
  const {
    persistence, askLeave, chooseSavePath, openModule = () => {}, notify = () => {}, describeCode, texts, afterCreate = () => {}, importFolder = () => {},
    quickDesign = () => {}, announceQuickDesign = () => () => {},
  } = deps;
  const errors = validateNewProject(form);
  if (Object.keys(errors).length > 0) return { status: 'invalid', errors };
  try {
    const path = form.filePath ?? (await chooseSavePath(defaultProjectName(form, texts)));
    if (!path) return { status: 'cancelled' };
    const document = createDocument(documentOptions(form, texts));
    let opened = null;
    const went = await persistence.leave('switch', async () => {
      opened = await persistence.createAt(document, path);
    }, askLeave);
    if (!went) return { status: 'cancelled', leave: true };
    const module = moduleAfterCreate(form);
    openModule(module);
    const folder = photoFolderOf(form);
    if (folder) {
      // The folder is imported in the background (the library shows its
      // progress); quick design then lays the album out in one step with the
      // chosen kind of design.
      // Quick design is announced before the import starts, so that no
      // screen says the album has no photos, or offers to design it, while
      // its photos come in.
      const withdraw = wantsQuickDesign(form) ? announceQuickDesign(document.id) : () => {};
      const imported = Promise.resolve(importFolder(folder));
      if (wantsQuickDesign(form)) {
        const target = form.quickDesign === 'layouts' ? 'layouts' : 'templates';
        imported.then((summary) => {
          // The album is laid out on the sheets asked for here; a Stop of the
          // analysis while the photos came in holds for quick design too.
          if (summary && summary.added > 0) {
            quickDesign({
              target, runImmediately: true, quick: true, sheets: document.spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread').length,
              ...(summary.analysisStopped ? { analysisStopped: true } : {}),
            });
          }
          else {
            withdraw();
            notify(texts.quickDesignNoPhotosTitle, fillText(texts.quickDesignNoPhotos, { folder }), { quickDesign: true });
          }
        }, () => withdraw());
      } else {
        imported.catch(() => {});
      }
    }
    await afterCreate(opened?.path ?? path);
    return { status: 'created', path: opened?.path ?? path, module };
  } catch (error) {
    return { status: 'failed', reason: createFailureReason(error, texts, describeCode), error };
  }
}
