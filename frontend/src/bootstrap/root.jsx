// The application root: mounted in strict mode inside the registered
// wrappers (the language provider first, then the toast host and others),
// showing the registered root view (the project library until a document is
// open, then the editor).

import { StrictMode, useEffect, useMemo, useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { LanguageProvider } from '../i18n/LanguageProvider.jsx';
import { runStartSteps } from './steps.js';
import { StartPlaceholder } from './StartPlaceholder.jsx';
import { RegionBoundary, WindowFailureNotice } from '../ui/region-boundary.jsx';
import { windowFailureTexts } from '../ui/texts.js';

const wrappers = [{ id: 'language', order: 10, wrap: (children) => <LanguageProvider>{children}</LanguageProvider> }];

/** Adds a provider around the root ({id, order, wrap(children)}); lower orders sit outside. */
export function registerRootWrapper(wrapper) {
  wrappers.push({ order: 100, ...wrapper });
}

let rootView = StartPlaceholder;
const viewWatchers = new Set();

/** The component the root shows now. */
export const getRootView = () => rootView;

/** Sets the component the root shows (the project library, the editor). */
export function setRootView(component) {
  rootView = component;
  viewWatchers.forEach((w) => w());
}

function useRootView() {
  return useSyncExternalStore(
    (w) => {
      viewWatchers.add(w);
      return () => viewWatchers.delete(w);
    },
    () => rootView,
  );
}

const stepOptions = { isDesktop: isDesktopApp };

// --- Ways out of a failed window -------------------------------------------
// The project session gives them (it lives beside the root view, not in it):
// {openProject, backToLibrary, quit, hasDocument, viewKey, subscribe}; each
// of the first three answers (a promise of) whether it went; `viewKey` names
// what the view shows (the open album's session), `subscribe` tells when it
// changes: the window shows afresh for another album or the library.
let recovery = null;
const recoveryWatchers = new Set();

/** Sets the ways out that the window's notice offers; answers the function that takes them back. */
export function setWindowRecovery(ways) {
  recovery = ways;
  recoveryWatchers.forEach((w) => w());
  return () => {
    if (recovery !== ways) return;
    recovery = null;
    recoveryWatchers.forEach((w) => w());
  };
}

function subscribeViewKey(watcher) {
  recoveryWatchers.add(watcher);
  const off = recovery?.subscribe?.(watcher);
  return () => {
    recoveryWatchers.delete(watcher);
    off?.();
  };
}

const viewKey = () => recovery?.viewKey?.() ?? null;

/** The actions of the window's notice in `locale`; a way that went shows the window again. */
export function windowRecoveryActions(locale, showAgain, ways = recovery, log = console) {
  if (!ways) return [];
  const t = locale === 'en' ? windowFailureTexts.en : windowFailureTexts.vi;
  const run = (way, again) => async () => {
    try {
      if ((await way()) && again) showAgain();
    } catch (error) {
      log.error?.('A way out of the stopped window failed', error);
    }
  };
  const actions = [{ id: 'open-project', label: t.openProject, run: run(ways.openProject, true) }];
  if (ways.hasDocument?.()) actions.push({ id: 'back-to-library', label: t.backToLibrary, run: run(ways.backToLibrary, true) });
  actions.push({ id: 'quit', label: t.quit, run: run(ways.quit, false) });
  return actions;
}

function WindowNotice({ locale, details, showAgain }) {
  return <WindowFailureNotice locale={locale} details={details} showAgain={showAgain} actions={windowRecoveryActions(locale, showAgain)} />;
}

function AppRoot() {
  useEffect(() => {
    const mounted = runStartSteps('mounted', {}, stepOptions);
    const session = runStartSteps('session', {}, stepOptions);
    return () => {
      session.dispose();
      mounted.dispose();
    };
  }, []);
  const View = useRootView();
  const shown = useSyncExternalStore(subscribeViewKey, viewKey);
  const resetKey = useMemo(() => ({ View, shown }), [View, shown]);
  // The last line of defence: the regions inside have their own boundaries.
  // Its notice offers what works without the view: menu commands, the
  // session's dialogs and the toasts live beside it.
  return <RegionBoundary region="window" resetKey={resetKey} renderNotice={WindowNotice}><View /></RegionBoundary>;
}

function wrapped(element) {
  return [...wrappers]
    .sort((a, b) => b.order - a.order)
    .reduce((children, w) => w.wrap(children), element);
}

/** Runs the start sequence and mounts the root into the element "root". */
export async function startApp(element = document.getElementById('root')) {
  await runStartSteps('before-mount', {}, stepOptions).done;
  const root = createRoot(element);
  root.render(<StrictMode>{wrapped(<AppRoot />)}</StrictMode>);
  performance.mark?.('nubo:root-mounted');
  return root;
}
