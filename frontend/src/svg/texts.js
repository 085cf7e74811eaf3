// Texts of a refused SVG in Vietnamese and English: the headline, the
// sanitiser's reason as a sentence, and the parser's own text for Details;
// and why a decoration on a spread is not drawn. A drawing over the budget
// will be refused again on every try: its sentence says what is too much and
// what to do instead, never to try again.

import { DRAWING_LIMITS } from './budget.js';
import { SVG_MAX_DEPTH } from './sanitize.js';

const number = (n, locale) => Number(n).toLocaleString(locale === 'en' ? 'en-US' : 'vi-VN');

// What is too much, by the key of the drawing budget that was passed. Path
// budgets count numbers; a point is two of them.
const BOUNDS = {
  en: {
    elements: (n) => `it has more than ${n} parts`,
    buffers: (n) => `its masks, clips, blurs, patterns, see-through groups and blend modes need more than ${n} picture layers of their own`,
    pathPoints: (n) => `its outlines and dashes have more than ${n} points`,
    pathPointsOne: (n) => `one of its outlines has more than ${n} points`,
    textChars: (n) => `it holds more than ${n} characters of text`,
    textCharsOne: (n) => `one of its texts is longer than ${n} characters`,
  },
  vi: {
    elements: (n) => `hình vẽ có hơn ${n} thành phần`,
    buffers: (n) => `mặt nạ, vùng cắt, hiệu ứng làm mờ, họa tiết lặp, nhóm trong suốt và chế độ hòa trộn của hình vẽ cần hơn ${n} lớp ảnh riêng`,
    pathPoints: (n) => `các đường nét và nét đứt của hình vẽ có hơn ${n} điểm`,
    pathPointsOne: (n) => `một đường nét của hình vẽ có hơn ${n} điểm`,
    textChars: (n) => `hình vẽ chứa hơn ${n} ký tự chữ`,
    textCharsOne: (n) => `một đoạn chữ trong hình vẽ dài hơn ${n} ký tự`,
  },
};

// What to take out of a drawing the sanitiser could not read, by the reason
// it names (NOT_WELL_FORMED_REASONS of sanitize.js).
const REMOVE = {
  en: {
    doctypeSubset: 'Its DOCTYPE line declares entities or other definitions in square brackets (“[ … ]”), which Nubo Album does not read, for safety. Delete the part in square brackets, or the whole DOCTYPE line, in a text editor (or save the drawing again as a plain SVG), then add it again.',
    doctype: 'Its DOCTYPE line is not in the usual form. Delete the line that starts with “<!DOCTYPE” in a text editor (or save the drawing again as a plain SVG), then add it again.',
    undefinedEntity: 'It uses a named character such as “&nbsp;” that an SVG file does not define. Replace it with the character itself, or with its number such as “&#160;”, in a text editor, then add it again.',
    notSvg: 'It is not an SVG drawing: its outermost element is not <svg>. Export the drawing as SVG from a drawing program, then add it again.',
    tooDeep: (n) => `Its groups are nested more than ${n} levels deep. Ungroup or flatten the drawing in a vector editor, then add it again.`,
  },
  vi: {
    doctypeSubset: 'Dòng DOCTYPE của tệp khai báo thực thể hoặc định nghĩa khác trong ngoặc vuông (“[ … ]”), phần mà Nubo Album không đọc vì lý do an toàn. Hãy xóa phần trong ngoặc vuông, hoặc cả dòng DOCTYPE, bằng một trình soạn thảo văn bản (hoặc lưu lại hình vẽ thành tệp SVG thường), rồi thêm lại.',
    doctype: 'Dòng DOCTYPE của tệp không ở dạng thông thường. Hãy xóa dòng bắt đầu bằng “<!DOCTYPE” bằng một trình soạn thảo văn bản (hoặc lưu lại hình vẽ thành tệp SVG thường), rồi thêm lại.',
    undefinedEntity: 'Tệp dùng một ký tự đặt tên như “&nbsp;” mà tệp SVG không định nghĩa. Hãy thay nó bằng chính ký tự đó, hoặc bằng mã số của nó như “&#160;”, trong một trình soạn thảo văn bản, rồi thêm lại.',
    notSvg: 'Tệp không phải hình vẽ SVG: phần tử ngoài cùng của nó không phải <svg>. Hãy xuất hình vẽ sang SVG từ một chương trình vẽ, rồi thêm lại.',
    tooDeep: (n) => `Các nhóm trong hình vẽ lồng nhau sâu hơn ${n} cấp. Hãy bỏ nhóm hoặc làm phẳng hình vẽ trong một trình vẽ vector, rồi thêm lại.`,
  },
};

const TEXTS = {
  en: {
    unsafeOrDamaged: 'The SVG file is unsafe or damaged',
    tooLarge: 'SVG markup is too large',
    notWellFormed: 'Not a well-formed SVG document',
    tooComplexTitle: 'The drawing is too complex to draw',
    tooComplex: (why) => `Nubo Album cannot draw it: ${why}. Simplify the drawing in a vector editor, or use a PNG of it.`,
    notDrawn: 'could not be drawn',
    why: {
      held: 'the album is open without its decorations; choose “Draw decorations again” to draw them',
      stopped: 'it was being drawn when the window stopped; choose “Draw decorations again” to try it again, or delete it',
      refused: 'its drawing is unsafe or damaged',
      failed: 'its drawing could not be read',
      imageFailed: 'its picture could not be loaded: the file is missing or damaged',
      spreadTotal: 'the drawings below it on this spread already take all that Nubo Album draws at once; move it to another spread or simplify a drawing',
      zoom: 'at this zoom its masks and effects would take too much memory; zoom out to see it',
    },
  },
  vi: {
    unsafeOrDamaged: 'Tệp SVG không an toàn hoặc bị hỏng',
    tooLarge: 'Mã SVG quá lớn',
    notWellFormed: 'Không phải tài liệu SVG hợp lệ',
    tooComplexTitle: 'Hình vẽ quá phức tạp để hiển thị',
    tooComplex: (why) => `Nubo Album không vẽ được hình này: ${why}. Hãy đơn giản hóa hình vẽ trong một trình vẽ vector, hoặc dùng bản PNG của nó.`,
    notDrawn: 'không vẽ được',
    why: {
      held: 'album đang mở không kèm trang trí; chọn “Vẽ lại trang trí” để vẽ chúng',
      stopped: 'hình đang được vẽ thì cửa sổ dừng; chọn “Vẽ lại trang trí” để thử lại, hoặc xóa nó',
      refused: 'hình vẽ không an toàn hoặc bị hỏng',
      failed: 'không đọc được hình vẽ',
      imageFailed: 'không tải được ảnh của nó: tệp bị thiếu hoặc bị hỏng',
      spreadTotal: 'các hình vẽ nằm dưới nó trên trang này đã dùng hết phần Nubo Album vẽ được cùng lúc; hãy chuyển nó sang trang khác hoặc đơn giản hóa một hình vẽ',
      zoom: 'ở mức thu phóng này, mặt nạ và hiệu ứng của nó sẽ chiếm quá nhiều bộ nhớ; hãy thu nhỏ để xem',
    },
  },
};

const half = (locale) => (locale === 'en' ? 'en' : 'vi');

/** What is too much about a drawing over the budget key `bound` (with its limit), as a phrase. */
export function boundPhrase(bound, locale = 'vi', limit = DRAWING_LIMITS[bound]) {
  const l = half(locale);
  const phrase = BOUNDS[l][bound] ?? BOUNDS[l].elements;
  const shown = bound === 'pathPoints' || bound === 'pathPointsOne' ? Math.floor(limit / 2) : limit;
  return phrase(number(shown, l));
}

/**
 * The sentence that says what to take out of a drawing refused as not
 * well-formed for a reason a person can remove (a DOCTYPE with
 * definitions, a named character, groups nested too deep…), or null.
 */
export function svgRemoveSentence(error, locale = 'vi') {
  const source = error?.cause?.code ? error.cause : error;
  if (source?.code !== 'notWellFormed') return null;
  const text = REMOVE[half(locale)][source.reason];
  if (text === undefined) return null;
  return typeof text === 'function' ? text(number(SVG_MAX_DEPTH, half(locale))) : text;
}

/**
 * {title, message, details} for a SvgSanitizeError or UnsafeSvgError in
 * `locale` ("vi" or "en"). A drawing over the budget gets its own headline
 * and a sentence saying what is too much; one that could not be read for a
 * reason a person can remove, a sentence saying what to remove.
 */
export function svgErrorTexts(error, locale = 'vi') {
  const t = TEXTS[half(locale)];
  const source = error?.cause?.code ? error.cause : error;
  const code = source?.code;
  const details = [error?.message, error?.detail].filter(Boolean).join(': ');
  if (code === 'tooComplex') {
    return { title: t.tooComplexTitle, message: t.tooComplex(boundPhrase(source.reason, locale, source.limit ?? undefined)), details };
  }
  const remove = svgRemoveSentence(error, locale);
  if (remove !== null) return { title: t.unsafeOrDamaged, message: remove, details };
  const message = code === 'tooLarge' ? t.tooLarge : code === 'notWellFormed' ? t.notWellFormed : String(error?.message ?? '');
  return { title: t.unsafeOrDamaged, message, details };
}

/** Whether a sanitiser refusal is the drawing budget's (its headline differs). */
export const isTooComplex = (error) => (error?.cause?.code ?? error?.code) === 'tooComplex';

/** "could not be drawn" in the locale. */
export const notDrawnText = (locale = 'vi') => TEXTS[half(locale)].notDrawn;

/**
 * Why a decoration on a spread is not drawn, from its entry in the drawing
 * plan ({reason, code, bound}), as a phrase in the locale.
 */
export function notDrawnWhy(entry, locale = 'vi') {
  const t = TEXTS[half(locale)];
  if (entry?.reason === 'refused' && entry.code === 'tooComplex' && entry.bound) return boundPhrase(entry.bound, locale);
  if (entry?.code === 'imageFailed') return t.why.imageFailed;
  return t.why[entry?.reason] ?? t.why.failed;
}
