// Texts the tools share, in Vietnamese and English.

import { linuxTable } from '../../../i18n/platform-words.js';

export const commonToolTexts = linuxTable({
  vi: {
    pickedImageFailed: 'Không mở được ảnh này.',
    details: 'Chi tiết',
    creditsSuffix: (n) => `${n} cr`,
  },
  en: {
    pickedImageFailed: 'This image could not be opened.',
    details: 'Details',
    creditsSuffix: (n) => `${n} cr`,
  },
});

/** The shared texts of a locale ("vi" or "en"). */
export const commonTextsOf = (locale) => commonToolTexts[locale === 'en' ? 'en' : 'vi'];
