// Texts of the Elements and Text tabs and of inserting content, in
// Vietnamese and English; macOS words pass through the Linux table.

import { linuxTable } from '../i18n/platform-words.js';
import { failureDetails } from '../ui/failure.js';
import { probeRefusal } from '../svg/probe-refusal.js';

const s = (n) => (n === 1 ? '' : 's');

export const elementTexts = linuxTable({
  en: {
    locale: 'en',
    tabLabel: 'Elements',
    textTabLabel: 'Text',
    search: 'Search elements',
    categories: {
      all: 'All', shapes: 'Basic shapes', calendar: 'Wedding calendar', floral: 'Floral', seal: 'Seals', ribbon: 'Ribbons',
      frame: 'Frames', editorial: 'Badges', typo: 'Lettering', ornament: 'PNG ornaments', light: 'Light leaks', mine: 'Mine',
    },
    category: 'Category',
    shapeNames: {
      rect: 'Rectangle', ellipse: 'Ellipse', line: 'Line', arch: 'Arch', heart: 'Heart', star: 'Star', hexagon: 'Hexagon',
      diamond: 'Diamond', pill: 'Pill', octagon: 'Octagon', parallelogram: 'Parallelogram', trapezoid: 'Trapezoid', quatrefoil: 'Quatrefoil',
    },
    shapeLayerName: (shape) => `Shape ${shape}`,
    calendarNames: { week: 'Wedding week calendar', month: 'Wedding month calendar' },
    weekdays: ['MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT', 'SUN'],
    monthTitle: '{MMMM} {YYYY}',
    pngNotYet: 'The PNG ornament and lettering catalogue is not available yet',
    noMatch: 'No element matches the search',
    inserted: 'Element inserted',
    unsafeSvg: 'The SVG file is unsafe or damaged',
    noDate: 'The album has no wedding date yet. Enter it, then insert the calendar again.',
    needsDate: 'The wedding calendar needs the album’s wedding date',
    enterDate: 'Enter wedding date',
    noOpen: (noun) => `No ${noun} is open`,
    nounPage: 'page',
    insertOn: (noun) => `Insert on ${noun}`,
    insertHint: 'Click or drag onto the page to insert',
    // user library
    mineTabs: { element: 'Ornaments', logo: 'Logos' },
    lettering: 'Lettering',
    addOwn: 'Add your own files',
    importKinds: { element: 'Import ornaments…', logo: 'Import logos…', lettering: 'Import lettering file (PNG/SVG)…' },
    pickerTitle: { element: 'Import ornaments', logo: 'Import logos', lettering: 'Import lettering' },
    added: (n) => `Added ${n} file${s(n)}`,
    tooMany: (max) => `At most ${max} files can be imported at once`,
    empty: 'No files yet',
    emptyLettering: 'No drawn lettering yet',
    emptyLetteringHint: 'AI-drawn lettering and imported PNG/SVG lettering appear here for reuse.',
    listFailed: 'The list could not be loaded',
    retry: 'Retry',
    loading: 'Loading…',
    desktopOnly: 'Your own files are only available in the desktop app',
    corrupt: 'Your file index is damaged',
    corruptHint: 'The files are still on disk. Rebuilding backs up the old index.',
    rebuild: 'Rebuild index',
    rebuilt: (path) => `Old index backed up: ${path}`,
    rename: 'Rename…',
    renameTitle: 'Rename',
    newName: 'New name',
    nameRule: 'A name needs 1–120 characters',
    trash: 'Move to Trash…',
    trashBody: (name) => `"${name}" will be moved to the Trash. Layers already placed stay as they are.`,
    trashConfirm: 'Move to Trash',
    trashed: 'Moved to Trash',
    cancel: 'Cancel',
    save: 'Save',
    more: 'More actions',
    importFailed: 'The files could not be imported',
    svgRefused: (name) => `“${name}” was not added: the SVG file is unsafe or damaged`,
    svgTooComplex: (name) => `“${name}” was not added: the drawing is too complex to draw`,
    // a file the library refused on import, named by its file name
    fileNotAdded: (file) => `“${file}” was not added`,
    noneAdded: (file, n) => `None of the ${n} files were added: “${file}” was refused`,
    refusal: {
      unsafe: (what) => `It contains ${what}. Nubo Album does not accept that, for safety: remove it in a drawing program or a text editor, then import the file again.`,
      unsafeOther: 'It contains something Nubo Album does not accept, for safety. Save it again from a drawing program as a plain SVG, then import it again.',
      cutOff: 'The file is cut off or damaged. Save it again from a drawing program, then import it again.',
      noSize: 'The drawing has no size. Give it a width and height, or a viewBox, in a drawing program, then import it again.',
      notImage: 'The file is damaged, or it is not a PNG, JPEG, WebP or SVG image. Choose another file.',
      tooLarge: 'Decorations and logos are limited to 40 MB. Make the file smaller, or choose another one.',
      leaveOut: 'Or leave this file out to add the others.',
    },
    actionFailed: 'The action could not be completed',
    badAsset: 'This file is not an image the album can use, it is too large, or it is damaged',
    // text presets
    textPresets: 'Text presets',
    presetLabels: {
      heading: 'Heading', subheading: 'Subheading', coupleNames: 'Couple names', date: 'Wedding date', quote: 'Quote', vertical: 'Vertical text', curved: 'Curved text',
    },
    presetTexts: {
      heading: 'Happily ever after', subheading: 'OUR WEDDING DAY', quote: 'Love is looking in the same direction', vertical: 'FOREVER', curved: 'TOGETHER FOREVER',
    },
    coupleFallback: 'Bride & Groom',
    dateFallback: 'Wedding date',
    textInserted: 'Text added',
  },
  vi: {
    locale: 'vi',
    tabLabel: 'Thành phần',
    textTabLabel: 'Chữ',
    search: 'Tìm thành phần',
    categories: {
      all: 'Tất cả', shapes: 'Hình cơ bản', calendar: 'Lịch cưới', floral: 'Hoa lá', seal: 'Dấu sáp', ribbon: 'Ruy băng',
      frame: 'Khung', editorial: 'Huy hiệu', typo: 'Chữ nghệ thuật', ornament: 'Họa tiết PNG', light: 'Hiệu ứng lóa sáng', mine: 'Của tôi',
    },
    category: 'Nhóm',
    shapeNames: {
      rect: 'Chữ nhật', ellipse: 'Elip', line: 'Đường kẻ', arch: 'Vòm', heart: 'Trái tim', star: 'Ngôi sao', hexagon: 'Lục giác',
      diamond: 'Hình thoi', pill: 'Viên thuốc', octagon: 'Bát giác', parallelogram: 'Hình bình hành', trapezoid: 'Hình thang', quatrefoil: 'Bốn cánh',
    },
    // Some shape names already start with the word ("Hình thoi"): it is not said twice.
    // After "Hình" the name goes on in lower case, as Vietnamese writes it ("Hình trái tim").
    shapeLayerName: (shape) => (/^hình\s/iu.test(shape) ? shape : `Hình ${shape.charAt(0).toLocaleLowerCase('vi')}${shape.slice(1)}`),
    calendarNames: { week: 'Lịch tuần cưới', month: 'Lịch tháng cưới' },
    weekdays: ['T2', 'T3', 'T4', 'T5', 'T6', 'T7', 'CN'],
    monthTitle: 'Tháng {M} {YYYY}',
    pngNotYet: 'Bộ họa tiết và chữ nghệ thuật PNG chưa có trong phiên bản này',
    noMatch: 'Không có thành phần nào khớp với tìm kiếm',
    inserted: 'Đã chèn thành phần',
    unsafeSvg: 'Tệp SVG không an toàn hoặc bị hỏng',
    noDate: 'Album chưa có ngày cưới. Hãy nhập ngày cưới rồi chèn lại lịch.',
    needsDate: 'Lịch cưới cần ngày cưới của album',
    enterDate: 'Nhập ngày cưới',
    noOpen: (noun) => `Chưa mở ${noun} nào`,
    nounPage: 'trang',
    insertOn: (noun) => `Chèn vào ${noun}`,
    insertHint: 'Bấm hoặc kéo vào trang để chèn',
    mineTabs: { element: 'Họa tiết', logo: 'Logo' },
    lettering: 'Chữ vẽ',
    addOwn: 'Thêm tệp của bạn',
    importKinds: { element: 'Nhập họa tiết…', logo: 'Nhập logo…', lettering: 'Nhập tệp chữ vẽ (PNG/SVG)…' },
    pickerTitle: { element: 'Nhập họa tiết', logo: 'Nhập logo', lettering: 'Nhập chữ vẽ' },
    added: (n) => `Đã thêm ${n} tệp`,
    tooMany: (max) => `Mỗi lần chỉ nhập được tối đa ${max} tệp`,
    empty: 'Chưa có tệp nào',
    emptyLettering: 'Chưa có chữ vẽ nào',
    emptyLetteringHint: 'Chữ do AI vẽ và chữ PNG/SVG bạn nhập sẽ hiện ở đây để dùng lại.',
    listFailed: 'Không tải được danh sách',
    retry: 'Thử lại',
    loading: 'Đang tải…',
    desktopOnly: 'Tệp của bạn chỉ dùng được trong ứng dụng máy tính',
    corrupt: 'Chỉ mục tệp của bạn bị hỏng',
    corruptHint: 'Các tệp vẫn còn trên ổ đĩa. Khi dựng lại, chỉ mục cũ được sao lưu.',
    rebuild: 'Dựng lại chỉ mục',
    rebuilt: (path) => `Đã sao lưu chỉ mục cũ: ${path}`,
    rename: 'Đổi tên…',
    renameTitle: 'Đổi tên',
    newName: 'Tên mới',
    nameRule: 'Tên cần từ 1 đến 120 ký tự',
    trash: 'Chuyển vào Thùng rác…',
    trashBody: (name) => `"${name}" sẽ được chuyển vào Thùng rác. Các lớp đã đặt vẫn giữ nguyên.`,
    trashConfirm: 'Chuyển vào Thùng rác',
    trashed: 'Đã chuyển vào Thùng rác',
    cancel: 'Hủy',
    save: 'Lưu',
    more: 'Thao tác khác',
    importFailed: 'Không nhập được các tệp',
    svgRefused: (name) => `Chưa thêm “${name}”: tệp SVG không an toàn hoặc bị hỏng`,
    svgTooComplex: (name) => `Chưa thêm “${name}”: hình vẽ quá phức tạp để hiển thị`,
    fileNotAdded: (file) => `Chưa thêm “${file}”`,
    noneAdded: (file, n) => `Chưa thêm tệp nào trong ${n} tệp: “${file}” bị từ chối`,
    refusal: {
      unsafe: (what) => `Tệp chứa ${what}. Vì lý do an toàn, Nubo Album không nhận phần này: hãy xóa nó trong một chương trình vẽ hoặc trình soạn thảo văn bản, rồi nhập lại tệp.`,
      unsafeOther: 'Tệp chứa nội dung mà Nubo Album không nhận vì lý do an toàn. Hãy lưu lại tệp thành SVG thường từ một chương trình vẽ, rồi nhập lại.',
      cutOff: 'Tệp bị cắt cụt hoặc bị hỏng. Hãy lưu lại tệp từ một chương trình vẽ, rồi nhập lại.',
      noSize: 'Hình vẽ không có kích thước. Hãy đặt chiều rộng và chiều cao, hoặc viewBox, trong một chương trình vẽ, rồi nhập lại.',
      notImage: 'Tệp bị hỏng, hoặc không phải ảnh PNG, JPEG, WebP hay SVG. Hãy chọn tệp khác.',
      tooLarge: 'Họa tiết và logo chỉ được tối đa 40 MB. Hãy làm tệp nhỏ hơn, hoặc chọn tệp khác.',
      leaveOut: 'Hoặc bỏ tệp này ra để thêm các tệp còn lại.',
    },
    actionFailed: 'Không thực hiện được thao tác',
    badAsset: 'Tệp này không phải ảnh album dùng được, quá lớn hoặc bị hỏng',
    textPresets: 'Mẫu chữ',
    presetLabels: {
      heading: 'Tiêu đề', subheading: 'Tiêu đề phụ', coupleNames: 'Tên cô dâu chú rể', date: 'Ngày cưới', quote: 'Trích dẫn', vertical: 'Chữ dọc', curved: 'Chữ uốn cong',
    },
    presetTexts: {
      heading: 'Hạnh phúc trọn đời', subheading: 'NGÀY CƯỚI CỦA CHÚNG MÌNH', quote: 'Yêu là cùng nhau nhìn về một hướng', vertical: 'MÃI MÃI', curved: 'BÊN NHAU MÃI MÃI',
    },
    coupleFallback: 'Cô dâu & Chú rể',
    dateFallback: 'Ngày cưới',
    textInserted: 'Đã thêm chữ',
  },
});

export const elementTextsFor = (locale) => elementTexts[locale === 'en' ? 'en' : 'vi'];

const BAD_ASSET_CODES = ['decode_failed', 'file_too_large', 'unsupported_format', 'invalid_image'];

/** The sentence a failed user-asset call shows, with the core's text as details. */
export function userAssetFailure(error, words, fallback) {
  const details = failureDetails(error);
  if (BAD_ASSET_CODES.includes(error?.code)) return { title: words.badAsset, details };
  if (error?.code === 'desktop_only') return { title: words.desktopOnly, details };
  return { title: fallback, details };
}

/** The refused file's path at the head of the core's text: one of the picked `paths`, else the text up to ": ". */
function refusedPath(message, paths) {
  const picked = paths.filter((p) => message.startsWith(`${p}: `) || message.startsWith(`${p} is `));
  if (picked.length > 0) return picked.reduce((a, b) => (b.length > a.length ? b : a));
  const m = /^(\/[^\n]*?)(?:: | is \d+ MB; )/u.exec(message);
  return m ? m[1] : null;
}

/** What the message says about one refused file, by the core's code and its text after the path. */
function refusalSentence(code, text, r, locale) {
  if (code === 'file_too_large') return r.tooLarge;
  const refused = probeRefusal(code, text.replace(/^: /u, ''), locale);
  if (refused === null) return code === 'decode_failed' ? r.notImage : null;
  if (refused.kind === 'unsafe') return r.unsafe(refused.what);
  return r[refused.kind];
}

/**
 * A failed import of user files as its toast tells it: {title, sentence}.
 * A file the library refused is named by its file name (the core's text
 * starts with its full path) and the sentence says what to remove or change;
 * when several files were picked, none was added and the title says so.
 * Other failures keep the import's headline and the general sentence for
 * their code (`sentence` null). The core's code and text go under Details.
 */
export function assetImportFailure(error, paths, words) {
  const message = typeof error?.message === 'string' ? error.message : '';
  const path = refusedPath(message, Array.isArray(paths) ? paths : []);
  const sentence = path === null ? null : refusalSentence(error?.code, message.slice(path.length), words.refusal, words.locale);
  if (sentence === null) {
    const f = userAssetFailure(error, words, words.importFailed);
    return { title: f.title, sentence: null };
  }
  const file = path.slice(path.lastIndexOf('/') + 1);
  const several = paths.length > 1;
  return {
    title: several ? words.noneAdded(file, paths.length) : words.fileNotAdded(file),
    sentence: several ? `${sentence} ${words.refusal.leaveOut}` : sentence,
  };
}
