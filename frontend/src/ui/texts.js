// The kit's own words, by interface language. Components take an explicit
// `locale` where their screen passes one; else they follow the interface
// language preference.
import { uiLocale } from '../prefs/keys.js';
import { usePreferenceValue } from '../prefs/react.js';

export const kitTexts = {
  en: {
    mixed: 'Mixed',
    resetHint: 'Double-click to reset',
    unavailable: 'Only in the desktop app',
    cancel: 'Cancel',
    stop: 'Stop',
    timeLeft: (seconds) => (seconds < 60 ? `about ${seconds} s left` : `about ${Math.round(seconds / 60)} min left`),
  },
  vi: {
    mixed: 'Nhiều giá trị',
    resetHint: 'Nhấp đúp để đặt lại',
    unavailable: 'Chỉ có trong ứng dụng máy tính',
    cancel: 'Hủy',
    stop: 'Dừng',
    timeLeft: (seconds) => (seconds < 60 ? `còn khoảng ${seconds} giây` : `còn khoảng ${Math.round(seconds / 60)} phút`),
  },
};

/** The time left of long work as the window says it: seconds in steps of 5 up to a minute, then minutes; null when not known. */
export function timeLeftText(ms, locale) {
  if (ms === null || !Number.isFinite(ms)) return null;
  const texts = kitTexts[locale] ?? kitTexts.vi;
  return texts.timeLeft(Math.max(5, Math.ceil(ms / 5000) * 5));
}

/** The notice of a region of the window that stopped after a fault. */
export const regionFailureTexts = {
  en: {
    stopped: (name) => `“${name}” stopped because of an unexpected fault. Your album, its undo history and the rest of the window are not affected.`,
    stoppedUnnamed: 'This part of the window stopped because of an unexpected fault. Your album, its undo history and the rest of the window are not affected.',
    hint: 'Show it again to go on; if the fault comes back, send the details to support.',
    showAgain: 'Show again',
    showAgainNamed: (name) => `Show “${name}” again`,
    close: 'Close',
    stoppedShort: (name) => `“${name}” stopped because of a fault.`,
  },
  vi: {
    stopped: (name) => `“${name}” đã dừng vì một lỗi không mong muốn. Album, lịch sử hoàn tác và phần còn lại của cửa sổ không bị ảnh hưởng.`,
    stoppedUnnamed: 'Phần này của cửa sổ đã dừng vì một lỗi không mong muốn. Album, lịch sử hoàn tác và phần còn lại của cửa sổ không bị ảnh hưởng.',
    hint: 'Hãy hiện lại để tiếp tục; nếu lỗi lặp lại, hãy gửi phần chi tiết cho bộ phận hỗ trợ.',
    showAgain: 'Hiện lại',
    showAgainNamed: (name) => `Hiện lại “${name}”`,
    close: 'Đóng',
    stoppedShort: (name) => `“${name}” đã dừng vì một lỗi.`,
  },
};

/**
 * The notice of the whole window (the last region): what stopped, that the
 * album is kept, and the ways out that do not need the window's own view.
 */
export const windowFailureTexts = {
  en: {
    message: 'The Nubo Album window stopped working because of an unexpected fault.',
    kept: 'Your album and its changes are kept: they are saved when you open another album, go back to the library or quit.',
    hint: 'If the fault comes back, send the details to support.',
    openProject: 'Open album…',
    backToLibrary: 'Back to the library',
    quit: 'Save and quit',
    showAgain: 'Show the window again',
  },
  vi: {
    message: 'Cửa sổ Nubo Album đã ngừng hoạt động vì một lỗi không mong muốn.',
    kept: 'Album và các thay đổi của bạn vẫn được giữ: chúng được lưu khi bạn mở album khác, quay về thư viện hoặc thoát.',
    hint: 'Nếu lỗi lặp lại, hãy gửi phần chi tiết cho bộ phận hỗ trợ.',
    openProject: 'Mở album…',
    backToLibrary: 'Về thư viện',
    quit: 'Lưu và thoát',
    showAgain: 'Hiện lại cửa sổ',
  },
};

export function useKitTexts(locale) {
  const preferred = usePreferenceValue(uiLocale);
  return kitTexts[locale ?? preferred] ?? kitTexts.vi;
}
