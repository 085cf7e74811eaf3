// The editor's centre in the album and social workspaces: the canvas, or the
// album overview while it is open; and the shell's hook for the editor
// actions both share with the page strip.

import { useCallback, useEffect, useMemo } from 'react';
import { useStore } from 'zustand';
import { registerCommandHandler } from '../commands/handlers.js';
import { CanvasStage } from './CanvasStage.jsx';
import { createEditorActions } from './actions.js';
import { canvasViewState } from './view-state.js';
import { layerClipboard } from './clipboard.js';
import { AlbumOverview } from '../page-strip/PageViews.jsx';
import { overviewStore as defaultOverview } from '../page-strip/state.js';

/** The window's editor actions over the editor's stores, made once per store set. */
export function useEditorActions({ documentStore, workspace, dialogs, locale }) {
  return useMemo(
    () => createEditorActions({ documentStore, workspace, dialogs, view: canvasViewState, clipboard: layerClipboard, locale: () => locale }),
    [documentStore, workspace, dialogs, locale],
  );
}

export function EditorCentre({ documentStore, workspace, dialogs, actions, locale, isDesktop, module, overview = defaultOverview, originals = null }) {
  const open = useStore(overview, (s) => s.open) && module === 'album';
  useEffect(() => {
    if (module !== 'album') {
      overview.getState().setOpen(false);
      return undefined;
    }
    return registerCommandHandler('album-overview', () => overview.getState().toggle());
  }, [module, overview]);
  useEffect(() => () => overview.getState().setOpen(false), [overview]);
  const overviewOpen = useCallback(() => overview.getState().open, [overview]);
  if (open) return <AlbumOverview documentStore={documentStore} workspace={workspace} actions={actions} locale={locale} overview={overview} originals={originals} />;
  return (
    <CanvasStage documentStore={documentStore} workspace={workspace} dialogs={dialogs} actions={actions} locale={locale} isDesktop={isDesktop}
      module={module} overviewOpen={overviewOpen} />
  );
}
