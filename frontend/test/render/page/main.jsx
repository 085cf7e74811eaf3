// The spread renderer in a page: SpreadSvg with the DOM measurer, driven by
// the browser tests through window.__render.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { SpreadSvg } from '../../../src/render/SpreadSvg.jsx';
import { domMeasurer } from '../../../src/render/measurer.js';
import { fontVersion } from '../../../src/fonts/registry.js';

let setState = null;

function Page() {
  const [state, set] = useState(null);
  setState = set;
  if (!state) return null;
  return (
    <div style={{ position: 'relative', width: state.width, height: state.height }} data-testid="frame">
      <SpreadSvg document={state.doc} spread={state.doc.spreads.find((s) => s.id === state.spreadId)} aria-label="spread" className="nubo-spread-fill" />
    </div>
  );
}

window.__render = {
  show(doc, spreadId, width, height) {
    setState({ doc, spreadId, width, height });
  },
  measurer: domMeasurer,
  fontVersion,
};
createRoot(document.getElementById('root')).render(<StrictMode><Page /></StrictMode>);
