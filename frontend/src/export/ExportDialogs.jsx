// The editor's export dialog: the album or the social one by the open
// document's workspace. Jumps open the spread and select the layer.
import { socialState } from '../social/state.js';
import { useStore } from 'zustand';
import { readPostRecord } from '../document/commands/social.js';
import { AlbumExportDialog } from './AlbumExportDialog.jsx';
import { SocialExportDialog } from './SocialExportDialog.jsx';
import { VideoExportDialog } from '../slideshow/VideoExportDialog.jsx';

export function ExportDialogs({ dialogs, workspace, document, module, locale, services }) {
  const open = useStore(dialogs, (s) => s.openDialog === 'export');
  const currentSpreadId = useStore(workspace, (s) => s.currentSpreadId);
  if (!open || !document) return null;
  const close = () => dialogs.getState().setDialog(null);
  if (module === 'social') {
    const spread = document.spreads.find((s) => s.id === currentSpreadId && s.surface === 'social');
    const currentPostId = spread ? readPostRecord(spread).postId : null;
    // The posts chosen in the post strip, else the open one.
    const chosen = socialState.getState().selectedPostIds;
    return <SocialExportDialog open onClose={close} document={document} currentPostId={currentPostId}
      selectedPostIds={chosen.length ? chosen : currentPostId ? [currentPostId] : []} locale={locale} services={services} />;
  }
  if (module === 'slide') return <VideoExportDialog open onClose={close} document={document} locale={locale} services={services?.video ?? null} />;
  if (module !== 'album') return null;
  const jump = (spreadId, nodeId) => {
    const ws = workspace.getState();
    ws.openSpread?.(spreadId);
    if (nodeId && nodeId !== 'background') ws.selectNodes?.([nodeId]);
  };
  return <AlbumExportDialog open onClose={close} document={document} currentSpreadId={currentSpreadId} onJumpToIssue={jump} locale={locale} services={services} />;
}
