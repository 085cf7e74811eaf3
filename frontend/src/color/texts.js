// User texts of the grading pipeline and graded photos: what a screen says
// for each error code. Vietnamese is the default language.

import { linuxTable } from '../i18n/platform-words.js';
import { fillText } from '../i18n/fill.js';

const en = {
  webgl_unavailable: 'Photo grading cannot run in this window: {reason}',
  context_lost: 'The graphics processor stopped while grading. Try again.',
  too_large: 'The photo is too large to grade at this size: {reason}',
  unknown_lut: 'The look of this photo is missing, so it is shown without it.',
  load_failed: 'The photo could not be loaded.',
  decode_failed: 'The photo file could not be read.',
  remote_refused: 'Pictures from outside the application are not loaded.',
  internal: 'The photo could not be graded: {reason}',
  softwareEngine: 'Photos are graded without the graphics processor, which is slower.',
};

const vi = {
  webgl_unavailable: 'Không chỉnh màu ảnh được trong cửa sổ này: {reason}',
  context_lost: 'Bộ xử lý đồ hoạ ngừng giữa chừng khi chỉnh màu. Hãy thử lại.',
  too_large: 'Ảnh quá lớn để chỉnh màu ở kích thước này: {reason}',
  unknown_lut: 'Không tìm thấy màu phim (look) của ảnh này nên ảnh được hiển thị không có nó.',
  load_failed: 'Không tải được ảnh.',
  decode_failed: 'Không đọc được tệp ảnh.',
  remote_refused: 'Ứng dụng không tải ảnh từ bên ngoài.',
  internal: 'Không chỉnh màu được ảnh: {reason}',
  softwareEngine: 'Ảnh đang được chỉnh màu không dùng bộ xử lý đồ hoạ nên chậm hơn.',
};

export const gradingTexts = linuxTable({ vi, en });

/** The user text of a grading or picture-loading error in a language ("vi" or "en"). */
export function gradingErrorText(error, locale = 'vi') {
  const table = gradingTexts[locale === 'en' ? 'en' : 'vi'];
  const code = typeof error?.code === 'string' && error.code in table ? error.code : 'internal';
  return fillText(table[code], { reason: error?.message ?? String(error) });
}
