// The assistant's "ornament" tool page.
import { createElement } from 'react';

export function Page() {
  return createElement('p', null, '…');
}
