// The PDF reader in the page, as the import uses it; the test hands it the
// file's bytes and takes the PNG back as base64.
import { readPdfFirstPage } from '../../../src/design-import/pdf/read.js';

function base64(bytes) {
  let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
  return btoa(text);
}

window.readPdfPage = async (numbers, fileName, kind) => {
  const started = performance.now();
  try {
    const page = await readPdfFirstPage(Uint8Array.from(numbers), { fileName, kind });
    return { ...page, png: base64(page.png), ms: performance.now() - started };
  } catch (error) {
    return { error: { name: error.name, code: error.code, message: error.message } };
  }
};
document.body.dataset.ready = '1';
