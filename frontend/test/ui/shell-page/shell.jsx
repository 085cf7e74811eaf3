// The editor frame on a sample album, for the UI tests and screenshots.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/ui/theme.css';
import '../../../src/prefs/appearance.css';
import { LanguageProvider, useLanguage } from '../../../src/i18n/LanguageProvider.jsx';
import { createDocument, createDocumentStore, createSpread, createSlideshow, createSlideshowClip } from '../../../src/document/index.js';
import { EditorShell, workspaceStore, dialogStore, taskRegistry, reportLibraryView } from '../../../src/workspace/index.js';
import { registerCommandHandler } from '../../../src/commands/handlers.js';
import { startAppearance } from '../../../src/prefs/appearance.js';
import { installDropGuard } from '../../../src/bootstrap/drop-guard.js';
import { uiRailLabelMode } from '../../../src/prefs/keys.js';
import { usePreferenceValue } from '../../../src/prefs/react.js';

const params = new URLSearchParams(location.search);
const doc = createDocument({ innerSpreadCount: 6, dpi: 300, pageWidthMm: 350, pageHeightMm: 250, groomName: 'Nguyễn Đức Thịnh', brideName: 'Trần Ngọc Ánh', weddingDate: '2026-11-28' });
// A connected carousel of three 1080 × 1350 slides, three photos and a slideshow of one clip.
const post = createSpread(doc, 'social', { pixelSize: { width: 3240, height: 1350 } });
post.social = { postId: 'post-a', presetId: 'ig-portrait', carousel: true, connected: true, slides: 3 };
doc.spreads.push(post);
for (let i = 1; i <= 3; i += 1) {
  doc.assets.push({ id: `photo-${i}`, originalPath: `/home/anh/Ảnh cưới/IMG_000${i}.jpg`, width: 6000, height: 4000, rating: 0 });
}
doc.slideshow = createSlideshow({ name: 'Phóng sự cưới', format: 'portrait' });
doc.slideshow.clips.push(createSlideshowClip({ kind: 'photo', assetId: 'photo-1' }));
const documentStore = createDocumentStore();
documentStore.getState().load(doc);
startAppearance();
// As the application does at start: no drop reaches the browser's own handling.
installDropGuard(window);

window.__shell = { workspaceStore, dialogStore, documentStore, taskRegistry, reportLibraryView, dropped: [], rebuilt: 0 };
// The canvas is not on this page; "fit" stands in for its handler.
registerCommandHandler('fit', () => workspaceStore.getState().fitToView());

function Shell() {
  const { locale } = useLanguage();
  const railLabelMode = usePreferenceValue(uiRailLabelMode);
  return (
    <EditorShell documentStore={documentStore} locale={locale} railLabelMode={railLabelMode}
      saveState={params.get('save') ?? 'saved'} isDesktop={params.get('desktop') === '1'}
      onDropPaths={(paths) => window.__shell.dropped.push(paths)} onRebuildAlbum={() => { window.__shell.rebuilt += 1; }} filePath="/home/anh/Albums/Cưới Thịnh & Ánh.nubo" />
  );
}

createRoot(document.getElementById('root')).render(<StrictMode><LanguageProvider><Shell /></LanguageProvider></StrictMode>);
