// The assistant's "sample-layout" tool page.
import { createElement } from 'react';

export function Page() {
  return createElement('p', null, '…');
}
