// What a person reads when something fails: a sentence in the window's
// language saying what failed and what to do. The core's code and its own
// (English, technical) words are kept apart for the Details disclosure and
// the log; they are never the sentence itself.

/**
 * Sentences by the core's error codes, the page's own codes of the command
 * channel and the drawing checks' codes. A failure that will be the same when
 * tried again says why and what to do instead; only those that may pass on
 * another try say "try again".
 */
export const FAILURE_SENTENCES = Object.freeze({
  en: Object.freeze({
    invalid_argument: 'Nubo Album could not accept this request: a value in it is not valid, so trying it again will not change that. Check what you chose; if it looks right, send the details to support.',
    path_rejected: 'Nubo Album may not use this file or folder. Choose it again, or choose another place.',
    not_found: 'The file or folder was not found. Check that the drive is connected and that nothing was moved or renamed.',
    already_exists: 'A file with this name already exists and was left untouched. Choose another name or folder.',
    io: 'The disk could not be read or written. Check that the folder is writable and that the disk has free space.',
    corrupt_archive: 'The file is damaged and cannot be opened. Use another copy of it.',
    unsupported_format_version: 'This file was made by a newer version of Nubo Album. Update the app to open it.',
    index_corrupt: 'A saved list of Nubo Album is damaged. Try again; it is rebuilt where possible.',
    file_too_large: 'The file is too large for Nubo Album. Use a smaller file.',
    decode_failed: 'The file could not be read: it is damaged or in a format Nubo Album does not know.',
    cancelled: 'The action was cancelled.',
    helper_unavailable: 'A part of Nubo Album that this needs is missing. Reinstall the app.',
    external_tool: 'Another program that this needs could not be run. Check that it is installed, then try again.',
    keychain: 'The keyring could not be used. Unlock it, or install a keyring service, then try again.',
    unreachable: 'The server could not be reached. Check the internet connection, then try again.',
    not_signed_in: 'You are not signed in. Sign in, then try again.',
    usage_limit: 'The usage limit has been reached. Try again later.',
    account_server: 'The account server answered with an error. Try again later.',
    internal: 'Something went wrong inside Nubo Album. Try again; if it keeps happening, send the details to support.',
    desktop_only: 'This works in the Nubo Album desktop app only.',
    contract_violation: 'Nubo Album received an answer it did not expect. Try again; if it keeps happening, send the details to support.',
    notWellFormed: 'The drawing is damaged or is not an SVG file Nubo Album can read; adding it again will not change that. Save it again from a drawing program, or choose another file.',
    tooLarge: 'The drawing is too large or too complex for Nubo Album to draw safely; adding it again will not change that. Simplify it in a drawing program, or choose another file.',
    tooComplex: 'The drawing is too complex for Nubo Album to draw; adding it again will not change that. Simplify it in a drawing program, or use a PNG of it.',
    unsafeSvg: 'The drawing holds content that Nubo Album does not draw, for safety, or it is damaged; adding it again will not change that. Save it again from a drawing program as a plain SVG file, or choose another file.',
    other: 'Something went wrong. Try again; if it keeps happening, send the details to support.',
  }),
  vi: Object.freeze({
    invalid_argument: 'Nubo Album không nhận được yêu cầu này: có một giá trị không hợp lệ, nên làm lại cũng không thay đổi được. Hãy kiểm tra lựa chọn của bạn; nếu thấy đúng, hãy gửi phần chi tiết cho bộ phận hỗ trợ.',
    path_rejected: 'Nubo Album không được phép dùng tệp hoặc thư mục này. Hãy chọn lại, hoặc chọn nơi khác.',
    not_found: 'Không tìm thấy tệp hoặc thư mục. Hãy kiểm tra ổ đĩa còn cắm và tệp chưa bị di chuyển hay đổi tên.',
    already_exists: 'Đã có một tệp cùng tên và tệp đó được giữ nguyên. Hãy chọn tên hoặc thư mục khác.',
    io: 'Không đọc hoặc ghi được ổ đĩa. Hãy kiểm tra thư mục cho phép ghi và ổ đĩa còn chỗ trống.',
    corrupt_archive: 'Tệp bị hỏng nên không mở được. Hãy dùng một bản sao khác của tệp.',
    unsupported_format_version: 'Tệp này được tạo bởi phiên bản Nubo Album mới hơn. Hãy cập nhật ứng dụng để mở.',
    index_corrupt: 'Một danh sách đã lưu của Nubo Album bị hỏng. Hãy thử lại; danh sách sẽ được dựng lại khi có thể.',
    file_too_large: 'Tệp quá lớn đối với Nubo Album. Hãy dùng tệp nhỏ hơn.',
    decode_failed: 'Không đọc được tệp: tệp bị hỏng hoặc ở định dạng Nubo Album không hỗ trợ.',
    cancelled: 'Thao tác đã bị hủy.',
    helper_unavailable: 'Thiếu một thành phần của Nubo Album cần cho việc này. Hãy cài lại ứng dụng.',
    external_tool: 'Không chạy được chương trình khác mà việc này cần. Hãy kiểm tra chương trình đã được cài, rồi thử lại.',
    keychain: 'Không dùng được kho khóa. Hãy mở khóa kho, hoặc cài dịch vụ kho khóa, rồi thử lại.',
    unreachable: 'Không kết nối được máy chủ. Hãy kiểm tra kết nối internet, rồi thử lại.',
    not_signed_in: 'Bạn chưa đăng nhập. Hãy đăng nhập, rồi thử lại.',
    usage_limit: 'Đã hết hạn mức sử dụng. Hãy thử lại sau.',
    account_server: 'Máy chủ tài khoản báo lỗi. Hãy thử lại sau.',
    internal: 'Đã có lỗi bên trong Nubo Album. Hãy thử lại; nếu lỗi lặp lại, hãy gửi phần chi tiết cho bộ phận hỗ trợ.',
    desktop_only: 'Việc này chỉ làm được trong ứng dụng Nubo Album trên máy tính.',
    contract_violation: 'Nubo Album nhận được câu trả lời không như mong đợi. Hãy thử lại; nếu lỗi lặp lại, hãy gửi phần chi tiết cho bộ phận hỗ trợ.',
    notWellFormed: 'Hình vẽ bị hỏng hoặc không phải tệp SVG mà Nubo Album đọc được; thêm lại cũng không thay đổi được. Hãy lưu lại tệp từ một chương trình vẽ, hoặc chọn tệp khác.',
    tooLarge: 'Hình vẽ quá lớn hoặc quá phức tạp để Nubo Album vẽ an toàn; thêm lại cũng không thay đổi được. Hãy đơn giản hóa hình trong một chương trình vẽ, hoặc chọn tệp khác.',
    tooComplex: 'Hình vẽ quá phức tạp để Nubo Album vẽ; thêm lại cũng không thay đổi được. Hãy đơn giản hóa hình trong một chương trình vẽ, hoặc dùng bản PNG của nó.',
    unsafeSvg: 'Hình vẽ có nội dung mà Nubo Album không vẽ vì lý do an toàn, hoặc tệp bị hỏng; thêm lại cũng không thay đổi được. Hãy lưu lại thành tệp SVG thường từ một chương trình vẽ, hoặc chọn tệp khác.',
    other: 'Đã có lỗi. Hãy thử lại; nếu lỗi lặp lại, hãy gửi phần chi tiết cho bộ phận hỗ trợ.',
  }),
});

/**
 * Codes of failures that do not change when the same thing is tried again
 * (the request, the file or the program itself is what fails): their
 * sentences never ask for another try.
 */
export const LASTING_FAILURE_CODES = Object.freeze([
  'invalid_argument', 'path_rejected', 'already_exists', 'corrupt_archive', 'unsupported_format_version', 'file_too_large',
  'decode_failed', 'helper_unavailable', 'desktop_only', 'notWellFormed', 'tooLarge', 'tooComplex', 'unsafeSvg',
]);

/**
 * Causes more precise than a code, which a failure names in its `reason`
 * (with the file or thing in `subject`): the sentence says what is wrong with
 * that file.
 */
export const FAILURE_REASONS = Object.freeze({
  en: Object.freeze({
    notAFont: (name) => `“${name}” is not a font Nubo Album can add. Choose TrueType or OpenType font files (.ttf, .otf, .ttc or .otc).`,
  }),
  vi: Object.freeze({
    notAFont: (name) => `“${name}” không phải phông chữ mà Nubo Album thêm được. Hãy chọn tệp phông TrueType hoặc OpenType (.ttf, .otf, .ttc hoặc .otc).`,
  }),
});

/** A failure's subject as a person reads it: a path's file name, else the text. */
function subjectName(subject) {
  if (typeof subject !== 'string' || subject === '') return '';
  const parts = subject.split('/').filter(Boolean);
  return subject.startsWith('/') && parts.length > 0 ? parts[parts.length - 1] : subject;
}

/** The label of the disclosure that holds the technical text. */
export const DETAILS_LABEL = Object.freeze({ en: 'Details', vi: 'Chi tiết' });

const half = (table, locale) => (locale === 'en' ? table.en : table.vi);

export function detailsLabel(locale) {
  return half(DETAILS_LABEL, locale);
}

/**
 * The technical text of a failure for Details and the log: "code: message"
 * for errors with a code, else the message; null when there is nothing to say.
 */
export function failureDetails(error) {
  if (error === null || error === undefined) return null;
  if (typeof error === 'string') return error.trim() ? error : null;
  const message = typeof error.message === 'string' ? error.message : typeof error === 'object' ? '' : String(error);
  const code = typeof error.code === 'string' && error.code ? error.code : null;
  if (code && message && message !== code) return `${code}: ${message}`;
  return code ?? (message || null);
}

/**
 * {message, details, code} of a failure, in the locale ("vi" unless "en").
 * A failure that names its `reason` reads as that cause's sentence. `sentences` lets an area speak more precisely: a record of texts by code,
 * or a function of the error answering a text or nothing. An error the page
 * has already put into words (`shown: true`) keeps its own message. The
 * general table answers every other code; an error without a code gets the
 * general sentence.
 */
export function describeFailure(error, { locale = 'vi', sentences = null } = {}) {
  const table = half(FAILURE_SENTENCES, locale);
  const code = typeof error?.code === 'string' && error.code ? error.code : null;
  const details = failureDetails(error);
  const reasons = half(FAILURE_REASONS, locale);
  const reason = typeof error?.reason === 'string' && Object.hasOwn(reasons, error.reason) ? reasons[error.reason] : null;
  if (reason) return { message: reason(subjectName(error.subject)), details, code };
  const own = typeof sentences === 'function' ? sentences(error) : code && sentences ? sentences[code] : null;
  if (typeof own === 'string' && own) return { message: own, details, code };
  if (error?.shown === true && typeof error.message === 'string' && error.message) {
    return { message: error.message, details: null, code };
  }
  const message = (code && Object.hasOwn(table, code) ? table[code] : null) ?? table.other;
  return { message, details, code };
}
