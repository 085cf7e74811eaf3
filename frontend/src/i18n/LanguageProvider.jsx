// The language provider around the whole application: `locale`,
// `setLocale(locale)` and `t`, the main table of the locale.

import { createContext, useContext, useEffect, useMemo } from 'react';
import { uiLocale } from '../prefs/keys.js';
import { usePreferenceValue } from '../prefs/react.js';
import { setLocale, textsFor } from './language.js';

const LanguageContext = createContext(null);

export function LanguageProvider({ children }) {
  const locale = usePreferenceValue(uiLocale);
  useEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);
  const value = useMemo(() => ({ locale, setLocale, t: textsFor(locale) }), [locale]);
  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}

export function useLanguage() {
  const value = useContext(LanguageContext);
  if (!value) throw new Error('useLanguage needs the LanguageProvider');
  return value;
}

/** The current locale's half of a panel table {vi, en}. */
export function usePanelTexts(table) {
  const { locale } = useLanguage();
  return table[locale] ?? table.vi;
}
