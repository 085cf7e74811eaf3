// Texts of the "Face-aware framing" tool.
import { linuxTable } from '../../../i18n/platform-words.js';

const en = {
  run: 'Frame photos on this spread',
  tooltip: 'Uses real face detection; photos not yet analysed are analysed on this Mac now.',
  desktopOnly: 'Face detection runs in the desktop app',
  noFrames: 'This spread has no photo frame yet.',
  reframed: (n) => (n === 1 ? 'Reframed 1 photo frame.' : `Reframed ${n} photo frames.`),
  skipped: (m) => (m === 1 ? ' 1 photo frame could not be analysed and was left as it is.' : ` ${m} photo frames could not be analysed and were left as they are.`),
  locked: (n) => (n === 1 ? ' Left 1 photo with locked content as it is.' : ` Left ${n} photos with locked content as they are.`),
  nothing: 'No photo frame had a detectable face or subject; the spread is unchanged.',
  notRecorded: 'The result could not be recorded in the album. Nothing changed.',
};

const vi = {
  run: 'Căn khung ảnh trên trang này',
  tooltip: 'Dùng nhận diện khuôn mặt thật; ảnh chưa phân tích sẽ được phân tích ngay trên máy Mac này.',
  desktopOnly: 'Nhận diện khuôn mặt chỉ chạy trong ứng dụng máy tính',
  noFrames: 'Trang này chưa có khung ảnh.',
  reframed: (n) => `Đã căn lại ${n} khung ảnh.`,
  skipped: (m) => ` ${m} khung ảnh không phân tích được nên được giữ nguyên.`,
  locked: (n) => ` Giữ nguyên ${n} ảnh đang khóa nội dung.`,
  nothing: 'Không khung ảnh nào có khuôn mặt hay chủ thể nhận ra được; trang không thay đổi.',
  notRecorded: 'Không ghi được kết quả vào album. Không có gì thay đổi.',
};

export const reframeTexts = linuxTable({ vi, en });
export const reframeTextsFor = (locale) => reframeTexts[locale === 'en' ? 'en' : 'vi'];
