// Texts of the "Draw ornament" tool.
import { linuxTable } from '../../../i18n/platform-words.js';

const en = {
  describe: 'Describe the ornament',
  placeholder: 'For example: a fine, symmetric olive branch',
  describeFirst: 'Describe the ornament first.',
  style: 'Style',
  styles: { 'floral-line': 'Fine floral line', calligraphy: 'Calligraphic flourish', 'wax-seal': 'Wax seal', 'minimal-arch': 'Minimal arch' },
  colour: 'Colour',
  tints: { gold: 'Gold', ink: 'Ink', white: 'White', blush: 'Blush', sage: 'Sage' },
  format: 'Format',
  formats: { svg: 'Vector SVG', png: 'PNG image' },
  hostedSvg: 'Nubo AI creates recolourable vector SVG ornaments (2 credits).',
  draw: 'Draw ornament',
  sends: (provider) => `Sends text only to ${provider}, no photos.`,
  insert: 'Insert on spread',
  inserted: 'Inserted the ornament in the middle of the spread.',
  drawn: 'Ornament drawn. Check it, then insert it on the spread.',
  noSpread: 'No spread is open to insert into.',
  notRecorded: 'The result could not be recorded in the album. Nothing changed.',
  preview: 'Ornament preview',
};

const vi = {
  describe: 'Mô tả họa tiết',
  placeholder: 'Ví dụ: một cành ô liu mảnh, cân đối',
  describeFirst: 'Hãy mô tả họa tiết trước.',
  style: 'Kiểu',
  styles: { 'floral-line': 'Nét hoa lá mảnh', calligraphy: 'Nét bay thư pháp', 'wax-seal': 'Dấu sáp', 'minimal-arch': 'Vòm tối giản' },
  colour: 'Màu',
  tints: { gold: 'Vàng kim', ink: 'Mực', white: 'Trắng', blush: 'Hồng phấn', sage: 'Xanh xô thơm' },
  format: 'Định dạng',
  formats: { svg: 'SVG vector', png: 'Ảnh PNG' },
  hostedSvg: 'Nubo AI vẽ họa tiết SVG vector đổi màu được (2 tín dụng).',
  draw: 'Vẽ họa tiết',
  sends: (provider) => `Chỉ gửi chữ tới ${provider}, không gửi ảnh.`,
  insert: 'Chèn vào trang',
  inserted: 'Đã chèn họa tiết vào giữa trang.',
  drawn: 'Đã vẽ xong họa tiết. Hãy xem lại rồi chèn vào trang.',
  noSpread: 'Chưa mở trang nào để chèn.',
  notRecorded: 'Không ghi được kết quả vào album. Không có gì thay đổi.',
  preview: 'Xem trước họa tiết',
};

export const ornamentTexts = linuxTable({ vi, en });
export const ornamentTextsFor = (locale) => ornamentTexts[locale === 'en' ? 'en' : 'vi'];
