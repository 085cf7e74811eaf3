// Texts of the "Match colours to reference" tool.
import { linuxTable } from '../../../i18n/platform-words.js';

const en = {
  reference: 'Reference photo',
  noReference: 'The project has no photo with an editing preview yet.',
  targets: (n) => (n === 1 ? 'Writes editable colour settings to 1 selected photo on the spread.' : `Writes editable colour settings to ${n} selected photos on the spread.`),
  selectPhotos: 'Select one or more photos on the spread to match colours.',
  run: 'Match colours',
  desktopOnly: 'Colour matching runs in the desktop app',
  matched: (n) => (n === 1 ? 'Matched colours for 1 photo. Fine-tune it in the Inspector.' : `Matched colours for ${n} photos. Fine-tune them in the Inspector.`),
  notRecorded: 'The result could not be recorded in the album. Nothing changed.',
};

const vi = {
  reference: 'Ảnh tham chiếu',
  noReference: 'Dự án chưa có ảnh nào có bản xem trước để chỉnh.',
  targets: (n) => `Ghi thiết lập màu chỉnh được vào ${n} ảnh đang chọn trên trang.`,
  selectPhotos: 'Hãy chọn một hoặc nhiều ảnh trên trang để khớp màu.',
  run: 'Khớp màu',
  desktopOnly: 'Khớp màu chỉ chạy trong ứng dụng máy tính',
  matched: (n) => `Đã khớp màu cho ${n} ảnh. Tinh chỉnh thêm trong bảng Thuộc tính.`,
  notRecorded: 'Không ghi được kết quả vào album. Không có gì thay đổi.',
};

export const colorMatchTexts = linuxTable({ vi, en });
export const colorMatchTextsFor = (locale) => colorMatchTexts[locale === 'en' ? 'en' : 'vi'];
