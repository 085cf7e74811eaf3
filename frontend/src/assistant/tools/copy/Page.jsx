// The assistant's "copy" tool page.
import { createElement } from 'react';

export function Page() {
  return createElement('p', null, '…');
}
