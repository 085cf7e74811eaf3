// The assistant's "face-reframe" tool page.
import { createElement } from 'react';

export function Page() {
  return createElement('p', null, '…');
}
