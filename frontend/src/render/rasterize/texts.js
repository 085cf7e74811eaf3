// User texts of the rasterizer's errors and warnings in both interface
// languages: export screens, thumbnails and the slideshow show these, with
// the error's own message as the detail.

export const rasterTexts = {
  en: {
    errors: {
      canvasTooLarge: 'The page is too large for the rendering engine at this resolution. Lower the DPI or the page size.',
      canvasUnavailable: 'The rendering engine could not make room for this page. Close other work and try again.',
      effectTooLarge: (name) => `The filter of decoration “${name}” is too large at this resolution. Lower the DPI or remove its filter.`,
      nodeNotFound: 'The layer is no longer on this spread.',
      originalSource: (path) => `The original photo ${path} could not be prepared for printing.`,
      exportSvg: 'The text and shapes of this page could not be drawn.',
      fontNotReady: (faces) => `The font ${faces} did not load in time; the export stopped so that no substitute font is printed.`,
      fontSentinel: (family) => `Font “${family}” has no character that shows it loaded, so it cannot be verified for printing.`,
      rendererUnavailable: 'The print renderer could not be loaded. Restart Nubo Album and try again.',
      aborted: 'Rendering was cancelled.',
      unknown: 'The page could not be rendered.',
    },
    warnings: {
      originalMissingUsedProxy: (subject) => `The original of ${subject} was not found; the preview copy was used.`,
      imageUnavailable: (subject) => `A picture (${subject}) could not be loaded and was left out.`,
      lutUnavailable: (subject) => `The look ${subject} is not available; the photo was graded without it.`,
      fontMissingUsedFallback: (subject) => `The font ${subject} is not installed; a substitute font was used.`,
      filterRegionTooLarge: () => 'An effect was too large for the engine\u2019s filters and was drawn in software.',
      layerNotDrawn: (subject) => `Decoration “${subject}” could not be drawn (too complex, or its drawing is damaged) and was left out.`,
      layerDrawnAtLowerResolution: (subject, warning) => `Decoration “${subject}” is too complex to draw at full resolution and was drawn as a picture at ${warning?.effectiveDpi ?? '?'} DPI.`,
    },
  },
  vi: {
    errors: {
      canvasTooLarge: 'Trang quá lớn đối với bộ dựng hình ở độ phân giải này. Hãy giảm DPI hoặc kích thước trang.',
      canvasUnavailable: 'Bộ dựng hình không đủ bộ nhớ cho trang này. Hãy đóng bớt công việc khác rồi thử lại.',
      effectTooLarge: (name) => `Bộ lọc của hoạ tiết “${name}” quá lớn ở độ phân giải này. Hãy giảm DPI hoặc bỏ bộ lọc của nó.`,
      nodeNotFound: 'Lớp này không còn trên trang đôi.',
      originalSource: (path) => `Không chuẩn bị được ảnh gốc ${path} để in.`,
      exportSvg: 'Không vẽ được chữ và hình của trang này.',
      fontNotReady: (faces) => `Phông ${faces} không tải kịp; việc xuất đã dừng để không in bằng phông thay thế.`,
      fontSentinel: (family) => `Phông “${family}” không có ký tự nào để xác nhận đã tải, nên không thể kiểm tra khi in.`,
      rendererUnavailable: 'Không tải được bộ dựng hình để in. Hãy khởi động lại Nubo Album rồi thử lại.',
      aborted: 'Đã huỷ việc dựng hình.',
      unknown: 'Không dựng được trang.',
    },
    warnings: {
      originalMissingUsedProxy: (subject) => `Không tìm thấy ảnh gốc của ${subject}; đã dùng bản xem trước.`,
      imageUnavailable: (subject) => `Không tải được một hình (${subject}) nên đã bỏ qua.`,
      lutUnavailable: (subject) => `Không có màu phim ${subject}; ảnh được chỉnh màu không có nó.`,
      fontMissingUsedFallback: (subject) => `Chưa cài phông ${subject}; đã dùng phông thay thế.`,
      filterRegionTooLarge: () => 'Một hiệu ứng quá lớn với bộ lọc của trình dựng hình nên đã được vẽ bằng phần mềm.',
      layerNotDrawn: (subject) => `Không vẽ được hình trang trí “${subject}” (quá phức tạp hoặc hình vẽ bị hỏng) nên đã bỏ qua.`,
      layerDrawnAtLowerResolution: (subject, warning) => `Hình trang trí “${subject}” quá phức tạp để vẽ ở độ phân giải đầy đủ nên đã được vẽ thành ảnh ${warning?.effectiveDpi ?? '?'} DPI.`,
    },
  },
};

const table = (locale) => rasterTexts[locale === 'en' ? 'en' : 'vi'];

/** The user text of a rasterizer error in a language ("vi" unless "en"). */
export function rasterErrorText(error, locale = 'vi') {
  const t = table(locale).errors;
  if (error?.name === 'AbortError') return t.aborted;
  switch (error?.name) {
    case 'OriginalSourceError':
      return t.originalSource(error.originalPath ?? '');
    case 'FontReadyError':
      return t.fontNotReady((error.faces ?? []).map((f) => f.family).join(', '));
    case 'FontSentinelError':
      return t.fontSentinel(error.family ?? '');
    case 'ExportSvgError':
      return t.exportSvg;
    case 'RendererUnavailableError':
      return t.rendererUnavailable;
    case 'RenderError':
      if (error.code === 'effectTooLarge') return t.effectTooLarge(/"([^"]*)"/.exec(error.message)?.[1] ?? '');
      return typeof t[error.code] === 'string' ? t[error.code] : t.unknown;
    default:
      return t.unknown;
  }
}

/** The user text of a rendering warning {code, subject, and the fields its sentence names}. */
export function rasterWarningText(warning, locale = 'vi') {
  const fn = table(locale).warnings[warning?.code];
  return fn ? fn(warning.subject ?? '', warning) : String(warning?.code ?? '');
}
