// What the root shows until the project library screen registers itself:
// the application name, the language switch and the files waiting to open.

import { useSyncExternalStore } from 'react';
import { useLanguage } from '../i18n/LanguageProvider.jsx';
import { openedFiles } from './frame-steps.js';

const texts = {
  vi: { waiting: 'Tệp đang chờ mở', language: 'Ngôn ngữ', none: 'Chưa có tệp nào đang chờ.' },
  en: { waiting: 'Files waiting to open', language: 'Language', none: 'No files are waiting.' },
};

export function StartPlaceholder() {
  const { locale, setLocale, t } = useLanguage();
  const waiting = useSyncExternalStore(openedFiles.subscribe, openedFiles.waiting);
  const own = texts[locale];
  return (
    <main className="nubo-start" data-testid="start">
      <h1>{t.appName}</h1>
      <div role="group" aria-label={own.language}>
        <button type="button" data-locale="vi" aria-pressed={locale === 'vi'} onClick={() => setLocale('vi')}>
          Tiếng Việt
        </button>
        <button type="button" data-locale="en" aria-pressed={locale === 'en'} onClick={() => setLocale('en')}>
          English
        </button>
      </div>
      <section aria-label={own.waiting}>
        <h2>{own.waiting}</h2>
        {waiting.length === 0 ? (
          <p>{own.none}</p>
        ) : (
          <ul data-testid="opened-files">
            {waiting.map((path, i) => (
              <li key={`${i}:${path}`}>{path}</li>
            ))}
          </ul>
        )}
      </section>
    </main>
  );
}
