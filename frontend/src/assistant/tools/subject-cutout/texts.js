// Texts of the "Subject cut-out" tool.
import { linuxTable } from '../../../i18n/platform-words.js';

const en = {
  photo: 'Photo on spread',
  noFrame: 'This spread has no photo frame yet.',
  headline: 'Text behind the subject (optional)',
  placeholder: 'For example: the couple’s names',
  run: 'Cut out subject',
  done: (method) => `Cut out the subject with ${method}.`,
  methods: { vision: 'macOS Vision', heuristic: 'an estimated matte (macOS Vision unavailable)' },
  noSource: 'This photo has no editing preview or original on disk to cut out.',
  notRecorded: 'The result could not be recorded in the album. Nothing changed.',
};

const vi = {
  photo: 'Ảnh trên trang',
  noFrame: 'Trang này chưa có khung ảnh.',
  headline: 'Chữ phía sau chủ thể (không bắt buộc)',
  placeholder: 'Ví dụ: tên cô dâu chú rể',
  run: 'Tách chủ thể',
  done: (method) => `Đã tách chủ thể bằng ${method}.`,
  methods: { vision: 'macOS Vision', heuristic: 'mặt nạ ước lượng (không có macOS Vision)' },
  noSource: 'Ảnh này không có bản xem trước để chỉnh hay bản gốc trên đĩa để tách.',
  notRecorded: 'Không ghi được kết quả vào album. Không có gì thay đổi.',
};

export const cutoutTexts = linuxTable({ vi, en });
export const cutoutTextsFor = (locale) => cutoutTexts[locale === 'en' ? 'en' : 'vi'];
