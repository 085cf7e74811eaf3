// The mockup's ties to the rest of the window: the page pictures from the
// rasterizer, the folder picker, the export job and the file manager.
import { isDesktopApp } from '../invoke-core/bridge.js';
import { NativeError } from '../invoke-core/native-error.js';
import { chooseExportFolder } from '../invoke-core/frame.js';
import { createExportSink } from '../export/sink.js';
import { loadRasterizer } from '../render/rasterize/loader.js';
import { spreadGeometry } from '../render/geometry.js';
import { loadCaptionFont, mockupCanvas, encodePng } from './draw.js';
import { exportMockup } from './export.js';

function loadImage(url) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('The page picture could not be loaded'));
    image.src = url;
  });
}

const release = (canvas) => {
  if (canvas && typeof canvas.width === 'number' && !(canvas instanceof HTMLImageElement)) {
    canvas.width = 0;
    canvas.height = 0;
  }
};

/** The preview's page: the spread's thumbnail `width` pixels wide, as an image. */
async function renderPreview(document, spread, width, { signal } = {}) {
  const { spreadThumbnail } = await loadRasterizer();
  const { url } = await spreadThumbnail(document, spread, width, { priority: true, signal });
  return loadImage(url);
}

/** The export's page: the spread's trim area drawn from the original photos `width` pixels wide. */
async function renderPage(document, spread, width) {
  const { rasterizeSpread } = await loadRasterizer();
  const pixelsPerUnit = width / spreadGeometry(document, spread).size.width;
  const { canvas } = await rasterizeSpread(document, spread, { pixelsPerUnit, area: 'trim', imageSource: 'original' });
  return canvas;
}

export function mockupServices({ sink = createExportSink(), chooseFolder = chooseExportFolder, desktop = isDesktopApp } = {}) {
  return {
    renderPreview,
    loadFont: loadCaptionFont,
    async exportImage(request) {
      if (!desktop()) throw new NativeError('export_write_image', 'desktop_only', 'Image export works in the desktop app only');
      await loadCaptionFont();
      return exportMockup({ ...request }, {
        chooseFolder, renderPage, sink, release, encodePng,
        drawMockup: (W, H, image, options) => mockupCanvas(W, H, image, options),
      });
    },
    reveal: (path) => sink.reveal(path),
  };
}
