// A worker thread standing in for the page's grading worker: its own module
// instances, so its look registry knows none of the page's tables. It runs
// each grade it is sent and answers the pixels.
import { parentPort } from 'node:worker_threads';
import { runGradeRequest } from '../../../src/color/grade-request.js';
import { resampleImageData } from '../../../src/color/grade-software.js';
import { isKnownLut } from '../../../src/color/lut-registry.js';

// The pictures are pixel records; a copy at their own size (the grade may write over it), else a resampled one.
const read = (image, width = image.width, height = image.height) => (width === image.width && height === image.height
  ? { width, height, data: new Uint8ClampedArray(image.data) } : resampleImageData(image, width, height));

// Loaded as a script of its own (the test runner finds every file below test/), it does nothing.
parentPort?.on('message', ({ request, lookIds }) => {
  const known = lookIds.filter((id) => isKnownLut(id));
  const out = runGradeRequest(request, read);
  parentPort.postMessage({ known, out });
});
