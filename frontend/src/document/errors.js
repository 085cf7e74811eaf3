// Errors of the album document: refused edits, background edits that can no
// longer land, and documents that cannot be loaded.

/** Codes of refused edits with the title a warning shows for each. */
export const DOCUMENT_COMMAND_ERROR_TITLES = Object.freeze({
  spreadNotFound: {
    en: 'This spread is no longer in the album',
    vi: 'Không tìm thấy trang này trong album',
  },
  nodeNotFound: {
    en: 'This layer is no longer on the spread',
    vi: 'Lớp này không còn trên trang',
  },
  assetNotFound: {
    en: 'This photo is no longer in the project',
    vi: 'Ảnh này không còn trong dự án',
  },
  coverLocked: {
    en: 'Front and back covers are fixed: they cannot be deleted, duplicated or moved',
    vi: 'Bìa trước và bìa sau cố định: không thể xóa, nhân đôi hay di chuyển',
  },
  invalidSpreads: {
    en: 'This change would break the spread order, so it was cancelled',
    vi: 'Thao tác này làm hỏng thứ tự trang nên đã bị hủy',
  },
  invalidNodes: {
    en: 'Invalid layer values, so the change was cancelled',
    vi: 'Giá trị lớp không hợp lệ nên thay đổi đã bị hủy',
  },
  invalidAsset: {
    en: 'Invalid photo details, so the change was cancelled',
    vi: 'Thông tin ảnh không hợp lệ nên thay đổi đã bị hủy',
  },
  invalidProjectInfo: {
    en: 'Invalid project details',
    vi: 'Thông tin dự án không hợp lệ',
  },
  contentLocked: {
    en: 'The photo’s content is locked, so the change was cancelled',
    vi: 'Nội dung ảnh đang khóa nên thay đổi đã bị hủy',
  },
});

/** A command builder refused its input; nothing was recorded. */
export class DocumentCommandError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'DocumentCommandError';
    this.code = code;
  }
}

/** A background edit could not land: the album was closed or replaced. */
export class DocumentReplacedError extends Error {
  constructor() {
    super('The album was closed or replaced before the change could be applied');
    this.name = 'DocumentReplacedError';
    this.code = 'document_changed';
  }
}

/** A document text that cannot be loaded ("newerSchemaVersion" or "invalidDocument"). */
export class DocumentMigrationError extends Error {
  constructor(code, message, foundVersion = null) {
    super(message);
    this.name = 'DocumentMigrationError';
    this.code = code;
    this.foundVersion = foundVersion;
  }
}

const MIGRATION_TITLES = Object.freeze({
  newerSchemaVersion: {
    en: 'This file was made by a newer version of Nubo',
    vi: 'Tệp này được tạo bởi phiên bản Nubo mới hơn',
  },
  invalidDocument: {
    en: 'The project file is damaged or not a .nubo file',
    vi: 'Tệp dự án bị hỏng hoặc không đúng định dạng .nubo',
  },
});

const GENERIC_FAILURE_TITLE = Object.freeze({
  en: 'The action could not be completed',
  vi: 'Thao tác không thực hiện được',
});

function pick(texts, locale) {
  return locale === 'en' ? texts.en : texts.vi;
}

/**
 * How the error reporter shows an error thrown by an edit: a warning titled by
 * the code for refused edits, an error for everything else. `title` replaces the
 * generic title of unexpected errors.
 * @returns {{level: 'warning' | 'error', title: string, message: string}}
 */
export function describeDocumentError(error, { locale = 'vi', title } = {}) {
  const message = typeof error?.message === 'string' ? error.message : String(error);
  if (error instanceof DocumentCommandError || error?.name === 'DocumentCommandError') {
    const texts = DOCUMENT_COMMAND_ERROR_TITLES[error.code];
    if (texts) return { level: 'warning', title: pick(texts, locale), message };
  }
  if (error instanceof DocumentMigrationError || error?.name === 'DocumentMigrationError') {
    const texts = error.code === 'newerSchemaVersion'
      ? MIGRATION_TITLES.newerSchemaVersion
      : MIGRATION_TITLES.invalidDocument;
    return { level: 'error', title: pick(texts, locale), message };
  }
  return { level: 'error', title: title ?? pick(GENERIC_FAILURE_TITLE, locale), message };
}
