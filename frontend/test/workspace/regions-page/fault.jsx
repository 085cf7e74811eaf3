// The test hook of the region boundaries: a region named in `window.__regions`
// fails while it draws ("draw") or when its fault button is clicked ("click").
import { useSyncExternalStore } from 'react';
import { setRegionProbe } from '../../../src/ui/region-boundary.jsx';

const armed = new Map();
const watchers = new Set();
const changed = () => watchers.forEach((w) => w());
const subscribe = (w) => {
  watchers.add(w);
  return () => watchers.delete(w);
};

function RegionFault({ region }) {
  const mode = useSyncExternalStore(subscribe, () => armed.get(region) ?? null);
  if (mode === 'draw') throw new TypeError(`null is not an object (evaluating 'e.currentTarget.scrollTop') in ${region}`);
  if (mode !== 'click') return null;
  return (
    <button type="button" data-region-fault={region} style={{ position: 'relative', zIndex: 5 }}
      onClick={() => { throw new RangeError(`A handler of ${region} failed`); }}>
      Fault
    </button>
  );
}

setRegionProbe(RegionFault);

window.__regions = {
  fail(region, mode = 'draw') {
    armed.set(region, mode);
    changed();
  },
  heal(region) {
    armed.delete(region);
    changed();
  },
};
