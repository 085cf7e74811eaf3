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

export function useKitTexts(locale) {
  const preferred = usePreferenceValue(uiLocale);
  return kitTexts[locale ?? preferred] ?? kitTexts.vi;
}
