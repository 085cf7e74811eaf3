// The texts of the "Switch to live text" dialog, in Vietnamese and English.
import { fillText } from '../../i18n/fill.js';

export const liveTextTexts = {
  en: {
    title: 'Switch to live text',
    description: 'The text shows the original bitmap. Live text is editable but may sit slightly differently.',
    working: 'Loading fonts and measuring…',
    deviation: 'Up to {value} {unit} away from the bitmap (estimated from the text box).',
    exceeds: 'The shift exceeds {limit} mm. Check carefully before accepting.',
    accept: 'Switch to live text',
    keep: 'Keep the bitmap',
    changed: 'The layer changed while the fonts were measured. Close and try again.',
    errors: {
      fontMissing: 'Missing fonts: {fonts}. The text stays a bitmap. Install the fonts and try again.',
      noTextData: 'This text bitmap carries no text data, so it cannot become live text.',
      notRasterText: 'This layer is not a text bitmap.',
      fontLoadFailed: 'Font {fonts} could not be loaded.',
      other: 'Something went wrong: {detail}',
    },
  },
  vi: {
    title: 'Chuyển sang chữ sống',
    description: 'Chữ đang hiện bằng ảnh gốc. Chữ sống sửa được nhưng có thể lệch đôi chút.',
    working: 'Đang tải phông và đo chữ…',
    deviation: 'Lệch tối đa {value} {unit} so với ảnh chữ (ước tính từ khung chữ).',
    exceeds: 'Độ lệch vượt quá {limit} mm. Hãy kiểm tra kỹ trước khi đồng ý.',
    accept: 'Chuyển sang chữ sống',
    keep: 'Giữ ảnh chữ',
    changed: 'Lớp đã thay đổi trong lúc đo phông. Hãy đóng và thử lại.',
    errors: {
      fontMissing: 'Thiếu phông: {fonts}. Chữ vẫn là ảnh. Hãy cài các phông này rồi thử lại.',
      noTextData: 'Ảnh chữ này không kèm dữ liệu chữ nên không thể thành chữ sống.',
      notRasterText: 'Lớp này không phải ảnh chữ.',
      fontLoadFailed: 'Không tải được phông {fonts}.',
      other: 'Đã có lỗi: {detail}',
    },
  },
};

export const liveTextTextsFor = (locale) => (locale === 'en' ? liveTextTexts.en : liveTextTexts.vi);

/** The sentence for a failed plan (the technical text goes under Details). */
export function liveTextErrorText(error, locale) {
  const t = liveTextTextsFor(locale).errors;
  const fonts = Array.isArray(error?.fonts) ? error.fonts.join(', ') : '';
  if (error?.name === 'LiveTextSwitchError' && t[error.code]) return fillText(t[error.code], { fonts });
  return fillText(t.other, { detail: error?.message ?? String(error) });
}

/** The deviation line and, above the limit, the warning. */
export function deviationTexts(deviation, locale) {
  const t = liveTextTextsFor(locale);
  const value = deviation.unit === 'mm'
    ? new Intl.NumberFormat(locale === 'en' ? 'en' : 'vi', { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(deviation.value)
    : String(deviation.value);
  return {
    line: fillText(t.deviation, { value, unit: deviation.unit }),
    warning: deviation.exceedsLimit ? fillText(t.exceeds, { limit: locale === 'en' ? '0.5' : '0,5' }) : null,
  };
}
