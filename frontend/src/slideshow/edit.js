// One edit of the album document from the slide module: a refused edit
// changes nothing and is reported in the notice area.

import { runDocumentEdit } from '../document/store.js';
import { feedback } from '../ui/index.js';

/** Runs one edit command; → whether it was applied. */
export function slideEdit(documentStore, build, locale) {
  return runDocumentEdit(documentStore, build, {
    locale, report: (shown) => feedback[shown.level === 'warning' ? 'warning' : 'error'](shown.title, shown.message ?? null),
  });
}
