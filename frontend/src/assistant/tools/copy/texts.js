// Texts of the "Suggest copy" page, in Vietnamese and English.

import { linuxTable } from '../../../i18n/platform-words.js';

export const copyTexts = linuxTable({
  vi: {
    direction: 'Định hướng (không bắt buộc)',
    directionPlaceholder: 'Ví dụ: ngắn, ấm áp, song ngữ',
    attach: 'Đính kèm ảnh đầu tiên trên trang đôi',
    suggest: 'Gợi ý',
    suggestZone: 'Gợi ý vùng chữ',
    insert: 'Chèn lên trang đôi',
    fonts: 'Phông',
    tone: 'Giọng văn',
    inserted: (name) => `Đã chèn “${name}” lên trang đôi, tránh các khuôn mặt.`,
    zoneUpdated: 'Đã cập nhật vị trí chữ gợi ý từ AI.',
    conceptsReady: (n) => `Có ${n} phương án chữ. Chọn một để chèn.`,
    noSpread: 'Chưa mở trang đôi nào.',
    notRecorded: 'Không ghi được kết quả vào album. Không có gì thay đổi.',
    sendsPhoto: (p, name, n) => `Gửi tới ${p}: ảnh “${name}”, bản xem trước thu nhỏ tối đa ${n} px cạnh dài.`,
    sendsText: (p) => `Chỉ gửi chữ tới ${p}, không gửi ảnh.`,
    concepts: 'Phương án chữ',
  },
  en: {
    direction: 'Direction (optional)',
    directionPlaceholder: 'For example: short, warm, bilingual',
    attach: 'Attach the first photo on the spread',
    suggest: 'Suggest',
    suggestZone: 'Suggest text zone',
    insert: 'Insert on spread',
    fonts: 'Fonts',
    tone: 'Tone',
    inserted: (name) => `Inserted “${name}” on the spread, away from faces.`,
    zoneUpdated: 'Updated suggested text placement from AI.',
    conceptsReady: (n) => `${n} copy ${n === 1 ? 'option' : 'options'} ready. Choose one to insert.`,
    noSpread: 'No spread is open.',
    notRecorded: 'The result could not be recorded in the album. Nothing changed.',
    sendsPhoto: (p, name, n) => `Sends to ${p}: photo “${name}”, a reduced preview at most ${n} px on the long edge.`,
    sendsText: (p) => `Sends text only to ${p}, no photos.`,
    concepts: 'Copy options',
  },
});

export const copyTextsOf = (locale) => copyTexts[locale === 'en' ? 'en' : 'vi'];
