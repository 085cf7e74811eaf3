// The assistant's "color-match" tool page.
import { createElement } from 'react';

export function Page() {
  return createElement('p', null, '…');
}
