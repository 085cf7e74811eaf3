// The interface language: the preference "ui.locale", the main table of the
// current locale, and the native menu bar following the language.

import { isDesktopApp } from '../invoke-core/bridge.js';
import { setMenuLocale } from '../invoke-core/frame.js';
import { uiLocale } from '../prefs/keys.js';
import { isLocale } from './locales.js';
import { mainTable } from './main-table.js';

export function currentLocale() {
  return uiLocale.get();
}

/** The main table of a locale. */
export function textsFor(locale) {
  return mainTable[isLocale(locale) ? locale : 'vi'];
}

/**
 * Switches the interface language. A storage failure is logged; the new
 * language still applies until the application quits.
 */
export function setLocale(locale, log = console) {
  if (!isLocale(locale)) throw new Error(`Unknown interface language ${locale}`);
  try {
    uiLocale.set(locale);
  } catch (error) {
    log.error?.('Could not store the interface language', error);
  }
}

/**
 * Sends the language to the native menu bar once now and again whenever it
 * changes (desktop app only). A failure is logged and nothing else happens.
 */
export function startMenuLocaleSync({ log = console, send = setMenuLocale } = {}) {
  if (!isDesktopApp()) return () => {};
  let last = currentLocale();
  const push = (locale) => {
    Promise.resolve()
      .then(() => send(locale))
      .catch((error) => log.error?.('Could not switch the native menu language', error));
  };
  push(last);
  return uiLocale.subscribe(() => {
    const next = currentLocale();
    if (next === last) return;
    last = next;
    push(next);
  });
}
