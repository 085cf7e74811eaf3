// Texts of a refused SVG in Vietnamese and English: the headline, the
// sanitiser's reason as a sentence, and the parser's own text for Details.

const TEXTS = {
  en: {
    unsafeOrDamaged: 'The SVG file is unsafe or damaged',
    tooLarge: 'SVG markup is too large',
    notWellFormed: 'Not a well-formed SVG document',
  },
  vi: {
    unsafeOrDamaged: 'Tệp SVG không an toàn hoặc bị hỏng',
    tooLarge: 'Mã SVG quá lớn',
    notWellFormed: 'Không phải tài liệu SVG hợp lệ',
  },
};

/** {title, message, details} for a SvgSanitizeError or UnsafeSvgError in `locale` ("vi" or "en"). */
export function svgErrorTexts(error, locale = 'vi') {
  const t = TEXTS[locale] ?? TEXTS.en;
  const code = error?.cause?.code ?? error?.code;
  const message = code === 'tooLarge' ? t.tooLarge : code === 'notWellFormed' ? t.notWellFormed : String(error?.message ?? '');
  return { title: t.unsafeOrDamaged, message, details: [error?.message, error?.detail].filter(Boolean).join(': ') };
}
