// The two interface languages.

export const LOCALES = Object.freeze(['vi', 'en']);
export const DEFAULT_LOCALE = 'vi';

export const isLocale = (value) => LOCALES.includes(value);

/** Locale tag for dates and times. */
export function dateLocaleTag(locale) {
  return locale === 'en' ? 'en-GB' : 'vi-VN';
}

// One formatter per language, made once: making one for every call costs far
// more than formatting (about a quarter of a millisecond in the web view).
const dateTimeFormats = new Map();

/** A date as medium date and short time ("vi-VN" or "en-GB"). */
export function dateTimeText(date, locale) {
  const tag = dateLocaleTag(locale);
  if (!dateTimeFormats.has(tag)) dateTimeFormats.set(tag, new Intl.DateTimeFormat(tag, { dateStyle: 'medium', timeStyle: 'short' }));
  return dateTimeFormats.get(tag).format(date);
}

/** Locale tag for numbers and credit amounts. */
export function numberLocaleTag(locale) {
  return locale === 'en' ? 'en-US' : 'vi-VN';
}

/** The half of a panel table {vi, en} for a locale. */
export function pickLocale(table, locale) {
  return table[isLocale(locale) ? locale : DEFAULT_LOCALE];
}
