// The tool pages of the assistant dialog, by tool id.
import { Page as CopyPage } from './copy/Page.jsx';
import { Page as SampleLayoutPage } from './sample-layout/Page.jsx';
import { Page as FindFontPage } from './find-font/Page.jsx';
import { Page as OrnamentPage } from './ornament/Page.jsx';
import { Page as SubjectCutoutPage } from './subject-cutout/Page.jsx';
import { Page as FaceReframePage } from './face-reframe/Page.jsx';
import { Page as ColorMatchPage } from './color-match/Page.jsx';

export const TOOL_PAGES = Object.freeze({
  copy: CopyPage,
  'sample-layout': SampleLayoutPage,
  'find-font': FindFontPage,
  ornament: OrnamentPage,
  'subject-cutout': SubjectCutoutPage,
  'face-reframe': FaceReframePage,
  'color-match': ColorMatchPage,
});
