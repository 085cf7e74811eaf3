// The drawing that stopped the window is refused when it comes in again, by
// each road, with a sentence in both languages: an ornament file imported
// into Elements > Mine (moved back to the Trash), a template being saved or
// imported (as the file, or as the sanitised copy a template keeps), and an
// assistant's drawn answer. A drawing that was only painting beside it is
// taken in, and so is every other drawing.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { drawingJournal, setDrawingJournalCore } from '../../src/render/journal.js';
import { drawingKey } from '../../src/render/drawing-key.js';
import { StoppedDrawingError, stoppedDrawingTexts } from '../../src/render/stopped-drawing.js';
import { sanitizeSvg, serializeSanitizedSvg } from '../../src/svg/sanitize.js';
import { checkImportedSvgs } from '../../src/elements/import-check.js';
import { validateTemplateDocument } from '../../src/templates/document.js';
import { templateErrorText } from '../../src/templates/texts.js';
import { readSvgAnswer } from '../../src/assistant/tools/ornament/ornament.js';
import { aiErrorMessage } from '../../src/assistant/messages.js';

const svg = (fill, extra = '') => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">${extra}<circle cx="5" cy="5" r="4" fill="${fill}"/></svg>`;
// As a drawing program saves it: the sanitiser drops the comment, so a template's copy differs from the file.
const culprit = `<?xml version="1.0"?>\n<!-- spins -->\n${svg('#aa0000')}`;
const beside = svg('#00aa00');
const other = svg('#0000aa');

before(async () => {
  const held = (markup, alone) => ({ key: drawingKey(markup), alt: drawingKey(serializeSanitizedSvg(sanitizeSvg(markup))), name: 'x', alone });
  setDrawingJournalCore({
    read: async () => ({ stopped: [held(culprit, true), held(beside, false)], ended: null }),
    mark: async () => null,
    release: async () => null,
  });
  await drawingJournal.start();
});

test('an ornament import takes every drawing but the one that stopped the window, which goes back to the Trash', async () => {
  const files = { '/u/spin.svg': culprit, '/u/beside.svg': beside, '/u/other.svg': other };
  const items = Object.keys(files).map((path, i) => ({ id: `a${i}`, name: path.split('/').pop(), path, format: 'svg' }));
  const trashed = [];
  const { kept, refused } = await checkImportedSvgs(items, { readText: async (path) => files[path], moveToTrash: async (id) => trashed.push(id) });
  assert.deepEqual(kept.map((i) => i.name), ['beside.svg', 'other.svg']);
  assert.equal(refused.length, 1);
  assert.ok(refused[0].error instanceof StoppedDrawingError);
  assert.equal(refused[0].error.subject, 'spin.svg');
  assert.deepEqual(trashed, ['a0']);
  assert.deepEqual(stoppedDrawingTexts('spin.svg', 'en'), {
    title: '“spin.svg” was not added: this drawing stopped the window',
    message: 'The last time Nubo Album painted this drawing, the window stopped answering or was closed, so it is not taken in again. Use a PNG of it, or simplify it in a vector editor.',
  });
  assert.equal(stoppedDrawingTexts('spin.svg', 'vi').title, 'Chưa thêm “spin.svg”: hình vẽ này đã làm cửa sổ dừng');
});

test('a template being saved or imported is refused for it, as the file or as its sanitised copy; one in use is kept', () => {
  const template = (markup) => ({
    format: 'nubo-template', version: 1, pageMode: 'spread', widthMm: 600, heightMm: 300, source: { kind: 'spread' },
    nodes: [{ id: 'e', type: 'element', name: 'Hoa xoắn', assetUrl: '', svgContent: markup, transform: { x: 0, y: 0, width: 10, height: 10, rotation: 0 } }],
  });
  for (const markup of [culprit, serializeSanitizedSvg(sanitizeSvg(culprit))]) {
    assert.throws(() => validateTemplateDocument(template(markup), { drawings: 'refuse' }), (error) => {
      assert.deepEqual([error.name, error.code, error.subject], ['TemplateFormatError', 'stoppedWindow', 'Hoa xoắn']);
      assert.equal(templateErrorText(error, 'en').title,
        'The drawing “Hoa xoắn” of this template stopped the window the last time Nubo Album painted it, so the template is not taken in. Use a PNG of it, or simplify it in a vector editor.');
      assert.match(templateErrorText(error, 'vi').title, /^Hình vẽ “Hoa xoắn” của mẫu này đã làm cửa sổ dừng/);
      return true;
    });
  }
  assert.ok(validateTemplateDocument(template(culprit)), 'a stored template in use keeps it (the page holds it as it draws)');
  assert.ok(validateTemplateDocument(template(beside), { drawings: 'refuse' }));
});

test('an assistant answering with it is told so, in both languages; another answer is taken', () => {
  let refused;
  try {
    readSvgAnswer(`Here it is:\n${culprit}\nEnjoy`, 'gemini');
  } catch (error) {
    refused = error;
  }
  assert.equal(refused.kind, 'invalid-response');
  assert.equal(aiErrorMessage(refused, 'en').text,
    'Google Gemini answered with the drawing that stopped the window the last time Nubo Album painted it. Nothing was inserted; ask for another ornament.');
  assert.match(aiErrorMessage(refused, 'vi').text, /^Google Gemini trả lời bằng đúng hình vẽ đã làm cửa sổ dừng/);
  assert.ok(readSvgAnswer(other, 'gemini').svg);
});
