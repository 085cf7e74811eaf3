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
  },
  vi: {
    mixed: 'Nhiều giá trị',
    resetHint: 'Nhấp đúp để đặt lại',
    unavailable: 'Chỉ có trong ứng dụng máy tính',
    cancel: 'Hủy',
    stop: 'Dừng',
  },
};

/** The notice of a region of the window that stopped after a fault. */
export const regionFailureTexts = {
  en: {
    stopped: (name) => `“${name}” stopped because of an unexpected fault. Your album, its undo history and the rest of the window are not affected.`,
    stoppedUnnamed: 'This part of the window stopped because of an unexpected fault. Your album, its undo history and the rest of the window are not affected.',
    hint: 'Show it again to go on; if the fault comes back, send the details to support.',
    showAgain: 'Show again',
    showAgainNamed: (name) => `Show “${name}” again`,
    close: 'Close',
  },
  vi: {
    stopped: (name) => `“${name}” đã dừng vì một lỗi không mong muốn. Album, lịch sử hoàn tác và phần còn lại của cửa sổ không bị ảnh hưởng.`,
    stoppedUnnamed: 'Phần này của cửa sổ đã dừng vì một lỗi không mong muốn. Album, lịch sử hoàn tác và phần còn lại của cửa sổ không bị ảnh hưởng.',
    hint: 'Hãy hiện lại để tiếp tục; nếu lỗi lặp lại, hãy gửi phần chi tiết cho bộ phận hỗ trợ.',
    showAgain: 'Hiện lại',
    showAgainNamed: (name) => `Hiện lại “${name}”`,
    close: 'Đóng',
  },
};

export function useKitTexts(locale) {
  const preferred = usePreferenceValue(uiLocale);
  return kitTexts[locale ?? preferred] ?? kitTexts.vi;
}
