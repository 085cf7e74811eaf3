// The application root: mounted in strict mode inside the registered
// wrappers (the language provider first, then the toast host and others),
// showing the registered root view (the project library until a document is
// open, then the editor).

import { StrictMode, useEffect, useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { LanguageProvider } from '../i18n/LanguageProvider.jsx';
import { runStartSteps } from './steps.js';
import { StartPlaceholder } from './StartPlaceholder.jsx';
import { RegionBoundary } from '../ui/region-boundary.jsx';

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
  // The last line of defence: the regions inside have their own boundaries.
  return <RegionBoundary region="window" resetKey={View}><View /></RegionBoundary>;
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
