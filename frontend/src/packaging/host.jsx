// The application's packaging: its controller over the real core, the
// dialog over every screen, and the fonts of packages that are opened.
import { useLanguage } from '../i18n/LanguageProvider.jsx';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { pickOpenPaths, revealInFileManager } from '../invoke-core/frame.js';
import { currentLocale } from '../i18n/language.js';
import { fillText } from '../i18n/fill.js';
import { documentStore } from '../document/store.js';
import { projectPersistence } from '../persistence/controller.js';
import { feedback } from '../ui/feedback.js';
import { createPackagingController } from './controller.js';
import { packagingCommands } from './job.js';
import { createNativeFontServices, loadPackageFonts, packageFontServices, setPackageFontServices, watchOpenedProjects } from './fonts.js';
import { packagingTexts } from './texts.js';
import { PackageDialog } from './PackageDialog.jsx';

const textsNow = () => packagingTexts[currentLocale()] ?? packagingTexts.vi;

// The native font library serves the plan and opened packages.
setPackageFontServices(createNativeFontServices());

export const packagingController = createPackagingController({
  isDesktop: () => isDesktopApp(),
  hasAlbum: () => documentStore.getState().document !== null,
  pickFolder: async (title) => (await pickOpenPaths({ kind: 'packageFolder', title }))[0] ?? null,
  filePath: () => projectPersistence().getState().filePath ?? documentStore.getState().document?.filePath ?? null,
  flush: () => projectPersistence().flush(),
  fontCatalog: (family) => packageFontServices().catalog(family),
  prepareFonts: () => packageFontServices().prepare(),
  reveal: (path) => revealInFileManager(path),
  warn: (message) => feedback.warning(message),
  texts: textsNow,
  log: console,
});

export function PackageDialogHost() {
  const { locale } = useLanguage();
  return <PackageDialog controller={packagingController} locale={locale} />;
}

/**
 * Reads the package folder beside every project opened in a new session and
 * imports its fonts. Answers the function that stops watching.
 */
export function watchOpenedPackages({
  store = documentStore,
  invoke,
  openedPath = () => projectPersistence().getState().filePath,
  log = console,
} = {}) {
  const run = (path) => {
    const services = packageFontServices();
    loadPackageFonts(path, {
      inspect: (p) => packagingCommands(invoke).inspect(p),
      importFonts: services.importFonts,
      knownFamilies: services.knownFamilies,
      prepare: services.prepare,
      locale: currentLocale(),
    }).then((families) => {
      if (families.length === 0) return;
      const t = textsNow();
      feedback.success(t.fontsLoadedTitle, fillText(t.fontsLoaded, { families: families.join(', ') }));
    }, (error) => {
      log.error?.('Package fonts could not be loaded', error);
      feedback.error(textsNow().fontsLoadFailed, error);
    });
  };
  return watchOpenedProjects({ store, openedPath, onOpened: run });
}
