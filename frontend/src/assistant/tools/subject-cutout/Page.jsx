// The assistant's "subject-cutout" tool page.
import { createElement } from 'react';

export function Page() {
  return createElement('p', null, '…');
}
