// The overlay catalog for the Elements tab: loaded when it is wanted and
// kept for the rest of the run; a failure leaves the list empty.

import { useEffect, useState } from 'react';
import { isVaultAssetPath, overlayCatalog } from './catalog.js';

// Only pictures inside the application's resources are offered.
const usable = (list) => list.filter((o) => isVaultAssetPath(o.url));

export function useOverlayCatalog(wanted) {
  const [list, setList] = useState(() => usable(overlayCatalog.peek() ?? []));
  useEffect(() => {
    if (!wanted || overlayCatalog.peek()) {
      if (overlayCatalog.peek() && list.length === 0) setList(usable(overlayCatalog.peek()));
      return undefined;
    }
    let live = true;
    overlayCatalog.get().then((l) => live && setList(usable(l)), (error) => console.warn(error));
    return () => { live = false; };
  }, [wanted]); // eslint-disable-line react-hooks/exhaustive-deps
  return list;
}
