// Texts of the "Find font from image" tool.
import { linuxTable } from '../../../i18n/platform-words.js';

const en = {
  choose: 'Choose image…',
  chosen: (name) => `Chosen image: ${name}`,
  identify: 'Identify font',
  hostedOnly: 'Nubo AI offers no free-form requests. Choose another AI source in Settings to identify fonts.',
  cannotOpen: 'This image could not be opened.',
  sends: (provider, name, n) => `Sends to ${provider}: photo “${name}”, a reduced preview at most ${n} px on the long edge.`,
  nothingChosen: 'No image chosen to send yet.',
  textRead: (text) => `Text read: “${text}”`,
  categories: { serif: 'Serif', script: 'Script', sans: 'Sans serif', display: 'Display' },
  match: (n) => `${n}% match`,
  missing: 'This font is not installed on this Mac',
  apply: 'Use for selected text',
  applied: (family) => `Applied “${family}” to the selected text layers.`,
  selectText: 'Select at least one text layer on the spread to apply the font.',
  found: (n) => (n === 1 ? 'Found 1 close font.' : `Found ${n} close fonts.`),
};

const vi = {
  choose: 'Chọn ảnh…',
  chosen: (name) => `Ảnh đã chọn: ${name}`,
  identify: 'Nhận diện phông',
  hostedOnly: 'Nubo AI không nhận yêu cầu tự do. Hãy chọn nguồn AI khác trong Cài đặt để nhận diện phông.',
  cannotOpen: 'Không mở được ảnh này.',
  sends: (provider, name, n) => `Gửi tới ${provider}: ảnh “${name}”, bản xem trước thu nhỏ tối đa ${n} px ở cạnh dài.`,
  nothingChosen: 'Chưa chọn ảnh nào để gửi.',
  textRead: (text) => `Chữ đọc được: “${text}”`,
  categories: { serif: 'Có chân', script: 'Viết tay', sans: 'Không chân', display: 'Trang trí' },
  match: (n) => `Giống ${n}%`,
  missing: 'Phông này chưa được cài trên máy Mac này',
  apply: 'Dùng cho chữ đang chọn',
  applied: (family) => `Đã áp dụng “${family}” cho các lớp chữ đang chọn.`,
  selectText: 'Hãy chọn ít nhất một lớp chữ trên trang để áp dụng phông.',
  found: (n) => `Tìm thấy ${n} phông gần giống.`,
};

export const findFontTexts = linuxTable({ vi, en });
export const findFontTextsFor = (locale) => findFontTexts[locale === 'en' ? 'en' : 'vi'];
