// The assistant's "find-font" tool page.
import { createElement } from 'react';

export function Page() {
  return createElement('p', null, '…');
}
