// The page of the grading tests: the in-page checks on window.__checks, the
// pipeline's modules and fixture makers on window.__grade, and small React
// views over `useGradedPhotos`. The real window's lane injects the same file,
// bundled.
import { createRoot } from 'react-dom/client';
import { createDocumentStore } from '../../../src/document/store.js';
import { linToOklab, srgbToLinear } from '../../../src/color/grade-math.js';
import { applyHslRgb } from '../../../src/color/grade-reference.js';
import * as checks from './checks.js';

/** Test geometry: layers as they are, the picture filling the layer's box, the whole photo as the window. */
const geometry = {
  layers: (spread) => spread.nodes,
  imageBox: (layer) => layer.transform,
  textureFrame: () => ({ x: 0, y: 0, width: 1, height: 1, flipX: false }),
};
const views = new Map();
const viewStore = createDocumentStore();

function GradedView({ document, spread, density, id }) {
  const { hrefs, errors } = checks.graded.useGradedPhotos(document, spread, density, { geometry, store: viewStore });
  return (
    <div data-view={id}>
      {spread.nodes.map((layer) => (
        <img key={layer.id} data-layer={layer.id} alt="" src={hrefs[layer.id] ?? undefined} data-error={errors[layer.id]?.message ?? ''} />
      ))}
    </div>
  );
}

function mountView(id, document, spread, density = 1) {
  const el = globalThis.document.createElement('div');
  globalThis.document.body.append(el);
  const root = createRoot(el);
  root.render(<GradedView document={document} spread={spread} density={density} id={id} />);
  views.set(id, { root, el });
}

function unmountView(id) {
  const view = views.get(id);
  view?.root.unmount();
  view?.el.remove();
  views.delete(id);
}

window.__checks = { ...checks, previewsAndViews: () => checks.previewsAndViews(mountView, unmountView) };
window.__grade = { ...checks, applyHslRgb, linToOklab, srgbToLinear, mountView, unmountView };
