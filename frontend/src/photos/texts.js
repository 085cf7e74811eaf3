// Texts of photo import, the photo library, compare, the Photos tab and the
// client codes dialog.
import { describeFailure } from '../ui/failure.js';
import { linuxTable } from '../i18n/platform-words.js';

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

export const photoTexts = linuxTable({
  en: {
    library: 'Photo library', photoInfo: 'Photo info',
    importPhotos: 'Import photos', importFolder: 'Import folder', matchCodes: 'Match client photo codes…',
    importMenu: 'Import', chooseFiles: 'Choose photos to import', chooseFolder: 'Choose a folder of photos to import',
    rating: 'Rating', any: 'Any', starsUp: (n) => `${n}+ stars`,
    show: 'Show', usage: { all: 'All', picked: 'Client picks', unused: 'Unused', placed: 'Placed', rejected: 'Rejected' },
    hideRejected: 'Hide rejected', colourLabel: 'Colour label', sourceFolders: 'Source folders', allFolders: 'All folders',
    tileSize: 'Thumbnail size', smaller: 'Smaller thumbnails', larger: 'Larger thumbnails',
    allPhotos: 'All photos', shownOf: (shown, total) => `${shown} / ${total} photos`,
    selectAll: 'Select all', clear: 'Clear', compare: 'Compare', autoDesign: 'Auto design', designN: (n) => `Design (${n})`,
    autoDesignLater: 'Auto design: not available yet',
    noPhotosYet: 'No photos yet', importOnlyDesktop: 'Photo import is only in the desktop app', noAlbum: 'No album open',
    noMatch: 'No photos match the filters',
    colours: { red: 'Red', yellow: 'Yellow', green: 'Green', blue: 'Blue', purple: 'Purple' },
    clearColour: 'Clear colour label',
    culling: 'Culling', clientPick: 'Client pick (P)', reject: 'Reject (X)', file: 'File', usedOn: 'Used on', faces: 'Faces',
    noExif: 'No EXIF data', originalOk: 'Original available', originalMissing: 'Original missing', originalChanged: 'Original changed',
    relink: 'Relink', relinkToFile: 'Relink to file…', searchFolder: 'Search a folder…',
    chooseRelinkFile: 'Choose the moved original', chooseRelinkFolder: 'Choose a folder to search for missing originals',
    notUsed: 'Not used in the album', frontCover: 'Front cover', backCover: 'Back cover', pages: (a, b) => `Pages ${a}–${b}`,
    frameN: (n) => `Frame ${n}`, slideshow: 'Slideshow',
    analyse: 'Analyse photos', analysing: (d, t) => `Analysing photos ${d}/${t}`, faceFound: 'Face detected', noFace: 'No face found',
    notAnalysed: 'Not analysed', tinyFace: 'Very small face', offCentre: 'Subject off centre',
    nSelected: (n) => `${n} photos selected`, noneSelected: 'No photo selected', selected: (n) => `${n} selected`,
    stars: (n) => (n === 1 ? '1 star' : `${n} stars`), clearRating: 'Clear rating', markPick: 'Mark as client pick', unmarkPick: 'Unmark client pick',
    rejectItem: 'Reject', unreject: 'Unreject', openCompare: 'Open compare', analyseItem: 'Analyse photos', copyPath: 'Copy original path',
    remove: 'Remove from album', removeTitle: (n) => `Remove ${plural(n, 'photo', 'photos')} from the album?`,
    removeUnusedTitle: (n) => `Remove ${plural(n, 'unused photo', 'unused photos')} from the album?`,
    removeMessage: 'The originals on disk are kept.',
    removeKeeping: (m) => `Keeping ${plural(m, 'photo', 'photos')} currently used on pages. Originals on disk are kept.`,
    removeConfirm: 'Remove', cancel: 'Cancel',
    inUse: (n) => `${plural(n, 'photo is', 'photos are')} placed on pages and cannot be removed. Remove them from the pages first.`,
    copyFailed: 'Copying photo paths failed', libraryEditFailed: 'Library edit failed',
    // import status
    scanning: 'Scanning folders…', saving: 'Adding to the album…', importing: (d, t) => `Importing ${d}/${t} photos`,
    cancelImport: 'Cancel import', cancelling: 'Cancelling…', importItem: 'Importing photos', analysingItem: 'Analysing photos',
    analysisStopped: (d, n) => `Photo analysis stopped: ${d} of ${plural(n, 'photo', 'photos')} analysed`,
    analysisStoppedRest: 'The other photos are analysed when you choose Analyse photos in the photo library.',
    analysisStoppedImporting: 'The import goes on; its photos are added without analysis. Choose Analyse photos in the photo library to analyse them.',
    analysisStoppedQuick: 'Quick design goes on with the photos analysed so far; the others are placed without their faces and scenes known.',
    imported: (s) => {
      let text = `Imported ${plural(s.added, 'photo', 'photos')}`;
      if (s.duplicates) text += `, skipped ${plural(s.duplicates, 'duplicate', 'duplicates')}`;
      if (s.failed) text += `, ${s.failed} failed`;
      if (s.cancelled) text += `, ${s.cancelled} cancelled`;
      return text;
    },
    skipped: (n) => `${plural(n, 'non-photo file', 'non-photo files')} skipped`,
    couldNotComplete: 'Could not complete',
    needAttention: (n) => `${plural(n, 'photo needs', 'photos need')} attention`, showDetails: 'Show details', hideDetails: 'Hide details',
    dismiss: 'Dismiss', duplicateOf: (name) => `Duplicate of ${name}`,
    relinked: (r) => {
      let text = `Relinked ${plural(r.relinked, 'photo', 'photos')}`;
      if (r.unmatched.length) text += `, ${r.unmatched.length} not found`;
      if (r.ambiguous.length) text += `, ${r.ambiguous.length} with duplicate names need a manual pick`;
      const names = [...r.ambiguous, ...r.unmatched];
      return names.length ? `${text}: ${names.join(', ')}` : text;
    },
    dropToImport: 'Drop to import photos',
    errors: {
      desktop_only: 'This is only available in the desktop app.', no_document: 'Open or create an album first.',
      document_changed: 'The album was closed while photos were processing.', busy: 'Another photo import is running.',
      not_found: 'File or folder not found. The drive may be unplugged.', path_rejected: 'That path is not allowed.',
      decode_failed: 'The photo could not be read (damaged or unsupported format).', cancelled: 'Cancelled.', io: 'Disk read or write error.',
      invalid_argument: 'Invalid request.', contract_violation: 'Internal error while calling a native function.', internal: 'Internal error.',
      invalidAsset: 'Invalid photo data.', assetNotFound: 'The photo is no longer in the album.',
    },
    // compare
    comparing: (n) => `Comparing ${n} photos`, synced: 'Zoom and pan are synced — click to unlink', unlinked: 'Unlinked — click to sync zoom and pan',
    fit: 'Fit', zoom200: 'Zoom to 200%', pickBest: 'Pick best (B)', closeCompare: 'Close compare (Esc)',
    // Photos tab
    photoFilter: 'Photo filter', tabFilters: { all: 'All', unused: 'Unused', used: 'Used', picked: 'Client picks' },
    search: 'Search file names', place: (n) => (n === 1 ? 'Place' : `Place ${n}`), placeInFrame: 'Place in selected frame',
    addFrames: (n) => (n === 1 ? 'Add as new frame' : `Add ${n} new frames`), deselect: 'Deselect',
    noPhotosInAlbum: 'No photos in this album', noPhotosInProject: 'No photos in this project yet: import some to make posts',
    createPost: 'Create post from photo', createPosts: (n) => `Create ${n} posts from photos`, desktopOnly: 'Available in the desktop app only', noMatching: 'No matching photos',
    nPhotos: (n) => `${n} photos`,
    // client codes
    codesTitle: 'Match client photo codes',
    codesDescription: 'Paste the client message to match filenames (ignores .JPG/.ARW extensions, leading zeros, and expands number ranges).',
    codesField: 'Photo codes', codesPlaceholder: 'One code per line or comma-separated\ne.g. 12, 45, 78-80, DSC_1234.JPG',
    matchAgainst: 'Match against', projectPhotos: (n) => `Project photos (${n})`, folderOnDisk: 'Folder on disk',
    chooseSource: 'Choose source folder…', changeFolder: 'Change folder…', scanningFiles: 'Scanning files…',
    folderFiles: (name, n) => `${name} · ${n} photo files`, scanFailed: 'Could not scan the selected folder.',
    nCodes: (n) => `${n} codes`, nRepeated: (n) => `${n} repeated`, repeatedTip: 'Repeated codes are matched once:',
    tabMatched: (n) => `Matched (${n})`, tabReview: (n) => `Needs review (${n})`, tabNotFound: (n) => `Not found (${n})`,
    deselectAll: 'Deselect all', copyMissing: 'Copy missing', copiedMissing: (n) => `Copied ${n} missing code(s)`,
    showMore: (n) => `Show more (${n} more)`, code: (terms) => `Code: ${terms}`,
    badges: { partial: 'Partial match', fuzzy: 'Loose match', raw: 'RAW sibling', multi: 'Multiple files' },
    badgeTips: {
      partial: 'Code matched part of a longer number or name — unchecked by default to avoid unintended picks.',
      fuzzy: 'Matched after ignoring separators or O/0 typos — verify before applying.',
      raw: 'Same-folder JPG sibling matched — RAW is unchecked by default for album layout.',
      multi: 'Multiple files across folders matched this code — uncheck unintended files.',
    },
    exact: 'Exact name match', exactTip: 'Only match files whose stem equals the code (ignoring the file extension).',
    replacePicks: (n) => `Replace the ${n} current client picks`,
    markPicks: (n) => `Mark ${n} client pick(s)`, importPicks: (n) => `Import ${n} client pick(s)`,
  },
  vi: {
    library: 'Thư viện ảnh', photoInfo: 'Thông tin ảnh',
    importPhotos: 'Nhập ảnh', importFolder: 'Nhập thư mục', matchCodes: 'Khớp mã ảnh của khách…',
    importMenu: 'Nhập', chooseFiles: 'Chọn ảnh để nhập', chooseFolder: 'Chọn thư mục ảnh để nhập',
    rating: 'Đánh giá', any: 'Tất cả', starsUp: (n) => `Từ ${n} sao`,
    show: 'Hiển thị', usage: { all: 'Tất cả', picked: 'Khách chọn', unused: 'Chưa dùng', placed: 'Đã đặt', rejected: 'Bị loại' },
    hideRejected: 'Ẩn ảnh bị loại', colourLabel: 'Nhãn màu', sourceFolders: 'Thư mục nguồn', allFolders: 'Mọi thư mục',
    tileSize: 'Cỡ ảnh thu nhỏ', smaller: 'Ảnh nhỏ hơn', larger: 'Ảnh lớn hơn',
    allPhotos: 'Tất cả ảnh', shownOf: (shown, total) => `${shown} / ${total} ảnh`,
    selectAll: 'Chọn tất cả', clear: 'Bỏ chọn', compare: 'So sánh', autoDesign: 'Dàn tự động', designN: (n) => `Dàn (${n})`,
    autoDesignLater: 'Dàn tự động: chưa có trong phiên bản này',
    noPhotosYet: 'Chưa có ảnh', importOnlyDesktop: 'Chỉ ứng dụng máy tính mới nhập được ảnh', noAlbum: 'Chưa mở album',
    noMatch: 'Không có ảnh nào khớp bộ lọc',
    colours: { red: 'Đỏ', yellow: 'Vàng', green: 'Xanh lá', blue: 'Xanh dương', purple: 'Tím' },
    clearColour: 'Bỏ nhãn màu',
    culling: 'Lọc ảnh', clientPick: 'Khách chọn (P)', reject: 'Loại (X)', file: 'Tệp', usedOn: 'Dùng ở', faces: 'Khuôn mặt',
    noExif: 'Không có dữ liệu EXIF', originalOk: 'Còn ảnh gốc', originalMissing: 'Mất ảnh gốc', originalChanged: 'Ảnh gốc đã đổi',
    relink: 'Liên kết lại', relinkToFile: 'Liên kết lại với tệp…', searchFolder: 'Tìm trong thư mục…',
    chooseRelinkFile: 'Chọn ảnh gốc đã chuyển chỗ', chooseRelinkFolder: 'Chọn thư mục để tìm ảnh gốc bị mất',
    notUsed: 'Chưa dùng trong album', frontCover: 'Bìa trước', backCover: 'Bìa sau', pages: (a, b) => `Trang ${a}–${b}`,
    frameN: (n) => `Khung ${n}`, slideshow: 'Trình chiếu',
    analyse: 'Phân tích ảnh', analysing: (d, t) => `Đang phân tích ảnh ${d}/${t}`, faceFound: 'Có khuôn mặt', noFace: 'Không thấy khuôn mặt',
    notAnalysed: 'Chưa phân tích', tinyFace: 'Khuôn mặt rất nhỏ', offCentre: 'Chủ thể lệch tâm',
    nSelected: (n) => `Đã chọn ${n} ảnh`, noneSelected: 'Chưa chọn ảnh', selected: (n) => `Đã chọn ${n}`,
    stars: (n) => `${n} sao`, clearRating: 'Bỏ đánh giá', markPick: 'Đánh dấu khách chọn', unmarkPick: 'Bỏ dấu khách chọn',
    rejectItem: 'Loại', unreject: 'Bỏ loại', openCompare: 'Mở so sánh', analyseItem: 'Phân tích ảnh', copyPath: 'Chép đường dẫn ảnh gốc',
    remove: 'Gỡ khỏi album', removeTitle: (n) => `Gỡ ${n} ảnh khỏi album?`, removeUnusedTitle: (n) => `Gỡ ${n} ảnh chưa dùng khỏi album?`,
    removeMessage: 'Ảnh gốc trên đĩa vẫn được giữ.',
    removeKeeping: (m) => `Giữ lại ${m} ảnh đang dùng trên trang. Ảnh gốc trên đĩa vẫn được giữ.`,
    removeConfirm: 'Gỡ', cancel: 'Hủy',
    inUse: (n) => `${n} ảnh đang đặt trên trang nên không gỡ được. Hãy gỡ chúng khỏi trang trước.`,
    copyFailed: 'Không chép được đường dẫn ảnh', libraryEditFailed: 'Không sửa được thư viện',
    scanning: 'Đang quét thư mục…', saving: 'Đang thêm vào album…', importing: (d, t) => `Đang nhập ${d}/${t} ảnh`,
    cancelImport: 'Hủy nhập', cancelling: 'Đang hủy…', importItem: 'Đang nhập ảnh', analysingItem: 'Đang phân tích ảnh',
    analysisStopped: (d, n) => `Đã dừng phân tích ảnh: đã phân tích ${d}/${n} ảnh`,
    analysisStoppedRest: 'Các ảnh còn lại được phân tích khi bạn chọn Phân tích ảnh trong thư viện ảnh.',
    analysisStoppedImporting: 'Việc nhập vẫn tiếp tục; ảnh được thêm mà không phân tích. Chọn Phân tích ảnh trong thư viện ảnh để phân tích chúng.',
    analysisStoppedQuick: 'Dàn nhanh tiếp tục với các ảnh đã phân tích xong; các ảnh còn lại được đặt mà chưa biết khuôn mặt và cảnh.',
    imported: (s) => {
      let text = `Đã nhập ${s.added} ảnh`;
      if (s.duplicates) text += `, bỏ qua ${s.duplicates} ảnh trùng`;
      if (s.failed) text += `, ${s.failed} lỗi`;
      if (s.cancelled) text += `, ${s.cancelled} đã hủy`;
      return text;
    },
    skipped: (n) => `Bỏ qua ${n} tệp không phải ảnh`,
    couldNotComplete: 'Không hoàn tất được',
    needAttention: (n) => `${n} ảnh cần xem lại`, showDetails: 'Xem chi tiết', hideDetails: 'Ẩn chi tiết',
    dismiss: 'Đóng', duplicateOf: (name) => `Trùng với ${name}`,
    relinked: (r) => {
      let text = `Đã liên kết lại ${r.relinked} ảnh`;
      if (r.unmatched.length) text += `, ${r.unmatched.length} không tìm thấy`;
      if (r.ambiguous.length) text += `, ${r.ambiguous.length} trùng tên cần chọn tay`;
      const names = [...r.ambiguous, ...r.unmatched];
      return names.length ? `${text}: ${names.join(', ')}` : text;
    },
    dropToImport: 'Thả để nhập ảnh',
    errors: {
      desktop_only: 'Chức năng này chỉ có trong ứng dụng máy tính.', no_document: 'Hãy mở hoặc tạo album trước.',
      document_changed: 'Album đã đóng trong lúc đang xử lý ảnh.', busy: 'Đang có một lần nhập ảnh khác.',
      not_found: 'Không tìm thấy tệp hoặc thư mục. Có thể ổ đĩa đã bị rút.', path_rejected: 'Đường dẫn này không được phép.',
      decode_failed: 'Không đọc được ảnh (hỏng hoặc định dạng không hỗ trợ).', cancelled: 'Đã hủy.', io: 'Lỗi đọc hoặc ghi đĩa.',
      invalid_argument: 'Yêu cầu không hợp lệ.', contract_violation: 'Lỗi nội bộ khi gọi chức năng gốc.', internal: 'Lỗi nội bộ.',
      invalidAsset: 'Dữ liệu ảnh không hợp lệ.', assetNotFound: 'Ảnh không còn trong album.',
    },
    comparing: (n) => `Đang so sánh ${n} ảnh`, synced: 'Thu phóng và kéo đang đồng bộ — bấm để tách', unlinked: 'Đã tách — bấm để đồng bộ thu phóng và kéo',
    fit: 'Vừa khung', zoom200: 'Phóng 200%', pickBest: 'Chọn ảnh đẹp nhất (B)', closeCompare: 'Đóng so sánh (Esc)',
    photoFilter: 'Lọc ảnh', tabFilters: { all: 'Tất cả', unused: 'Chưa dùng', used: 'Đã dùng', picked: 'Khách chọn' },
    search: 'Tìm theo tên tệp', place: (n) => (n === 1 ? 'Đặt' : `Đặt ${n}`), placeInFrame: 'Đặt vào khung đang chọn',
    addFrames: (n) => (n === 1 ? 'Thêm thành khung mới' : `Thêm ${n} khung mới`), deselect: 'Bỏ chọn',
    noPhotosInAlbum: 'Album này chưa có ảnh', noPhotosInProject: 'Dự án chưa có ảnh: nhập ảnh để tạo bài',
    createPost: 'Tạo bài từ ảnh', createPosts: (n) => `Tạo ${n} bài từ ảnh`, desktopOnly: 'Chỉ có trong ứng dụng máy tính', noMatching: 'Không có ảnh khớp',
    nPhotos: (n) => `${n} ảnh`,
    codesTitle: 'Khớp mã ảnh của khách',
    codesDescription: 'Dán tin nhắn của khách để khớp tên tệp (bỏ qua đuôi .JPG/.ARW, số 0 ở đầu và mở rộng dải số).',
    codesField: 'Mã ảnh', codesPlaceholder: 'Mỗi dòng một mã hoặc cách nhau bằng dấu phẩy\nví dụ: 12, 45, 78-80, DSC_1234.JPG',
    matchAgainst: 'Khớp với', projectPhotos: (n) => `Ảnh trong dự án (${n})`, folderOnDisk: 'Thư mục trên đĩa',
    chooseSource: 'Chọn thư mục nguồn…', changeFolder: 'Đổi thư mục…', scanningFiles: 'Đang quét tệp…',
    folderFiles: (name, n) => `${name} · ${n} tệp ảnh`, scanFailed: 'Không quét được thư mục đã chọn.',
    nCodes: (n) => `${n} mã`, nRepeated: (n) => `${n} mã lặp`, repeatedTip: 'Mã lặp lại chỉ được khớp một lần:',
    tabMatched: (n) => `Đã khớp (${n})`, tabReview: (n) => `Cần xem lại (${n})`, tabNotFound: (n) => `Không thấy (${n})`,
    deselectAll: 'Bỏ chọn tất cả', copyMissing: 'Chép mã thiếu', copiedMissing: (n) => `Đã chép ${n} mã thiếu`,
    showMore: (n) => `Xem thêm (còn ${n})`, code: (terms) => `Mã: ${terms}`,
    badges: { partial: 'Khớp một phần', fuzzy: 'Khớp gần đúng', raw: 'Tệp RAW kèm', multi: 'Nhiều tệp' },
    badgeTips: {
      partial: 'Mã chỉ khớp một phần của số hoặc tên dài hơn — mặc định không đánh dấu để tránh chọn nhầm.',
      fuzzy: 'Khớp sau khi bỏ qua dấu phân cách hoặc lỗi gõ O/0 — hãy kiểm tra trước khi áp dụng.',
      raw: 'Đã khớp tệp JPG cùng thư mục — tệp RAW mặc định không đánh dấu khi dàn album.',
      multi: 'Nhiều tệp ở các thư mục khác nhau khớp mã này — bỏ đánh dấu tệp không mong muốn.',
    },
    exact: 'Khớp đúng tên', exactTip: 'Chỉ khớp tệp có tên (không kể đuôi) đúng bằng mã.',
    replacePicks: (n) => `Thay ${n} ảnh khách chọn hiện có`,
    markPicks: (n) => `Đánh dấu ${n} ảnh khách chọn`, importPicks: (n) => `Nhập ${n} ảnh khách chọn`,
  },
});

export const photoTextsFor = (locale) => photoTexts[locale] ?? photoTexts.vi;

/** The user text of an error code, else the general sentence for the failure. */
export function photoErrorText(error, locale) {
  const t = photoTextsFor(locale);
  return t.errors[error?.code] ?? describeFailure(error, { locale }).message;
}
