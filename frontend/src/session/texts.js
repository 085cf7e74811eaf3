// Texts of the project session: the user texts of failure codes, the save
// status, the notices and the leave and backup dialogs, in both languages.

import { fillText } from '../i18n/fill.js';
import { linuxTable } from '../i18n/platform-words.js';

export const sessionTexts = linuxTable({
  en: {
    codes: {
      not_found:
        'File or folder not found (the drive may have been unplugged, or the original project file no longer holds its embedded files).',
      path_rejected:
        'Nubo may not write or embed files at this location (a system folder, a hidden folder or the app’s own folder).',
      corrupt_archive: 'The project file is damaged or is not a .nubo file.',
      unsupported_format_version: 'This file was made by a newer Nubo Album. Please update the app.',
      newerSchemaVersion: 'This file was made by a newer Nubo Album. Please update the app.',
      invalidDocument: 'The project content is not valid.',
      already_exists: 'A file with that name already exists there.',
      io: 'Disk read/write error.',
      desktop_only: 'Only available in the Nubo Album desktop app.',
      index_corrupt: 'The project library index file is damaged.',
      external_tool: 'The system could not complete this action.',
      file_too_large:
        'The project is too large to save: its content is over 64 MB or an embedded file is over the limit.',
      invalid_argument: 'The save request was not valid.',
      no_path: 'The album has no project file yet. Use Save As… to choose where to save it.',
      other: 'Something unexpected went wrong.',
    },
    statusSaved: 'Saved',
    statusDirty: 'Unsaved',
    statusSaving: 'Saving…',
    statusError: 'Save failed',
    statusNeverSaved: 'No project file yet',
    statusSavedAt: 'Saved at {time}',
    statusSaveHint: 'Save now',
    statusRetry: 'Retry save',
    statusBackupFailed: 'Could not write a backup: {reason}',
    statusIndexWarning: 'Saved, but the project library could not be updated',
    statusBackupNotInLibrary: 'No automatic backups: the project is not in the project library',
    statusBackupIsBackup: 'This file is inside a backup folder; Nubo does not back it up again',
    openFailed: 'Could not open the project',
    saveFailed: 'Could not save the project',
    quitFailed: 'Could not quit the app',
    backupOpened:
      'Backup restored into the project. The next save (including autosave when you edit) replaces the project with this version.',
    backupCopied: 'The backup was saved as a new project.',
    resourcesMissing:
      '{count} of the project’s own decoration files were found neither on this Mac nor in the project file: {names}. They show as missing on the page.',
    resourceUnreadable: 'The file {name} stored in the project could not be read',
    untitled: 'Untitled album',
    pageLostCrashed: 'The window stopped because its display process crashed, and it was started again.',
    pageLostMemory: 'The window stopped because it needed more memory than Nubo Album lets it use, and it was started again.',
    pageLostUnresponsive: 'The window stopped answering while it drew a decoration, so Nubo Album ended it and started it again.',
    pageLostKilled: 'Nubo Album was closed while it was drawing decorations.',
    pageLostHeld: 'The decorations it was drawing are held: they show as marked boxes until you draw them again.',
    pageLostHeldNamed: ({ names, count }) => (count === 1
      ? `The decoration it was drawing (${names}) is held: it shows as a marked box until you draw it again.`
      : `The decorations it was drawing (${names}) are held: they show as marked boxes until you draw them again.`),
    pageLostAlbum: '“{name}” was open: it was not opened again, so the same fault does not come back at once. Its last autosave is kept. Open it without its decorations to find and delete one that is too heavy, or open it from the library as usual.',
    pageLostOpenHeld: 'Open without decorations',
    heldDecorations: 'This album is open without its decorations: each shows as a marked box that you can select and delete. Nothing else changes in the album.',
    heldDrawAgain: 'Draw decorations again',
    heldStopped: ({ count }) => `${count === 1 ? 'One decoration of this album was' : `${count} decorations of this album were`} being drawn when the window stopped: ${count === 1 ? 'it shows' : 'each shows'} as a marked box that you can select and delete. “Draw decorations again” tries ${count === 1 ? 'it' : 'them one at a time'}.`,
    heldDrawingOneByOne: 'Drawing the decorations again, one at a time…',
    pageLostNoAlbum: 'Your albums are kept as they were last autosaved.',
    openDialogTitle: 'Open Nubo project',
    saveDialogTitle: 'Save Nubo project',
    leaveFailedTitle: 'The album could not be saved',
    leaveFailedQuit: 'Nubo saves “{name}” before quitting, but this save failed: {reason}',
    leaveFailedClose: 'Nubo saves “{name}” before closing it, but this save failed: {reason}',
    leaveFailedSwitch: 'Nubo saves “{name}” before opening another project, but this save failed: {reason}',
    leaveLossSince: 'If you continue anyway, every change since the last successful save at {time} will be lost.',
    leaveLossAll: 'If you continue anyway, every unsaved change to this album will be lost.',
    leaveRetry: 'Retry save',
    leaveAnywayQuit: 'Quit anyway',
    leaveAnywayClose: 'Close anyway',
    leaveAnywaySwitch: 'Open the other project anyway',
    leaveCancel: 'Cancel',
    backupOpenTitle: 'This is a backup',
    backupOpenBody: '“{backup}” is an automatic backup of the project {project}; Nubo never edits a backup in place.',
    backupOpenRestoreTip:
      'Opens this content in place of the original project; the next save, including autosave, replaces the original.',
    backupOpenCopyTip: 'Choose where to save a separate copy; the original stays as it is.',
    backupOpenRestore: 'Restore into the original project',
    backupOpenCopy: 'Save as a new project…',
  },
  vi: {
    codes: {
      not_found:
        'Không tìm thấy tệp hoặc thư mục (có thể ổ đĩa đã bị rút ra, hoặc tệp dự án gốc không còn đủ các tệp nhúng).',
      path_rejected:
        'Nubo không được phép ghi hay nhúng tệp ở vị trí này (thư mục hệ thống, thư mục ẩn hoặc thư mục riêng của ứng dụng).',
      corrupt_archive: 'Tệp dự án bị hỏng hoặc không phải tệp .nubo.',
      unsupported_format_version: 'Tệp này được tạo bằng phiên bản Nubo Album mới hơn. Hãy cập nhật ứng dụng.',
      newerSchemaVersion: 'Tệp này được tạo bằng phiên bản Nubo Album mới hơn. Hãy cập nhật ứng dụng.',
      invalidDocument: 'Nội dung dự án không hợp lệ.',
      already_exists: 'Đã có một tệp trùng tên ở đó.',
      io: 'Lỗi đọc ghi đĩa.',
      desktop_only: 'Chỉ dùng được trong ứng dụng Nubo Album trên máy tính.',
      index_corrupt: 'Tệp chỉ mục thư viện dự án bị hỏng.',
      external_tool: 'Hệ thống không thực hiện được thao tác này.',
      file_too_large: 'Dự án quá lớn để lưu: nội dung vượt 64 MB hoặc một tệp nhúng vượt giới hạn.',
      invalid_argument: 'Yêu cầu lưu không hợp lệ.',
      no_path: 'Album chưa có tệp dự án. Hãy dùng Lưu thành… để chọn chỗ lưu.',
      other: 'Đã xảy ra lỗi không mong muốn.',
    },
    statusSaved: 'Đã lưu',
    statusDirty: 'Chưa lưu',
    statusSaving: 'Đang lưu…',
    statusError: 'Lưu thất bại',
    statusNeverSaved: 'Chưa có tệp dự án',
    statusSavedAt: 'Đã lưu lúc {time}',
    statusSaveHint: 'Lưu ngay',
    statusRetry: 'Thử lưu lại',
    statusBackupFailed: 'Không ghi được bản sao lưu: {reason}',
    statusIndexWarning: 'Đã lưu, nhưng chưa cập nhật được thư viện dự án',
    statusBackupNotInLibrary: 'Không tạo bản sao lưu tự động: dự án chưa có trong thư viện dự án',
    statusBackupIsBackup: 'Đây là tệp trong thư mục sao lưu; Nubo không sao lưu nó thêm',
    openFailed: 'Không mở được dự án',
    saveFailed: 'Không lưu được dự án',
    quitFailed: 'Không thoát được ứng dụng',
    backupOpened:
      'Đã khôi phục bản sao lưu vào dự án. Lần lưu tiếp theo (kể cả tự động lưu khi bạn chỉnh sửa) sẽ thay nội dung dự án bằng bản này.',
    backupCopied: 'Đã lưu bản sao lưu thành dự án mới.',
    resourcesMissing:
      'Không tìm thấy {count} tệp họa tiết riêng của dự án, cả trên máy này lẫn trong tệp dự án: {names}. Trên trang chúng hiện là ô thiếu tệp.',
    resourceUnreadable: 'Không đọc được tệp {name} lưu trong dự án',
    untitled: 'Album chưa đặt tên',
    pageLostCrashed: 'Cửa sổ đã dừng vì tiến trình hiển thị bị lỗi, và đã được khởi động lại.',
    pageLostMemory: 'Cửa sổ đã dừng vì cần nhiều bộ nhớ hơn mức Nubo Album cho phép, và đã được khởi động lại.',
    pageLostUnresponsive: 'Cửa sổ ngừng phản hồi khi đang vẽ một hình trang trí, nên Nubo Album đã dừng và khởi động lại cửa sổ.',
    pageLostKilled: 'Nubo Album đã bị đóng khi đang vẽ các hình trang trí.',
    pageLostHeld: 'Các hình trang trí đang được vẽ lúc đó được giữ lại: chúng hiện là khung được đánh dấu cho đến khi bạn vẽ lại.',
    pageLostHeldNamed: ({ names }) => `Các hình trang trí đang được vẽ lúc đó (${names}) được giữ lại: chúng hiện là khung được đánh dấu cho đến khi bạn vẽ lại.`,
    pageLostAlbum: '“{name}” đang mở: album không được tự mở lại để lỗi không lặp lại ngay. Bản tự lưu gần nhất vẫn được giữ. Hãy mở album không kèm trang trí để tìm và xóa trang trí quá nặng, hoặc mở album từ thư viện như thường lệ.',
    pageLostOpenHeld: 'Mở không kèm trang trí',
    heldDecorations: 'Album đang mở không kèm trang trí: mỗi trang trí hiện là một khung được đánh dấu mà bạn có thể chọn và xóa. Album không thay đổi gì khác.',
    heldDrawAgain: 'Vẽ lại trang trí',
    heldStopped: ({ count }) => `${count} hình trang trí của album này đang được vẽ thì cửa sổ dừng: mỗi hình hiện là một khung được đánh dấu mà bạn có thể chọn và xóa. “Vẽ lại trang trí” sẽ thử lại từng hình một.`,
    heldDrawingOneByOne: 'Đang vẽ lại từng hình trang trí một…',
    pageLostNoAlbum: 'Các album vẫn được giữ như lần tự lưu gần nhất.',
    openDialogTitle: 'Mở dự án Nubo',
    saveDialogTitle: 'Lưu dự án Nubo',
    leaveFailedTitle: 'Không lưu được album',
    leaveFailedQuit: 'Nubo tự lưu album “{name}” trước khi thoát, nhưng lần lưu này thất bại: {reason}',
    leaveFailedClose: 'Nubo tự lưu album “{name}” trước khi đóng, nhưng lần lưu này thất bại: {reason}',
    leaveFailedSwitch: 'Nubo tự lưu album “{name}” trước khi mở dự án khác, nhưng lần lưu này thất bại: {reason}',
    leaveLossSince: 'Nếu vẫn tiếp tục, mọi thay đổi từ lần lưu thành công gần nhất lúc {time} sẽ mất.',
    leaveLossAll: 'Nếu vẫn tiếp tục, mọi thay đổi chưa lưu của album này sẽ mất.',
    leaveRetry: 'Thử lưu lại',
    leaveAnywayQuit: 'Vẫn thoát',
    leaveAnywayClose: 'Vẫn đóng',
    leaveAnywaySwitch: 'Vẫn mở dự án khác',
    leaveCancel: 'Hủy',
    backupOpenTitle: 'Đây là một bản sao lưu',
    backupOpenBody: '“{backup}” là bản sao lưu tự động của dự án {project}; Nubo không sửa trực tiếp bản sao lưu.',
    backupOpenRestoreTip: 'Mở nội dung này thay cho dự án gốc; lần lưu tiếp theo, kể cả tự động lưu, sẽ thay nội dung dự án gốc.',
    backupOpenCopyTip: 'Chọn chỗ lưu một bản riêng; dự án gốc giữ nguyên.',
    backupOpenRestore: 'Khôi phục vào dự án gốc',
    backupOpenCopy: 'Lưu thành dự án mới…',
  },
});

export const textsOf = (locale) => sessionTexts[locale] ?? sessionTexts.vi;

/** The user text of a failure code. */
export function codeText(code, locale) {
  const codes = textsOf(locale).codes;
  return Object.prototype.hasOwnProperty.call(codes, code) && code !== 'other' ? codes[code] : codes.other;
}

/** "{failure}: {reason}" for the open, save and quit failures; the other notices as they stand. */
export function noticeText(key, { code, values } = {}, locale) {
  const t = textsOf(locale);
  const text = fillText(t[key] ?? key, values ?? {});
  if ((key === 'openFailed' || key === 'saveFailed' || key === 'quitFailed') && code) {
    return `${text}: ${codeText(code, locale)}`;
  }
  return text;
}

/** Hours and minutes of a time in the interface language. */
export function clockTime(ms, locale) {
  return new Date(ms).toLocaleTimeString(locale === 'en' ? 'en-GB' : 'vi-VN', { hour: '2-digit', minute: '2-digit' });
}

const REASON_KEYS = {
  quit: ['leaveFailedQuit', 'leaveAnywayQuit'],
  close: ['leaveFailedClose', 'leaveAnywayClose'],
  switch: ['leaveFailedSwitch', 'leaveAnywaySwitch'],
};

/**
 * What the leave dialog shows for a question {reason, code, lastSavedAtMs}
 * and the album's name: {title, body, loss, anyway, cancel, retry}.
 */
export function leaveDialogTexts({ reason, code, lastSavedAtMs }, name, locale) {
  const t = textsOf(locale);
  const [bodyKey, anywayKey] = REASON_KEYS[reason] ?? REASON_KEYS.close;
  const albumName = typeof name === 'string' && name.trim() !== '' ? name.trim() : t.untitled;
  return {
    title: t.leaveFailedTitle,
    body: fillText(t[bodyKey], { name: albumName, reason: codeText(code, locale) }),
    loss:
      typeof lastSavedAtMs === 'number' && Number.isFinite(lastSavedAtMs)
        ? fillText(t.leaveLossSince, { time: clockTime(lastSavedAtMs, locale) })
        : t.leaveLossAll,
    anyway: t[anywayKey],
    cancel: t.leaveCancel,
    retry: t.leaveRetry,
  };
}

const LABEL_KEYS = { empty: 'statusSaved', saved: 'statusSaved', dirty: 'statusDirty', saving: 'statusSaving', error: 'statusError' };

/** The indicator's label and tooltip lines for a save status and the published persistence state. */
export function saveIndicatorTexts(status, published, locale) {
  const t = textsOf(locale);
  const lines = [];
  if (status === 'error' && published.lastError) lines.push(codeText(published.lastError.code, locale));
  else if (!published.filePath) lines.push(t.statusNeverSaved);
  else if (status === 'saved' && typeof published.lastSavedAtMs === 'number') {
    lines.push(fillText(t.statusSavedAt, { time: clockTime(published.lastSavedAtMs, locale) }));
  } else if (status === 'dirty') lines.push(t.statusSaveHint);
  if (published.backupError) lines.push(fillText(t.statusBackupFailed, { reason: codeText(published.backupError.code, locale) }));
  if (published.backupNote === 'notInLibrary') lines.push(t.statusBackupNotInLibrary);
  if (published.backupNote === 'isBackup') lines.push(t.statusBackupIsBackup);
  if (published.indexWarning) lines.push(t.statusIndexWarning);
  return { label: t[LABEL_KEYS[status] ?? 'statusSaved'], tooltip: lines.join(' · '), retry: t.statusRetry };
}

/** The file name of a path. */
export const baseName = (path) => String(path ?? '').split('/').pop();
