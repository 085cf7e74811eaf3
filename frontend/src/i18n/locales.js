// The two interface languages.

export const LOCALES = Object.freeze(['vi', 'en']);
export const DEFAULT_LOCALE = 'vi';

export const isLocale = (value) => LOCALES.includes(value);

/** Locale tag for dates and times. */
export function dateLocaleTag(locale) {
  return locale === 'en' ? 'en-GB' : 'vi-VN';
}

/** Locale tag for numbers and credit amounts. */
export function numberLocaleTag(locale) {
  return locale === 'en' ? 'en-US' : 'vi-VN';
}

/** The half of a panel table {vi, en} for a locale. */
export function pickLocale(table, locale) {
  return table[isLocale(locale) ? locale : DEFAULT_LOCALE];
}
