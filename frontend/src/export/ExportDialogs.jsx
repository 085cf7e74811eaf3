// The editor's export dialog: the album or the social one by the open
// document's workspace. Jumps open the spread and select the layer. An album
// export can be put away while it runs, so the album can be looked at and
// edited meanwhile: a panel shows its progress and brings the dialog back.
import { useState } from 'react';
import { useStore } from 'zustand';
import { socialState } from '../social/state.js';
import { readPostRecord } from '../document/commands/social.js';
import { AlbumExportDialog } from './AlbumExportDialog.jsx';
import { SocialExportDialog } from './SocialExportDialog.jsx';
import { VideoExportDialog } from '../slideshow/VideoExportDialog.jsx';

export function ExportDialogs({ dialogs, workspace, document, module, locale, services }) {
  const open = useStore(dialogs, (s) => s.openDialog === 'export');
  const currentSpreadId = useStore(workspace, (s) => s.currentSpreadId);
  // An album export put away: its dialog stays mounted, so its run goes on, until it is closed.
  const [kept, setKept] = useState(false);
  if (!document) return null;
  const close = () => dialogs.getState().setDialog(null);
  const albumOpen = open && (module === 'album' || kept);
  if (albumOpen || kept) {
    const jump = (spreadId, nodeId) => {
      const ws = workspace.getState();
      ws.openSpread?.(spreadId);
      if (nodeId && nodeId !== 'background') ws.selectNodes?.([nodeId]);
    };
    return (
      <AlbumExportDialog open={albumOpen} minimised={!albumOpen}
        onClose={() => { setKept(false); close(); }}
        onMinimise={() => { setKept(true); close(); }}
        onRestore={() => dialogs.getState().setDialog('export')}
        onDismiss={() => setKept(false)}
        document={document} currentSpreadId={currentSpreadId} onJumpToIssue={jump} locale={locale} services={services} />
    );
  }
  if (!open) return null;
  if (module === 'social') {
    const spread = document.spreads.find((s) => s.id === currentSpreadId && s.surface === 'social');
    const currentPostId = spread ? readPostRecord(spread).postId : null;
    // The posts chosen in the post strip, else the open one.
    const chosen = socialState.getState().selectedPostIds;
    return <SocialExportDialog open onClose={close} document={document} currentPostId={currentPostId}
      selectedPostIds={chosen.length ? chosen : currentPostId ? [currentPostId] : []} locale={locale} services={services} />;
  }
  if (module === 'slide') return <VideoExportDialog open onClose={close} document={document} locale={locale} services={services?.video ?? null} />;
  return null;
}
