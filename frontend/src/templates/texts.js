// Texts of My templates and full-album templates, in Vietnamese and English;
// macOS words pass through the Linux table. "{name}"-style values are filled
// by `fill`.

import { linuxTable } from '../i18n/platform-words.js';
import { boundPhrase } from '../svg/texts.js';
import { probeRefusal } from '../svg/probe-refusal.js';
import { describeFailure, failureDetails } from '../ui/failure.js';

export const templateTexts = linuxTable({
  en: {
    mineTitle: 'My templates',
    albumTitle: 'Full album templates',
    upload: 'Upload',
    uploadTip: 'Upload a PSD as a template',
    uploadNotYet: 'Uploading a PSD as a template is not available yet',
    saveLayout: 'Save layout',
    saveLayoutTip: 'Save the layout of the open spread as a template',
    pagePair: 'Pages {a}–{b}',
    applyHint: 'Double-click to apply',
    saveAlbum: 'Save full album as template…',
    importArchive: 'Import template file (.nubo-tpl)…',
    addTemplate: 'Add template',
    addPsd: 'Import a PSD template…',
    addPsdNotYet: 'Importing a PSD template is not available yet',
    saveAsTemplate: 'Save this {noun} as a template…',
    nouns: { page: 'page', post: 'post', scene: 'scene' },
    search: 'Search templates…',
    thumbSize: 'Thumbnail size',
    small: 'Small',
    large: 'Large',
    all: 'All',
    allCount: 'All ({n})',
    noGroup: 'No group',
    emptyMine: 'No templates yet',
    emptyMineHint: 'Click "Save layout" to save the open spread, or "Upload" a PSD.',
    noMatchMine: 'No template matches.',
    loadingMine: 'Loading templates…',
    mineMenu: 'Template actions',
    emptyAlbum: 'No full-album templates yet',
    emptyAlbumHint: 'Finish a sample album and click "+" → "Save full album as template…", or import a .nubo-tpl file.',
    noMatchAlbum: 'No full-album template matches.',
    loadingAlbum: 'Loading full-album templates…',
    desktopOnlyPanel: 'Desktop app only',
    albumMenu: 'Full-album template actions',
    applyKeep: 'Apply, keep my layers',
    applyReplace: 'Apply, replace',
    applyReplaceArea: 'Apply, replace layers in the area',
    applyLeft: 'Apply to the left page',
    applyRight: 'Apply to the right page',
    applyFill: 'Apply full album & auto-fill photos',
    applyEmpty: 'Apply full album (empty frames)',
    exportArchive: 'Export to file (.nubo-tpl)…',
    rename: 'Rename…',
    changeGroup: 'Change group…',
    delete: 'Delete…',
    dropMenu: 'How to apply the dropped template',
    onePage: '1 page',
    twoPages: '2 pages',
    sizeCm: ' · {w}×{h} cm',
    albumSubtitle: 'Full album · {w}×{h} cm',
    saveLayoutTitle: 'Save layout as template',
    saveLayoutNote: 'Photos are removed and frames become empty slots; text and decorations are kept.',
    saveLayoutSummary: '{frames} photo frames · {layers} layers',
    name: 'Name',
    group: 'Group',
    suggestedGroups: 'Suggested groups',
    save: 'Save',
    cancel: 'Cancel',
    renameTitle: 'Rename template',
    groupTitle: 'Change template group',
    nameRule: 'Names are 1–120 characters.',
    saveAlbumTitle: 'Save full album as template',
    saveAlbumNote: 'Saves covers and all inner spreads as a reusable template. Photos become empty slots; couple names and wedding date update automatically.',
    saveAlbumSummary: '{spreads} spreads · {slots} photo slots · {w}×{h} cm',
    savingAlbum: 'Saving full-album template…',
    exportTitle: 'Export Nubo Album template',
    importTitle: 'Import Nubo Album template',
    saved: 'Saved "{name}"',
    designSaved: 'Added "{name}" to My templates',
    savedAlbum: 'Saved full-album template "{name}"',
    applied: 'Applied template "{name}"',
    applying: 'Applying the template…',
    appliedDrop: 'Applied template {name}',
    appliedMismatch: 'Applied "{name}". Template ratio {sa} differs from the target ratio {ta}: it is fitted, never stretched.',
    applyFailed: 'The template could not be applied',
    photosLeftOne: '1 photo left the {where}: {names}',
    photosLeftMany: '{n} photos left the {where}: {names}',
    photosLeftMore: '{names} and {more} more',
    photosLeftNoteOne: 'The template has no frame left for it. It stays in the photo library, ready to be placed again.',
    photosLeftNoteMany: 'The template has no frames left for them. They stay in the photo library, ready to be placed again.',
    where: { spread: 'spread', page: 'page', post: 'post', scene: 'scene' },
    applyFailedDetail: 'The template could not be applied: {detail}',
    noSpread: 'Open a spread before applying or saving a layout.',
    noInnerSpread: 'Open an album project with at least one inner spread before saving a full-album template.',
    albumConfirmTitle: 'Apply full-album template "{name}"?',
    albumConfirmClips: 'This replaces current spreads and removes {clips} slideshow clips linked to them (undoable with Ctrl+Z).',
    albumConfirmLayers: 'This album already has {layers} layers. Applying the full-album template replaces all current spreads (undoable with Ctrl+Z).',
    albumConfirmButton: 'Apply full album',
    stale: 'The project changed while preparing the template. Please try again.',
    appliedAlbumFilled: 'Applied "{name}" ({spreads} spreads · filled {placed}/{slots} photos)',
    appliedAlbumEmpty: 'Applied "{name}" ({spreads} spreads · {slots} empty frames)',
    albumFailed: 'The full-album template could not be applied: {detail}',
    onlyPicked: 'Only fill client-picked photos ({count})',
    onlyPickedTip: 'When auto-filling photos into the full album, only use photos marked Client Pick',
    autoDesign: 'Auto design',
    autoDesignFromVault: 'Auto design from vault',
    deleteTitle: 'Delete template "{name}"?',
    deleteNote: 'The template moves to the macOS Trash and can be restored from there.',
    deleteButton: 'Move to Trash',
    exported: 'Exported template "{name}"',
    imported: 'Imported template "{name}"',
    importedMany: 'Imported {count} full-album templates',
    corruptTitle: 'The "My templates" index is damaged',
    corruptNote: 'Template files are untouched. Resetting backs up the old index and starts an empty one.',
    resetIndex: 'Reset index…',
    resetTitle: 'Reset the My templates index?',
    resetNote: 'The current index is backed up next to it. Older templates will no longer be listed.',
    resetDone: 'Index reset. Backup: {path}',
    newerTitle: 'The index was made by a newer version',
    newerNote: 'Update Nubo Album to see these templates.',
    listFailedMine: 'My templates could not be loaded: {detail}',
    listFailedAlbum: 'Full-album templates could not be loaded: {detail}',
    retry: 'Retry',
    details: 'Details',
    errors: {
      newerVersion: 'The template was made by a newer version. Update Nubo Album.',
      missingFile: 'The template is missing the file "{name}".',
      damaged: 'The template file is damaged.',
      desktop_only: 'PSD import and My templates need the Nubo Album desktop app.',
      file_too_large: 'The file is too large (2 GB limit).',
      index_corrupt: 'The "My templates" index is damaged',
      path_rejected: 'The file path or name is invalid or located in a restricted folder.',
      not_found: 'The file was not found. The drive may have been disconnected.',
      io: 'The file could not be read from or written to disk.',
      assetRejected: 'An image of this layout is on the web or outside the app’s folders, so it cannot go into a template.',
      tooComplex: 'The drawing “{name}” of this template is too complex to draw: {why}. Simplify it in a vector editor, or use a PNG of it.',
      tooComplexTotal: 'This template holds more complex drawings than Nubo Album draws on one page, from “{name}” on. Simplify its drawings, or use PNG versions of them.',
      tooComplexFile: 'A drawing of this layout is too complex to draw: {why}. Simplify it in a vector editor, or use a PNG of it.',
      stoppedWindow: 'The drawing “{name}” of this template stopped the window the last time Nubo Album painted it, so the template is not taken in. Use a PNG of it, or simplify it in a vector editor.',
      tooLarge: 'This template holds more layers than a page can use: at most 2,000 on one page or spread and 20,000 in a full album.',
      tooMuchData: 'This template’s layout data is larger than Nubo Album reads: at most 64 MB.',
      tooManyValues: 'This template’s layout data holds more values than Nubo Album reads: at most 2,000,000 numbers, texts and settings in all.',
      badSize: 'This template’s page size cannot be used: each side must be from 0.1 mm to 5,080 mm.',
      other: 'Something went wrong: {detail}',
    },
    // a template archive the library or the drawing check refused on import
    archive: {
      notImported: '“{file}” was not imported',
      unsafe: 'Its drawing “{entry}” contains {what}, which Nubo Album does not accept, for safety. Ask whoever made the template to remove it from the drawing and export the template again.',
      unsafeOther: 'Its drawing “{entry}” contains something Nubo Album does not accept, for safety. Ask whoever made the template to save the drawing again as a plain SVG and export the template again.',
      cutOff: 'Its drawing “{entry}” is cut off or damaged. Use another copy of the template file, or ask whoever made it to export it again.',
      noSize: 'Its drawing “{entry}” has no size: no width and height, nor a viewBox. Ask whoever made the template to give the drawing a size and export the template again.',
      notImage: 'Its picture “{entry}” is damaged, or it is not a PNG, JPEG, WebP or SVG image. Use another copy of the template file, or ask whoever made it to export it again.',
      pictureTooLarge: 'Its picture “{entry}” is larger than a template may hold: at most 256 MB for one picture and 512 MB in all. Ask whoever made the template to use smaller pictures.',
      packedTooTight: 'Its file “{entry}” unpacks to more than 200 times its packed size, which Nubo Album refuses, for safety. Ask whoever made the template to export it again from Nubo Album.',
      strayFile: 'It holds “{entry}”, which a template cannot hold: a template holds its layout and PNG, JPEG, WebP or SVG pictures, in no folder. The file is damaged or was not made by Nubo Album.',
      missingPreview: 'Its preview picture “{entry}” is missing, so the file is damaged. Use another copy of it, or ask whoever made it to export it again.',
      missingFile: 'Its layout uses a file “{entry}” that it does not hold, so it is damaged. Use another copy of it, or ask whoever made it to export it again.',
      notTemplate: 'It is not a Nubo Album template file, or it is damaged. Choose a .nubo-tpl file exported from My templates.',
      damaged: 'The template file is damaged. Use another copy of it, or ask whoever made it to export it again.',
      newer: 'It was made by a newer version of Nubo Album. Update Nubo Album, then import it again.',
      beforeOne: 'The template chosen before it was imported.',
      beforeMany: 'The {n} templates chosen before it were imported.',
      afterOne: 'The file chosen after it was not imported: import it again.',
      afterMany: 'The {n} files chosen after it were not imported: import them again.',
    },
  },
  vi: {
    mineTitle: 'Mẫu của tôi',
    albumTitle: 'Mẫu trọn album',
    upload: 'Tải lên',
    uploadTip: 'Tải lên một tệp PSD làm mẫu',
    uploadNotYet: 'Chưa thể tải tệp PSD lên làm mẫu',
    saveLayout: 'Lưu bố cục',
    saveLayoutTip: 'Lưu bố cục của trang đang mở thành mẫu',
    pagePair: 'Trang {a}–{b}',
    applyHint: 'Nhấp đúp để áp dụng',
    saveAlbum: 'Lưu cả album thành mẫu…',
    importArchive: 'Nhập tệp mẫu (.nubo-tpl)…',
    addTemplate: 'Thêm mẫu',
    addPsd: 'Nhập mẫu từ PSD…',
    addPsdNotYet: 'Chưa thể nhập mẫu từ PSD',
    saveAsTemplate: 'Lưu {noun} này thành mẫu…',
    nouns: { page: 'trang', post: 'bài đăng', scene: 'cảnh' },
    search: 'Tìm mẫu…',
    thumbSize: 'Cỡ hình thu nhỏ',
    small: 'Nhỏ',
    large: 'Lớn',
    all: 'Tất cả',
    allCount: 'Tất cả ({n})',
    noGroup: 'Không nhóm',
    emptyMine: 'Chưa có mẫu nào',
    emptyMineHint: 'Bấm "Lưu bố cục" để lưu trang đang mở, hoặc "Tải lên" một tệp PSD.',
    noMatchMine: 'Không có mẫu nào khớp.',
    loadingMine: 'Đang tải mẫu…',
    mineMenu: 'Thao tác với mẫu',
    emptyAlbum: 'Chưa có mẫu trọn album nào',
    emptyAlbumHint: 'Hoàn thiện một album mẫu rồi bấm "+" → "Lưu cả album thành mẫu…", hoặc nhập một tệp .nubo-tpl.',
    noMatchAlbum: 'Không có mẫu trọn album nào khớp.',
    loadingAlbum: 'Đang tải mẫu trọn album…',
    desktopOnlyPanel: 'Chỉ có trong ứng dụng máy tính',
    albumMenu: 'Thao tác với mẫu trọn album',
    applyKeep: 'Áp dụng, giữ các lớp của tôi',
    applyReplace: 'Áp dụng, thay thế',
    applyReplaceArea: 'Áp dụng, thay các lớp trong vùng',
    applyLeft: 'Áp dụng cho trang trái',
    applyRight: 'Áp dụng cho trang phải',
    applyFill: 'Áp dụng cả album và tự điền ảnh',
    applyEmpty: 'Áp dụng cả album (khung trống)',
    exportArchive: 'Xuất ra tệp (.nubo-tpl)…',
    rename: 'Đổi tên…',
    changeGroup: 'Đổi nhóm…',
    delete: 'Xóa…',
    dropMenu: 'Áp dụng mẫu vừa thả như thế nào',
    onePage: '1 trang',
    twoPages: '2 trang',
    sizeCm: ' · {w}×{h} cm',
    albumSubtitle: 'Trọn album · {w}×{h} cm',
    saveLayoutTitle: 'Lưu bố cục thành mẫu',
    saveLayoutNote: 'Ảnh được gỡ ra và khung thành ô trống; chữ và trang trí được giữ lại.',
    saveLayoutSummary: '{frames} khung ảnh · {layers} lớp',
    name: 'Tên',
    group: 'Nhóm',
    suggestedGroups: 'Nhóm gợi ý',
    save: 'Lưu',
    cancel: 'Hủy',
    renameTitle: 'Đổi tên mẫu',
    groupTitle: 'Đổi nhóm của mẫu',
    nameRule: 'Tên dài từ 1 đến 120 ký tự.',
    saveAlbumTitle: 'Lưu cả album thành mẫu',
    saveAlbumNote: 'Lưu bìa và mọi trang đôi bên trong thành một mẫu dùng lại được. Ảnh thành ô trống; tên cô dâu chú rể và ngày cưới tự cập nhật.',
    saveAlbumSummary: '{spreads} trang đôi · {slots} ô ảnh · {w}×{h} cm',
    savingAlbum: 'Đang lưu mẫu trọn album…',
    exportTitle: 'Xuất mẫu Nubo Album',
    importTitle: 'Nhập mẫu Nubo Album',
    saved: 'Đã lưu "{name}"',
    designSaved: 'Đã thêm "{name}" vào Mẫu của tôi',
    savedAlbum: 'Đã lưu mẫu trọn album "{name}"',
    applied: 'Đã áp mẫu "{name}"',
    applying: 'Đang áp mẫu…',
    appliedDrop: 'Đã áp mẫu {name}',
    appliedMismatch: 'Đã áp "{name}". Tỉ lệ mẫu {sa} khác tỉ lệ vùng đích {ta}: mẫu được thu vừa, không bị kéo giãn.',
    applyFailed: 'Không áp được mẫu',
    photosLeftOne: '1 ảnh đã rời {where}: {names}',
    photosLeftMany: '{n} ảnh đã rời {where}: {names}',
    photosLeftMore: '{names} và {more} ảnh khác',
    photosLeftNoteOne: 'Mẫu không còn khung cho ảnh này. Ảnh vẫn ở trong thư viện ảnh, có thể đặt lại bất cứ lúc nào.',
    photosLeftNoteMany: 'Mẫu không còn khung cho các ảnh này. Các ảnh vẫn ở trong thư viện ảnh, có thể đặt lại bất cứ lúc nào.',
    where: { spread: 'trang đôi', page: 'trang', post: 'bài đăng', scene: 'cảnh' },
    applyFailedDetail: 'Không áp được mẫu: {detail}',
    noSpread: 'Hãy mở một trang trước khi áp hoặc lưu bố cục.',
    noInnerSpread: 'Hãy mở một dự án album có ít nhất một trang đôi bên trong trước khi lưu mẫu trọn album.',
    albumConfirmTitle: 'Áp mẫu trọn album "{name}"?',
    albumConfirmClips: 'Thao tác này thay các trang hiện có và bỏ {clips} đoạn trình chiếu gắn với chúng (hoàn tác được bằng Ctrl+Z).',
    albumConfirmLayers: 'Album này đã có {layers} lớp. Áp mẫu trọn album sẽ thay mọi trang hiện có (hoàn tác được bằng Ctrl+Z).',
    albumConfirmButton: 'Áp cả album',
    stale: 'Dự án đã thay đổi trong lúc chuẩn bị mẫu. Vui lòng thử lại.',
    appliedAlbumFilled: 'Đã áp "{name}" ({spreads} trang · điền {placed}/{slots} ảnh)',
    appliedAlbumEmpty: 'Đã áp "{name}" ({spreads} trang · {slots} khung trống)',
    albumFailed: 'Không áp được mẫu trọn album: {detail}',
    onlyPicked: 'Chỉ điền ảnh khách chọn ({count})',
    onlyPickedTip: 'Khi tự điền ảnh vào cả album, chỉ dùng ảnh được đánh dấu Khách chọn',
    autoDesign: 'Tự thiết kế',
    autoDesignFromVault: 'Tự thiết kế từ kho mẫu',
    deleteTitle: 'Xóa mẫu "{name}"?',
    deleteNote: 'Mẫu được chuyển vào Thùng rác macOS và có thể khôi phục từ đó.',
    deleteButton: 'Chuyển vào Thùng rác',
    exported: 'Đã xuất mẫu "{name}"',
    imported: 'Đã nhập mẫu "{name}"',
    importedMany: 'Đã nhập {count} mẫu trọn album',
    corruptTitle: 'Chỉ mục "Mẫu của tôi" bị hỏng',
    corruptNote: 'Các tệp mẫu vẫn nguyên vẹn. Đặt lại sẽ sao lưu chỉ mục cũ và bắt đầu một chỉ mục trống.',
    resetIndex: 'Đặt lại chỉ mục…',
    resetTitle: 'Đặt lại chỉ mục Mẫu của tôi?',
    resetNote: 'Chỉ mục hiện tại được sao lưu ngay bên cạnh. Các mẫu cũ sẽ không còn được liệt kê.',
    resetDone: 'Đã đặt lại chỉ mục. Bản sao lưu: {path}',
    newerTitle: 'Chỉ mục được tạo bởi phiên bản mới hơn',
    newerNote: 'Hãy cập nhật Nubo Album để xem các mẫu này.',
    listFailedMine: 'Không tải được Mẫu của tôi: {detail}',
    listFailedAlbum: 'Không tải được mẫu trọn album: {detail}',
    retry: 'Thử lại',
    details: 'Chi tiết',
    errors: {
      newerVersion: 'Mẫu được tạo bởi phiên bản mới hơn. Hãy cập nhật Nubo Album.',
      missingFile: 'Mẫu thiếu tệp "{name}".',
      damaged: 'Tệp mẫu bị hỏng.',
      desktop_only: 'Nhập PSD và Mẫu của tôi cần ứng dụng Nubo Album trên máy tính.',
      file_too_large: 'Tệp quá lớn (giới hạn 2 GB).',
      index_corrupt: 'Chỉ mục "Mẫu của tôi" bị hỏng',
      path_rejected: 'Đường dẫn hoặc tên tệp không hợp lệ hoặc nằm trong thư mục bị hạn chế.',
      not_found: 'Không tìm thấy tệp. Có thể ổ đĩa đã bị ngắt kết nối.',
      io: 'Không đọc hoặc ghi được tệp trên đĩa.',
      assetRejected: 'Một ảnh của bố cục nằm trên mạng hoặc ngoài thư mục của ứng dụng nên không đưa vào mẫu được.',
      tooComplex: 'Hình vẽ “{name}” của mẫu này quá phức tạp để hiển thị: {why}. Hãy đơn giản hóa nó trong một trình vẽ vector, hoặc dùng bản PNG.',
      tooComplexTotal: 'Mẫu này chứa nhiều hình vẽ phức tạp hơn mức Nubo Album vẽ được trên một trang, kể từ “{name}”. Hãy đơn giản hóa các hình vẽ, hoặc dùng bản PNG của chúng.',
      tooComplexFile: 'Một hình vẽ của bố cục này quá phức tạp để hiển thị: {why}. Hãy đơn giản hóa nó trong một trình vẽ vector, hoặc dùng bản PNG.',
      stoppedWindow: 'Hình vẽ “{name}” của mẫu này đã làm cửa sổ dừng lần trước khi Nubo Album vẽ nó, nên mẫu không được thêm. Hãy dùng bản PNG của nó, hoặc đơn giản hóa nó trong một trình vẽ vector.',
      tooLarge: 'Mẫu này chứa nhiều lớp hơn mức một trang dùng được: tối đa 2.000 lớp trên một trang hoặc trang đôi và 20.000 lớp cho cả album.',
      tooMuchData: 'Dữ liệu bố cục của mẫu này lớn hơn mức Nubo Album đọc được: tối đa 64 MB.',
      tooManyValues: 'Dữ liệu bố cục của mẫu này chứa nhiều giá trị hơn mức Nubo Album đọc được: tối đa 2.000.000 số, chữ và thiết lập cộng lại.',
      badSize: 'Kích thước trang của mẫu này không dùng được: mỗi cạnh phải từ 0,1 mm đến 5.080 mm.',
      other: 'Đã có lỗi: {detail}',
    },
    archive: {
      notImported: 'Chưa nhập “{file}”',
      unsafe: 'Hình vẽ “{entry}” trong tệp chứa {what}, phần mà Nubo Album không nhận vì lý do an toàn. Hãy nhờ người tạo mẫu xóa phần đó khỏi hình vẽ rồi xuất lại mẫu.',
      unsafeOther: 'Hình vẽ “{entry}” trong tệp chứa nội dung mà Nubo Album không nhận vì lý do an toàn. Hãy nhờ người tạo mẫu lưu lại hình vẽ thành tệp SVG thường rồi xuất lại mẫu.',
      cutOff: 'Hình vẽ “{entry}” trong tệp bị cắt cụt hoặc bị hỏng. Hãy dùng một bản sao khác của tệp mẫu, hoặc nhờ người tạo mẫu xuất lại.',
      noSize: 'Hình vẽ “{entry}” trong tệp không có kích thước: không có chiều rộng và chiều cao, cũng không có viewBox. Hãy nhờ người tạo mẫu đặt kích thước cho hình vẽ rồi xuất lại mẫu.',
      notImage: 'Ảnh “{entry}” trong tệp bị hỏng, hoặc không phải ảnh PNG, JPEG, WebP hay SVG. Hãy dùng một bản sao khác của tệp mẫu, hoặc nhờ người tạo mẫu xuất lại.',
      pictureTooLarge: 'Ảnh “{entry}” trong tệp lớn hơn mức một mẫu được chứa: tối đa 256 MB cho một ảnh và 512 MB cho tất cả. Hãy nhờ người tạo mẫu dùng ảnh nhỏ hơn.',
      packedTooTight: 'Tệp “{entry}” bên trong khi giải nén lớn hơn 200 lần kích thước đã nén, điều mà Nubo Album từ chối vì lý do an toàn. Hãy nhờ người tạo mẫu xuất lại từ Nubo Album.',
      strayFile: 'Tệp chứa “{entry}”, thứ mà một mẫu không có: mẫu chỉ gồm bố cục và các ảnh PNG, JPEG, WebP hoặc SVG, không nằm trong thư mục nào. Tệp bị hỏng hoặc không do Nubo Album tạo ra.',
      missingPreview: 'Tệp thiếu ảnh xem trước “{entry}” nên bị hỏng. Hãy dùng một bản sao khác của tệp, hoặc nhờ người tạo mẫu xuất lại.',
      missingFile: 'Bố cục dùng tệp “{entry}” mà tệp mẫu không chứa, nên tệp bị hỏng. Hãy dùng một bản sao khác của tệp, hoặc nhờ người tạo mẫu xuất lại.',
      notTemplate: 'Đây không phải tệp mẫu Nubo Album, hoặc tệp bị hỏng. Hãy chọn một tệp .nubo-tpl được xuất từ Mẫu của tôi.',
      damaged: 'Tệp mẫu bị hỏng. Hãy dùng một bản sao khác của tệp, hoặc nhờ người tạo mẫu xuất lại.',
      newer: 'Tệp được tạo bởi phiên bản Nubo Album mới hơn. Hãy cập nhật Nubo Album rồi nhập lại.',
      beforeOne: 'Mẫu chọn trước nó đã được nhập.',
      beforeMany: '{n} mẫu chọn trước nó đã được nhập.',
      afterOne: 'Tệp chọn sau nó chưa được nhập: hãy nhập lại tệp đó.',
      afterMany: '{n} tệp chọn sau nó chưa được nhập: hãy nhập lại các tệp đó.',
    },
  },
});

export const templateTextsFor = (locale) => (locale === 'en' ? templateTexts.en : templateTexts.vi);

/** A text with its "{key}" values filled. */
export const fill = (text, values = {}) => text.replace(/\{(\w+)\}/gu, (m, k) => (k in values ? String(values[k]) : m));

const NAMES_SHOWN = 4;

/**
 * The sentence about photos a template pushed off a page, and its note:
 * {title, note}, or null when none left. `left` is [{name}], `where` one of
 * "spread", "page", "post", "scene".
 */
export function photosLeftText(left, where, locale) {
  if (!Array.isArray(left) || left.length === 0) return null;
  const t = templateTextsFor(locale);
  const place = t.where[where] ?? t.where.page;
  const shown = left.slice(0, NAMES_SHOWN).map((p) => p.name).join(', ');
  const names = left.length > NAMES_SHOWN ? fill(t.photosLeftMore, { names: shown, more: left.length - NAMES_SHOWN }) : shown;
  return {
    title: fill(left.length === 1 ? t.photosLeftOne : t.photosLeftMany, { n: left.length, where: place, names }),
    note: left.length === 1 ? t.photosLeftNoteOne : t.photosLeftNoteMany,
  };
}

/** What a spread is called in the sentence about photos that left it. */
export function spreadWord(spread, kind) {
  if (spread?.surface === 'social') return 'post';
  if (spread?.surface === 'slide') return 'scene';
  return kind === 'innerSpread' ? 'spread' : 'page';
}

// The library's refusals of a template past what a page can use (its layers,
// its JSON's bytes and its JSON's values, as saved or as read from an
// archive), and of a page size outside the album sizes: the core's code says
// "too large" or "invalid argument" for many things, its text says which.
const CORE_TOO_MANY_LAYERS = /^Template holds more than \d+ layers /u;
const CORE_TOO_MUCH_DATA = /^(The template JSON is larger than |Archive entry template\.json exceeds)/u;
const CORE_TOO_MANY_VALUES = /^Template holds more than \d+ JSON values/u;
const CORE_BAD_SIZE = /^(widthMm|heightMm) must be between /u;

/** A failure as the user's sentence and the technical text for "Details". */
export function templateErrorText(error, locale) {
  const e = templateTextsFor(locale).errors;
  const details = error?.message ?? String(error);
  let title;
  if (error?.name === 'TemplateFormatError') {
    if (error.code === 'tooLarge') title = e.tooLarge;
    else if (error.bound === 'size') title = e.badSize;
    else if (error.code === 'newerVersion') title = e.newerVersion;
    else if (error.code === 'missingFile') title = fill(e.missingFile, { name: error.subject ?? '' });
    else if (error.code === 'tooComplex' && error.scope === 'drawing') title = fill(e.tooComplex, { name: error.subject ?? '', why: boundPhrase(error.bound, locale) });
    else if (error.code === 'tooComplex') title = fill(e.tooComplexTotal, { name: error.subject ?? '' });
    else if (error.code === 'stoppedWindow') title = fill(e.stoppedWindow, { name: error.subject ?? '' });
    else title = e.damaged;
  } else if (error?.name === 'SvgSanitizeError' && error.code === 'tooComplex') title = fill(e.tooComplexFile, { why: boundPhrase(error.reason, locale, error.limit) });
  else if (error?.name === 'SvgSanitizeError') title = e.damaged;
  else if (error?.code === 'assetRejected') title = e.assetRejected;
  else if (error?.code === 'file_too_large' && CORE_TOO_MANY_LAYERS.test(details)) title = e.tooLarge;
  else if (error?.code === 'file_too_large' && CORE_TOO_MUCH_DATA.test(details)) title = e.tooMuchData;
  else if (error?.code === 'file_too_large' && CORE_TOO_MANY_VALUES.test(details)) title = e.tooManyValues;
  else if (error?.code === 'invalid_argument' && CORE_BAD_SIZE.test(details)) title = e.badSize;
  else if (error?.code === 'decode_failed') title = e.damaged;
  else if (error?.code === 'unsupported_format_version') title = e.newerVersion;
  else if (error?.code === 'external_tool') title = e.io;
  else if (typeof error?.code === 'string' && e[error.code]) title = e[error.code];
  else title = fill(e.other, { detail: details });
  return { title, details };
}

// The library's own refusals of an archive, by its text: the entry a text
// names, and which refusals say the file is no template at all.
const ENTRY_TOO_LARGE = /^Archive entry (.+) exceeds size limit$/su;
const ENTRY_PACKED_TOO_TIGHT = /^Archive entry (.+) exceeds safe compression ratio$/su;
const NOT_A_TEMPLATE = /^(?:Not a valid template archive: |Not a Nubo template archive$|Template archive is missing (?:meta|template)\.json$)/u;
const MISSING_PREVIEW = /^Template archive is missing preview file (.+)$/su;
// An entry whose name a template file may not have (the quoted name as the
// library writes it); a preview named with another picture kind is damage.
const STRAY_FILE = /^(?:Invalid export file name ("(?:[^"\\]|\\.)*"): use a plain name without folders|Export file ("(?:[^"\\]|\\.)*") must end in one of \[png, jpg, jpeg, webp, svg\])$/su;
const DAMAGED_REQUEST = /^(?:Template name |Group name |template must be a JSON object$)/u;

const ENTRY_SHOWN = 120;

/** An archive entry's name as a sentence shows it: no control characters, at most 120 characters. */
function shownEntry(name) {
  // eslint-disable-next-line no-control-regex
  const clean = String(name).replace(/[\u0000-\u001f\u007f]/gu, '\ufffd');
  const chars = [...clean];
  return chars.length > ENTRY_SHOWN ? `${chars.slice(0, ENTRY_SHOWN - 1).join('')}…` : clean;
}

function quotedName(text) {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/**
 * The image check's refusal of one entry ("{entry}: {the check's text}"):
 * the entry and what the check found, or null. An entry's name may itself
 * hold ": ", so each split is tried from the left.
 */
function refusedEntry(code, message, locale) {
  for (let at = message.indexOf(': '); at > 0; at = message.indexOf(': ', at + 1)) {
    const refused = probeRefusal(code, message.slice(at + 2), locale);
    if (refused !== null) return { entry: message.slice(0, at), refused };
  }
  return null;
}

/** What is wrong with a refused archive and what to do, as one or two sentences. */
function archiveSentence(error, locale) {
  const t = templateTextsFor(locale);
  const a = t.archive;
  // The page's own checks of what the archive held already speak in sentences.
  if (error?.name === 'TemplateFormatError' || error?.name === 'SvgSanitizeError') {
    if (error.code === 'newerVersion') return a.newer;
    if (error.code === 'missingFile') return fill(a.missingFile, { entry: shownEntry(error.subject ?? '') });
    const title = templateErrorText(error, locale).title;
    return title === t.errors.damaged ? a.damaged : title;
  }
  const code = error?.code;
  const message = typeof error?.message === 'string' ? error.message : '';
  const entry = refusedEntry(code, message, locale);
  if (entry !== null) {
    const { refused } = entry;
    return fill(a[refused.kind], { entry: shownEntry(entry.entry), what: refused.what ?? '' });
  }
  let m;
  if (code === 'file_too_large') {
    if (CORE_TOO_MANY_LAYERS.test(message) || CORE_TOO_MUCH_DATA.test(message) || CORE_TOO_MANY_VALUES.test(message)) {
      return templateErrorText(error, locale).title;
    }
    if ((m = ENTRY_TOO_LARGE.exec(message))) return m[1] === 'meta.json' ? a.damaged : fill(a.pictureTooLarge, { entry: shownEntry(m[1]) });
  }
  if (code === 'decode_failed') {
    if ((m = ENTRY_PACKED_TOO_TIGHT.exec(message))) return fill(a.packedTooTight, { entry: shownEntry(m[1]) });
    if (NOT_A_TEMPLATE.test(message)) return a.notTemplate;
    if ((m = MISSING_PREVIEW.exec(message))) return fill(a.missingPreview, { entry: shownEntry(m[1]) });
    return a.damaged;
  }
  if (code === 'unsupported_format_version') return a.newer;
  if (code === 'path_rejected' && (m = STRAY_FILE.exec(message))) return fill(a.strayFile, { entry: shownEntry(quotedName(m[1] ?? m[2])) });
  if (code === 'path_rejected' && /^Export file "/u.test(message)) return a.damaged;
  if (code === 'invalid_argument' && CORE_BAD_SIZE.test(message)) return t.errors.badSize;
  if (code === 'invalid_argument' && DAMAGED_REQUEST.test(message)) return a.damaged;
  if (code === 'index_corrupt') return `${t.corruptTitle}. ${t.corruptNote}`;
  return describeFailure(error, { locale }).message;
}

/**
 * A template archive the import refused, as the panel tells it:
 * {title, sentence, details}. The title names the archive by its file name
 * (never its folders); the sentence says what is wrong with it and what to
 * do, and what became of the other archives chosen with it (`before` were
 * imported, `after` were not tried). The core's code and text go under
 * Details.
 */
export function archiveImportFailure(error, path, locale, { before = 0, after = 0 } = {}) {
  const a = templateTextsFor(locale).archive;
  const file = String(path ?? '').split('/').filter(Boolean).pop() ?? '';
  const sentences = [archiveSentence(error, locale)];
  if (before > 0) sentences.push(fill(before === 1 ? a.beforeOne : a.beforeMany, { n: before }));
  if (after > 0) sentences.push(fill(after === 1 ? a.afterOne : a.afterMany, { n: after }));
  return { title: fill(a.notImported, { file }), sentence: sentences.join(' '), details: failureDetails(error) };
}
