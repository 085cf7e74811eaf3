// The assistant lane's picked-image steps: a JPEG chosen through the GTK
// file dialog opens in "Find font from image" (shown, sent to the stand-in
// `codex`, its fonts listed) and in "Template from images" (shown as a
// reference, analysed into a plan). Also keeps the picture of the font page
// with its image and answer (assistant-picked-image.png).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { answerFileDialog, freshWindowPicture } from '../e2e-shell/webdriver.mjs';

export const FONT_ANSWER = {
  detectedText: 'Lan & Minh',
  style: 'flowing script',
  candidates: [
    { fontFamily: 'Great Vibes', category: 'script', confidence: 88, traits: 'Connected strokes, long entry swashes', letterSpacing: 0, lineHeight: 1.2 },
    { fontFamily: 'Playfair Display', category: 'serif', confidence: 41, traits: 'High contrast', letterSpacing: 1, lineHeight: 1.15 },
  ],
};

export const TEMPLATE_ANSWER = {
  summary: 'A cream spread with one large photo on the left and the couple names on the right.',
  background: { color: '#f4ede1', splitColor: null },
  photoSlots: [{ xRatio: 0.05, yRatio: 0.08, widthRatio: 0.42, heightRatio: 0.84, frameShape: 'rect', rotation: 0 }],
  textBlocks: [{ role: 'names', text: 'Lan & Minh', xRatio: 0.56, yRatio: 0.42, widthRatio: 0.36, sizeRatio: 0.06, fontCategory: 'script', fontFamily: 'Great Vibes', color: '#7a4b2a', align: 'center' }],
  ornaments: [],
};

/** The stand-in's answers for these steps, by the prompt's shell pattern. */
export const PICKED_IMAGE_ANSWERS = {
  '*"Identify the typography"*': FONT_ANSWER,
  '*"art director for wedding photo albums"*': TEMPLATE_ANSWER,
};

/** Writes the JPEG a photographer would pick: lettering on a cream card. */
export function writeLetteringPhoto(folder) {
  mkdirSync(folder, { recursive: true });
  const file = join(folder, 'thiep-cuoi.jpg');
  execFileSync('convert', ['-size', '1600x1000', 'xc:#f4ede1', '-fill', '#7a4b2a', '-draw', 'rectangle 80,80 720,920',
    '-pointsize', '120', '-annotate', '+820+560', 'Lan & Minh', '-quality', '90', file]);
  return file;
}

const sentImages = (home) => {
  try {
    return readdirSync(join(home, 'codex-inputs')).map((name) => join(home, 'codex-inputs', name));
  } catch {
    return [];
  }
};

/** How many of the images the stand-in received are JPEGs (as identify reads them). */
function sentJpegCount(home) {
  return sentImages(home).filter((f) => execFileSync('identify', ['-format', '%m', f], { encoding: 'utf8' }).startsWith('JPEG')).length;
}

/** Find font from image: choose the JPEG, see it, identify its fonts. */
export async function findFontStep({ ui, run, session, shots, docs, home, photo }) {
  await ui.navTo('find-font');
  await ui.click(ui.inDialog(`//button[normalize-space()='Choose image…']`), 'Choose image…');
  await answerFileDialog('Choose image…', photo);
  await ui.find(ui.inDialog(`//*[contains(@class,'ai-picked')][normalize-space()='Chosen image: thiep-cuoi.jpg']`), '"Chosen image: thiep-cuoi.jpg"');
  await ui.find(ui.inDialog(`//img[contains(@class,'ai-picked-preview')]`), 'the chosen image');
  const drawn = await run(`() => { const img = document.querySelector('[role="dialog"] img.ai-picked-preview'); return img.complete ? [img.naturalWidth, img.naturalHeight] : null; }`);
  assert.deepEqual(drawn, [1600, 1000], 'the preview shows the picked file itself');
  assert.equal(await ui.text('[role="dialog"] .ai-tool-error'), null, 'no "could not be opened"');

  const before = sentJpegCount(home);
  await ui.click(ui.inDialog(`//button[normalize-space()='Identify font']`), 'Identify font');
  await ui.find(ui.inDialog(`//li[contains(@class,'ai-font-candidate') and @data-font='Great Vibes']`), 'the font Great Vibes in the answer');
  assert.match(await ui.text('[role="dialog"] .ai-font-answer'), /Text read: “Lan & Minh”/);
  assert.equal(sentJpegCount(home), before + 1, 'the stand-in received the picked image as a JPEG');

  await run(`() => { document.activeElement?.blur(); return true; }`);
  const picture = await freshWindowPicture(session, join(shots, 'assistant-picked-image.png'), { pointerAt: [5, 5] });
  const [width] = execFileSync('identify', ['-format', '%w %h', picture], { encoding: 'utf8' }).split(' ').map(Number);
  assert.equal(width, 1440, `the picture is ${width} px wide`);
  if (docs) {
    mkdirSync(docs, { recursive: true });
    copyFileSync(picture, join(docs, 'assistant-picked-image.png'));
  }
}

/** Template from images: add the JPEG as a reference, see it, analyse it into a plan. */
export async function templateFromImagesStep({ ui, run, home, photo }) {
  await ui.navTo('sample-layout');
  await ui.click(ui.inDialog(`//button[normalize-space()='Add reference images…']`), 'Add reference images…');
  await answerFileDialog('Add reference images…', photo);
  await ui.find(ui.inDialog(`//*[contains(@class,'ai-tool-ref')]//img[@alt='thiep-cuoi.jpg']`), 'the reference image');
  const drawn = await run(`() => { const img = document.querySelector('[role="dialog"] .ai-tool-ref img'); return img.complete ? img.naturalWidth : 0; }`);
  assert.equal(drawn, 1600, 'the reference shows the picked file itself');
  assert.equal(await ui.text('[role="dialog"] .ai-tool-error'), null, 'no "could not be opened"');

  const before = sentJpegCount(home);
  await ui.click(ui.inDialog(`//button[normalize-space()='Analyse']`), 'Analyse');
  await ui.find(ui.inDialog(`//*[normalize-space()='${TEMPLATE_ANSWER.summary}']`), 'the plan with the answer\'s summary');
  assert.equal(sentJpegCount(home), before + 1, 'the stand-in received the reference as a JPEG');
  const prompt = execFileSync('cat', [join(home, 'codex-exec-args.log')], { encoding: 'utf8' });
  assert.match(prompt, /You receive one reference image of an album design \(Image 1\)/);
}
