// The user's template library in the core: each request built here and each
// answer checked before the Mine and Full album panels use it. `invoke` and
// `invokeRaw` are the command channel (the page's bridge unless a test
// passes its own).

import { call, exportHeader, invokeRawCommand, isDesktopApp } from './bridge.js';
import { NativeError, desktopOnly, unexpectedResult } from './native-error.js';
import { pickOpenPaths, pickSavePath } from './frame.js';
import { userAssetCommands } from './user-assets.js';

export const TEMPLATE_NAME_MAX = 120;
export const TEMPLATE_ARCHIVE_EXTENSION = '.nubo-tpl';
const PAGE_MODES = ['single', 'spread', 'album'];

const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const absolute = (v) => typeof v === 'string' && v.startsWith('/');

// The page sides a template is saved with, in millimetres. An item whose
// side lies outside them was not written by a save (an edited or damaged
// index): 0.09 mm lays out as nothing. It is not listed, and loading it is
// refused as damaged.
export const TEMPLATE_SIDE_MM_MIN = 0.1;
export const TEMPLATE_SIDE_MM_MAX = 5080;
const usableSide = (v) => v >= TEMPLATE_SIDE_MM_MIN && v <= TEMPLATE_SIDE_MM_MAX;
/** Whether a template item's page can be laid out (both sides within the saved sizes). */
export const hasUsablePage = (item) => usableSide(item.widthMm) && usableSide(item.heightMm);

/** Whether an answer is a template list item as the library reports it. */
export function isTemplateItem(item) {
  return item !== null && typeof item === 'object' && !Array.isArray(item)
    && typeof item.id === 'string' && item.id !== '' && typeof item.name === 'string'
    && (item.group === null || typeof item.group === 'string') && PAGE_MODES.includes(item.pageMode)
    && finite(item.widthMm) && finite(item.heightMm) && finite(item.createdMs) && finite(item.modifiedMs)
    && (item.previewPath === null || absolute(item.previewPath));
}

/** A template name trimmed: 1 to 120 characters, no control characters. */
export function isValidTemplateName(name) {
  if (typeof name !== 'string') return false;
  const t = name.trim();
  // eslint-disable-next-line no-control-regex
  return t.length >= 1 && [...t].length <= TEMPLATE_NAME_MAX && !/[\u0000-\u001f\u007f]/u.test(t);
}

/** A group trimmed to at most 120 characters; empty means no group (null). */
export function normaliseGroup(group) {
  if (typeof group !== 'string') return null;
  const t = [...group.trim()].slice(0, TEMPLATE_NAME_MAX).join('');
  return t === '' ? null : t;
}

const item = (command, answer) => {
  if (!isTemplateItem(answer)) throw unexpectedResult(command, answer);
  return answer;
};

const damagedPage = (command, item) => new NativeError(command, 'decode_failed',
  `Template ${JSON.stringify(item.id)} is damaged: its page is ${item.widthMm} × ${item.heightMm} mm; each side must be from ${TEMPLATE_SIDE_MM_MIN} to ${TEMPLATE_SIDE_MM_MAX} mm`);

function loaded(command, answer) {
  const ok = answer && typeof answer === 'object' && isTemplateItem(answer.item) && answer.template && typeof answer.template === 'object'
    && Array.isArray(answer.files) && answer.files.every((f) => f && typeof f.fileName === 'string' && absolute(f.path));
  if (!ok) throw unexpectedResult(command, answer);
  if (!hasUsablePage(answer.item)) throw damagedPage(command, answer.item);
  return answer;
}

export function userTemplateCommands(invoke = call, invokeRaw = invokeRawCommand, log = console) {
  const run = async (command, args, check) => check(command, await invoke(command, args));
  return {
    list: () => run('user_template_list', {}, (command, answer) => {
      if (!Array.isArray(answer) || !answer.every(isTemplateItem)) throw unexpectedResult(command, answer);
      const usable = answer.filter(hasUsablePage);
      for (const bad of answer.filter((i) => !hasUsablePage(i))) log.warn?.(`${damagedPage(command, bad).message}; it is not listed`);
      return usable;
    }),
    load: (id) => run('user_template_load', { id }, loaded),
    save(request) {
      const command = 'user_template_save';
      if (!isValidTemplateName(request.name)) throw new NativeError(command, 'invalid_argument', 'Names are 1–120 characters.');
      return run(command, {
        request: {
          id: request.id ?? null,
          name: request.name.trim(),
          group: normaliseGroup(request.group),
          pageMode: request.pageMode,
          widthMm: request.widthMm,
          heightMm: request.heightMm,
          template: request.template,
          previewFile: request.previewFile ?? null,
        },
      }, item);
    },
    async writeFile(templateId, fileName, bytes) {
      const command = 'user_template_write_file';
      const answer = await invokeRaw(command, bytes, exportHeader({ templateId, fileName }));
      if (!answer || !absolute(answer.path) || !finite(answer.sizeBytes)) throw unexpectedResult(command, answer);
      return answer;
    },
    rename(id, name) {
      const command = 'user_template_rename';
      if (!isValidTemplateName(name)) throw new NativeError(command, 'invalid_argument', 'Names are 1–120 characters.');
      return run(command, { id, name: name.trim() }, item);
    },
    setGroup: (id, group) => run('user_template_set_group', { id, group: normaliseGroup(group) }, item),
    moveToTrash: (id) => run('user_template_delete', { id }, () => undefined),
    exportArchive: (id, archivePath) => run('user_template_export_archive', { id, archivePath }, (command, answer) => {
      if (!answer || !absolute(answer.archivePath) || !finite(answer.bytesWritten)) throw unexpectedResult(command, answer);
      return answer;
    }),
    importArchive: (archivePath) => run('user_template_import_archive', { archivePath }, item),
    resetCorruptIndex: () => userAssetCommands(invoke).resetCorruptIndex('templates'),
  };
}

/** The name proposed for an archive: made safe for a file name, or "Template". */
export function archiveBaseName(name) {
  // eslint-disable-next-line no-control-regex
  let t = String(name ?? '').trim().replace(/[/\\:\u0000-\u001f\u007f]/gu, '-').replace(/^\.+/u, '');
  t = [...t].slice(0, TEMPLATE_NAME_MAX).join('').trim();
  return t === '' ? 'Template' : t;
}

export const withArchiveExtension = (path) => (path.toLowerCase().endsWith(TEMPLATE_ARCHIVE_EXTENSION) ? path : `${path}${TEMPLATE_ARCHIVE_EXTENSION}`);

const DIALOGS_DESKTOP_ONLY = 'File dialogs are only available in the desktop app';

/** Asks where to export a template archive; the path with ".nubo-tpl", or null. */
export async function chooseArchiveSavePath(name, title, { desktop = isDesktopApp(), pick = pickSavePath } = {}) {
  if (!desktop) throw desktopOnly('dialog_save', DIALOGS_DESKTOP_ONLY);
  const path = await pick({ kind: 'templateArchive', defaultName: `${archiveBaseName(name)}${TEMPLATE_ARCHIVE_EXTENSION}`, title });
  return path === null ? null : withArchiveExtension(path);
}

/** Asks for template archives to import; the chosen paths, empty when cancelled. */
export async function chooseArchivesToImport(title, { desktop = isDesktopApp(), pick = pickOpenPaths } = {}) {
  if (!desktop) throw desktopOnly('dialog_open', DIALOGS_DESKTOP_ONLY);
  return pick({ kind: 'templateArchive', multiple: true, title });
}
