// Texts of the design import dialog, the template review screen, the build
// warnings and the import errors, in Vietnamese and English. "{name}"-style
// values are filled by `fill`.

import { fill, templateErrorText } from '../templates/texts.js';
import { designFileExtension } from './native.js';
import { sizeLimitMb } from '../i18n/sizes.js';

export { fill };

export const designImportTexts = Object.freeze({
  en: {
    title: 'Import template from Photoshop',
    intro: 'Photo frames become drop slots, decorations become image layers, text stays a bitmap until you edit it.',
    chooseFile: 'Choose file…',
    chooseAnother: 'Choose another file…',
    pickerTitle: 'Choose a PSD, PSB, AI or PDF file',
    pickerFilter: 'Design files (PSD, PSB, AI, PDF)',
    idle: 'Choose a Photoshop, Illustrator or PDF file to turn into a template.',
    reading: 'Reading file…',
    rebuilding: 'Building layout…',
    saving: 'Saving template…',
    close: 'Close',
    cancel: 'Cancel',
    desktopOnly: 'Desktop app only',
    roles: 'Layer roles',
    roleOf: 'Role of "{layer}"',
    roleNames: { photo: 'Photo frame', background: 'Background', decoration: 'Image layer', text: 'Text (bitmap)', ignore: 'Ignore' },
    kinds: { group: 'Group', pixel: 'Pixels', text: 'Text', smartObject: 'Smart object', adjustment: 'Adjustment', shape: 'Shape', fill: 'Fill' },
    reasons: {
      hidden: 'hidden', adjustment: 'adjustment layer, not reproduced', empty: 'no pixels', guideName: 'named as a guide or note',
      textLayer: 'Photoshop text layer', warpedText: 'warped or path text: bitmap only', photoName: 'named as a photo frame',
      photoGroup: 'inside a photo group', backgroundName: 'named as background', smartObject: 'smart object',
      clippingBase: 'base of a clipping group', clippedIntoFrame: 'sample photo inside a frame', fullCanvasBottom: 'bottom layer covering the page',
      fallback: 'default', userOverride: 'changed by you',
    },
    previewSection: 'Preview',
    modes: { single: 'Single-page template', spread: 'Spread template' },
    sizeLine: '{mode} · {w} × {h} mm · {pw} × {ph} px',
    countsLine: '{frames} photo frames · {images} image layers · {texts} text bitmaps · {ignored} ignored',
    pdfNote: 'AI/PDF files are imported as ONE image layer. Text and shapes inside cannot be edited.',
    readerLog: 'Photoshop features not read',
    whenApplying: 'When applying',
    page: 'Page',
    pages: { leftPage: 'Left page', rightPage: 'Right page', surface: 'Whole surface' },
    applyMode: 'Layers on the spread',
    applyModes: { keep: 'Keep my layers', replace: 'Replace' },
    noSpread: 'No spread is open to apply the template to.',
    warnings: 'Warnings',
    noWarnings: 'No warnings.',
    apply: 'Apply to the open spread',
    save: 'Save to My templates…',
    applied: 'Template applied to the spread',
    saved: 'Added "{name}" to My templates',
    saveTitle: 'Save to My templates',
    name: 'Name',
    group: 'Group',
    suggestedGroups: 'Suggested groups',
    nameRule: 'A name has 1 to 120 characters and no control characters.',
    saveButton: 'Save',
    applyFailed: 'The template could not be applied.',
    saveFailed: 'The template could not be saved.',
    // The review screen
    review: {
      preview: 'Template preview',
      groups: { photo: 'Photo frames', text: 'Text', ornament: 'Ornaments', background: 'Background', unused: 'Unused layers' },
      keepAll: 'Keep all',
      dropAll: 'Drop all',
      edit: 'Edit',
      editItem: 'Edit "{label}"',
      substituteFont: 'substitute font',
      substituteTip: '“{requested}” is not installed; using “{family}” for now.',
      noneKept: 'No layer is kept.',
      shape: 'Frame shape',
      shapes: { rect: 'Rectangle', rounded: 'Rounded', ellipse: 'Ellipse', circle: 'Circle', arch: 'Arch', pill: 'Pill' },
      text: 'Text',
      font: 'Font',
      size: 'Size (pt)',
      backgroundColour: 'Background colour',
      layers: 'Layers',
      previewFailed: 'The preview could not be rendered: {detail}',
    },
    warningTexts: {
      adjustmentLayer: '"{layer}": adjustment layer ({detail}) is not reproduced.',
      layerEffects: '"{layer}": layer effects ({detail}) are not kept.',
      groupBlendMode: 'Group "{layer}": group blend mode ({detail}) is not kept.',
      groupMask: 'Group "{layer}": the group mask is not kept.',
      vectorMaskOnly: '"{layer}": vector mask only, no pixels.',
      warpedText: '"{layer}": warped or path text, kept as a bitmap only.',
      rasterisedText: '"{layer}": text rasterised in Photoshop, imported as an image layer and not editable as text.',
      missingFonts: 'Missing fonts: {fonts}. Text still shows as the bitmap; install the fonts to edit it.',
      noPhotoFrames: 'No photo frame found. Put frames in a "Photo" group or change layer roles below.',
      noResolution: 'The file records no resolution; {dpi} DPI is assumed for the size in mm.',
      blendModeApproximated: '"{layer}": blend mode "{detail}" is replaced by Normal.',
      frameShapeApproximated: '"{layer}": complex mask shape, the photo frame uses a rectangle.',
      clipBaseMissing: '"{layer}": its clipping base is ignored, so it is no longer clipped.',
      aspectMismatch: 'Aspect mismatch: file {sw} × {sh} px (ratio {sa}), album size {tw} × {th} mm (ratio {ta}). The template is fitted, never stretched.',
    },
    errors: {
      notPsd: 'The file is not a Photoshop document.',
      unsupportedColorMode: 'The PSD must be RGB. In Photoshop: Image → Mode → RGB Color.',
      unsupportedBitDepth: 'The PSD must be 8 bits per channel. In Photoshop: Image → Mode → 8 Bits/Channel.',
      noVisibleLayers: 'The file has no visible layer with pixels.',
      parseFailed: 'The Photoshop file could not be read: {detail}',
      tooLarge: 'The Photoshop document is too large to import: the canvas, every layer and every mask may be at most 30,000 px per side and 120 megapixels. Reduce the image size or trim layers that extend far past the canvas in Photoshop.',
      fileTooLarge: 'The Photoshop file is too large to import: this import reads files of up to {limit} MB. Save a copy with fewer or merged layers in Photoshop.',
      tooManyLayers: 'The Photoshop document has too many layers to import (at most 1,000). Merge some layers in Photoshop.',
      noPageSize: 'The PDF page size could not be read.',
      renderUnavailable: 'PDF pages cannot be drawn in this app.',
      noPages: 'The PDF has no pages.',
      passwordProtected: 'The PDF is protected by a password. Save a copy without a password and import that copy.',
      unreadable: 'The PDF could not be read. It may be damaged or not a real PDF file.',
      aiWithoutPdf: 'The AI file was saved without PDF content. In Illustrator: Save As → turn on "Create PDF Compatible File".',
      notDesignFile: 'This is not a PSD, PSB, AI or PDF file.',
      notPsdFile: 'The file is not a Photoshop document (.psd). A large Photoshop document (PSB) must be named .psb, a PDF .pdf.',
      notPsbFile: 'The file is not a large Photoshop document (.psb). A PSD must be named .psd, a PDF .pdf.',
    },
  },
  vi: {
    title: 'Nhập mẫu từ Photoshop',
    intro: 'Khung ảnh thành ô thả ảnh, họa tiết thành lớp ảnh, chữ giữ dạng ảnh cho đến khi bạn sửa.',
    chooseFile: 'Chọn tệp…',
    chooseAnother: 'Chọn tệp khác…',
    pickerTitle: 'Chọn tệp PSD, PSB, AI hoặc PDF',
    pickerFilter: 'Tệp thiết kế (PSD, PSB, AI, PDF)',
    idle: 'Chọn một tệp Photoshop, Illustrator hoặc PDF để làm mẫu.',
    reading: 'Đang đọc tệp…',
    rebuilding: 'Đang dựng bố cục…',
    saving: 'Đang lưu mẫu…',
    close: 'Đóng',
    cancel: 'Hủy',
    desktopOnly: 'Chỉ có trong ứng dụng trên máy tính',
    roles: 'Vai trò các lớp',
    roleOf: 'Vai trò của "{layer}"',
    roleNames: { photo: 'Khung ảnh', background: 'Nền', decoration: 'Lớp ảnh', text: 'Chữ (ảnh)', ignore: 'Bỏ qua' },
    kinds: { group: 'Nhóm', pixel: 'Điểm ảnh', text: 'Chữ', smartObject: 'Smart object', adjustment: 'Lớp chỉnh màu', shape: 'Hình', fill: 'Lớp tô' },
    reasons: {
      hidden: 'đang ẩn', adjustment: 'lớp chỉnh màu, không tái tạo', empty: 'không có điểm ảnh', guideName: 'đặt tên là hướng dẫn hoặc ghi chú',
      textLayer: 'lớp chữ Photoshop', warpedText: 'chữ uốn cong hoặc theo đường: chỉ giữ ảnh', photoName: 'đặt tên là khung ảnh',
      photoGroup: 'nằm trong nhóm ảnh', backgroundName: 'đặt tên là nền', smartObject: 'smart object',
      clippingBase: 'lớp gốc của nhóm cắt', clippedIntoFrame: 'ảnh mẫu trong khung', fullCanvasBottom: 'lớp dưới cùng phủ kín trang',
      fallback: 'mặc định', userOverride: 'do bạn đổi',
    },
    previewSection: 'Xem trước',
    modes: { single: 'Mẫu một trang', spread: 'Mẫu trang đôi' },
    sizeLine: '{mode} · {w} × {h} mm · {pw} × {ph} px',
    countsLine: '{frames} khung ảnh · {images} lớp ảnh · {texts} chữ dạng ảnh · {ignored} bỏ qua',
    pdfNote: 'Tệp AI/PDF được nhập thành MỘT lớp ảnh. Không sửa được chữ và hình bên trong.',
    readerLog: 'Tính năng Photoshop không đọc được',
    whenApplying: 'Khi áp dụng',
    page: 'Trang',
    pages: { leftPage: 'Trang trái', rightPage: 'Trang phải', surface: 'Cả mặt' },
    applyMode: 'Các lớp trên trang',
    applyModes: { keep: 'Giữ các lớp của tôi', replace: 'Thay thế' },
    noSpread: 'Chưa mở trang nào để áp dụng mẫu.',
    warnings: 'Cảnh báo',
    noWarnings: 'Không có cảnh báo.',
    apply: 'Áp dụng cho trang đang mở',
    save: 'Lưu vào Mẫu của tôi…',
    applied: 'Đã áp dụng mẫu cho trang',
    saved: 'Đã thêm "{name}" vào Mẫu của tôi',
    saveTitle: 'Lưu vào Mẫu của tôi',
    name: 'Tên',
    group: 'Nhóm',
    suggestedGroups: 'Nhóm gợi ý',
    nameRule: 'Tên có từ 1 đến 120 ký tự và không có ký tự điều khiển.',
    saveButton: 'Lưu',
    applyFailed: 'Không áp dụng được mẫu.',
    saveFailed: 'Không lưu được mẫu.',
    review: {
      preview: 'Xem trước mẫu',
      groups: { photo: 'Khung ảnh', text: 'Chữ', ornament: 'Họa tiết', background: 'Nền', unused: 'Lớp không dùng' },
      keepAll: 'Giữ tất cả',
      dropAll: 'Bỏ tất cả',
      edit: 'Sửa',
      editItem: 'Sửa "{label}"',
      substituteFont: 'phông thay thế',
      substituteTip: 'Chưa cài “{requested}”; tạm dùng “{family}”.',
      noneKept: 'Không giữ lớp nào.',
      shape: 'Hình khung',
      shapes: { rect: 'Chữ nhật', rounded: 'Bo góc', ellipse: 'Elip', circle: 'Tròn', arch: 'Vòm', pill: 'Viên thuốc' },
      text: 'Nội dung',
      font: 'Phông chữ',
      size: 'Cỡ chữ (pt)',
      backgroundColour: 'Màu nền',
      layers: 'Các lớp',
      previewFailed: 'Không vẽ được bản xem trước: {detail}',
    },
    warningTexts: {
      adjustmentLayer: '"{layer}": lớp chỉnh màu ({detail}) không được tái tạo.',
      layerEffects: '"{layer}": hiệu ứng lớp ({detail}) không được giữ.',
      groupBlendMode: 'Nhóm "{layer}": chế độ hòa trộn của nhóm ({detail}) không được giữ.',
      groupMask: 'Nhóm "{layer}": mặt nạ của nhóm không được giữ.',
      vectorMaskOnly: '"{layer}": chỉ có mặt nạ vector, không có điểm ảnh.',
      warpedText: '"{layer}": chữ uốn cong hoặc theo đường, chỉ giữ dạng ảnh.',
      rasterisedText: '"{layer}": chữ đã chuyển thành ảnh trong Photoshop, nhập thành lớp ảnh và không sửa được như chữ.',
      missingFonts: 'Thiếu phông: {fonts}. Chữ vẫn hiện dạng ảnh; hãy cài phông để sửa chữ.',
      noPhotoFrames: 'Không tìm thấy khung ảnh. Hãy đặt khung vào nhóm "Photo" hoặc đổi vai trò lớp bên dưới.',
      noResolution: 'Tệp không ghi độ phân giải; kích thước mm được tính với {dpi} DPI.',
      blendModeApproximated: '"{layer}": chế độ hòa trộn "{detail}" được thay bằng Normal.',
      frameShapeApproximated: '"{layer}": mặt nạ có hình phức tạp, khung ảnh dùng hình chữ nhật.',
      clipBaseMissing: '"{layer}": lớp gốc của nhóm cắt bị bỏ qua nên lớp này không còn bị cắt.',
      aspectMismatch: 'Lệch tỉ lệ: tệp {sw} × {sh} px (tỉ lệ {sa}), album {tw} × {th} mm (tỉ lệ {ta}). Mẫu được đặt vừa, không bị kéo giãn.',
    },
    errors: {
      notPsd: 'Tệp không phải tài liệu Photoshop.',
      unsupportedColorMode: 'Tệp PSD phải ở hệ màu RGB. Trong Photoshop: Image → Mode → RGB Color.',
      unsupportedBitDepth: 'Tệp PSD phải 8 bit mỗi kênh. Trong Photoshop: Image → Mode → 8 Bits/Channel.',
      noVisibleLayers: 'Tệp không có lớp nào đang hiện và có điểm ảnh.',
      parseFailed: 'Không đọc được tệp Photoshop: {detail}',
      tooLarge: 'Tài liệu Photoshop quá lớn để nhập: khung vẽ, mỗi lớp và mỗi mặt nạ tối đa 30.000 px mỗi cạnh và 120 megapixel. Hãy giảm kích thước ảnh hoặc cắt bớt các lớp tràn xa ra ngoài khung vẽ trong Photoshop.',
      fileTooLarge: 'Tệp Photoshop quá lớn để nhập: chỉ đọc được tệp tối đa {limit} MB. Hãy lưu một bản có ít lớp hơn hoặc đã gộp lớp trong Photoshop.',
      tooManyLayers: 'Tài liệu Photoshop có quá nhiều lớp để nhập (tối đa 1.000). Hãy gộp bớt lớp trong Photoshop.',
      noPageSize: 'Không đọc được kích thước trang PDF.',
      renderUnavailable: 'Ứng dụng này không vẽ được trang PDF.',
      noPages: 'Tệp PDF không có trang nào.',
      passwordProtected: 'Tệp PDF được bảo vệ bằng mật khẩu. Hãy lưu một bản không có mật khẩu rồi nhập bản đó.',
      unreadable: 'Không đọc được tệp PDF. Tệp có thể bị hỏng hoặc không thật sự là PDF.',
      aiWithoutPdf: 'Tệp AI được lưu không kèm nội dung PDF. Trong Illustrator: Save As → bật "Create PDF Compatible File".',
      notDesignFile: 'Đây không phải tệp PSD, PSB, AI hoặc PDF.',
      notPsdFile: 'Tệp không phải tài liệu Photoshop (.psd). Tài liệu Photoshop lớn (PSB) phải có đuôi .psb, tệp PDF phải có đuôi .pdf.',
      notPsbFile: 'Tệp không phải tài liệu Photoshop lớn (.psb). Tệp PSD phải có đuôi .psd, tệp PDF phải có đuôi .pdf.',
    },
  },
});

export const designImportTextsFor = (locale) => (locale === 'en' ? designImportTexts.en : designImportTexts.vi);

/** A number in the user's locale with at most `digits` decimals. */
const number = (value, locale, digits) => Number(value).toLocaleString(locale === 'en' ? 'en' : 'vi', { maximumFractionDigits: digits, minimumFractionDigits: 0 });

/**
 * One build warning as a sentence. Warnings are {code, layer?, detail?,
 * fonts?}; the aspect mismatch's detail holds the source's pixels and
 * aspect and the target's millimetres and aspect; "noResolution" the dpi.
 */
export function warningText(warning, locale) {
  const t = designImportTextsFor(locale).warningTexts;
  const text = t[warning?.code];
  if (!text) return String(warning?.detail ?? warning?.code ?? '');
  if (warning.code === 'aspectMismatch') {
    const d = typeof warning.detail === 'object' && warning.detail !== null ? warning.detail : {};
    return fill(text, {
      sw: number(d.sourceWidthPx ?? 0, locale, 0), sh: number(d.sourceHeightPx ?? 0, locale, 0), sa: number(d.sourceAspect ?? 0, locale, 3),
      tw: number(d.targetWidthMm ?? 0, locale, 0), th: number(d.targetHeightMm ?? 0, locale, 0), ta: number(d.targetAspect ?? 0, locale, 3),
    });
  }
  return fill(text, {
    layer: warning.layer ?? warning.layerName ?? '',
    detail: warning.detail ?? '',
    fonts: (warning.fonts ?? []).join(', '),
    dpi: warning.detail ?? 300,
  });
}

/**
 * A failure of reading, building, applying or saving as {title, details}:
 * the reader's and builder's codes by their own sentence, a Photoshop
 * reading failure with its message, an Illustrator file without PDF content
 * by its advice, anything else through the template library's table.
 */
export function designImportErrorText(error, locale, { fileName = '' } = {}) {
  const e = designImportTextsFor(locale).errors;
  const details = error?.message ?? String(error);
  const name = error?.name;
  if (name === 'PsdReadError' && error.code === 'tooLarge' && Number.isFinite(error.fileLimitBytes)) {
    return { title: fill(e.fileTooLarge, { limit: sizeLimitMb(error.fileLimitBytes) }), details };
  }
  if (name === 'PsdReadError' && e[error.code]) {
    const detail = details.replace(/^The Photoshop file could not be read: /u, '');
    return { title: fill(e[error.code], { detail }), details };
  }
  if (name === 'PdfImportError' && e[error.code]) return { title: e[error.code], details };
  if (error?.code === 'decode_failed' && error?.command === 'read_design_file') {
    // The core refused the file's first bytes for its extension: say what
    // the name promised and the content is not.
    const ext = designFileExtension(fileName);
    if (ext === 'ai') return { title: e.aiWithoutPdf, details };
    if (ext === 'psd') return { title: e.notPsdFile, details };
    if (ext === 'psb') return { title: e.notPsbFile, details };
    if (ext === 'pdf') return { title: e.unreadable, details };
  }
  if (error?.code === 'invalid_argument' && /^Not a design file/u.test(details)) return { title: e.notDesignFile, details };
  return templateErrorText(error, locale);
}
