// The font answer read from what a model might send: fences and prose
// around the object, too many candidates, out-of-range and missing numbers,
// the older field names, and answers that name no font.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFontAnswer, FIND_FONT_PROMPT } from '../../src/assistant/tools/find-font/font-answer.js';
import { AiError } from '../../src/invoke-core/ai/errors.js';

const candidate = (fontFamily, extra = {}) => ({ fontFamily, category: 'serif', confidence: 80, traits: 'high contrast', letterSpacing: 1, lineHeight: 1.3, ...extra });

test('answers are read and every number held to its range', () => {
  const cases = [
    {
      name: 'fenced json with prose around it',
      text: 'Here you go:\n```json\n{"detectedText":" Anh & Em ","style":"script","candidates":[{"fontFamily":" Great Vibes ","category":"script","confidence":92.4,"traits":"flowing","letterSpacing":0.5,"lineHeight":1.1}]}\n```',
      want: { detectedText: 'Anh & Em', candidates: [{ fontFamily: 'Great Vibes', category: 'script', confidence: 92, traits: 'flowing', letterSpacing: 0.5, lineHeight: 1.1 }] },
    },
    {
      name: 'out of range numbers clamp, strings and junk take the defaults',
      text: JSON.stringify({ candidates: [
        candidate('Cinzel', { confidence: 250, letterSpacing: 99, lineHeight: 0.1, category: 'gothic' }),
        candidate('Montserrat', { confidence: -4, letterSpacing: -40, lineHeight: 9, category: 'sans-serif' }),
        candidate('Bodoni Moda', { confidence: '80', letterSpacing: 'wide', lineHeight: null, category: undefined }),
      ] }),
      want: { detectedText: '', candidates: [
        { fontFamily: 'Cinzel', category: 'serif', confidence: 100, traits: 'high contrast', letterSpacing: 30, lineHeight: 0.7 },
        { fontFamily: 'Montserrat', category: 'sans', confidence: 0, traits: 'high contrast', letterSpacing: -5, lineHeight: 3 },
        { fontFamily: 'Bodoni Moda', category: 'serif', confidence: 80, traits: 'high contrast', letterSpacing: 0, lineHeight: 1.2 },
      ] },
    },
    {
      name: 'older field names and trait lists',
      text: JSON.stringify({ candidates: [{ fontFamily: 'Alex Brush', category: 'script', visualTraits: ['looped', ' slanted '], recommendedLetterSpacing: 2, recommendedLineHeight: 1.5 }] }),
      want: { detectedText: '', candidates: [{ fontFamily: 'Alex Brush', category: 'script', confidence: 0, traits: 'looped, slanted', letterSpacing: 2, lineHeight: 1.5 }] },
    },
    {
      name: 'six candidates, two without a family: the first four named ones',
      text: JSON.stringify({ candidates: [candidate(''), candidate('A'), { category: 'serif' }, candidate('B'), candidate('C'), candidate('D'), candidate('E')] }),
      want: { families: ['A', 'B', 'C', 'D'] },
    },
  ];
  for (const c of cases) {
    const got = readFontAnswer(c.text, 'gemini');
    if (c.want.families) assert.deepEqual(got.candidates.map((x) => x.fontFamily), c.want.families, c.name);
    else {
      assert.equal(got.detectedText, c.want.detectedText, c.name);
      assert.deepEqual(got.candidates, c.want.candidates, c.name);
    }
  }
});

test('answers without a usable font fail as a result that cannot be used', () => {
  const cases = [
    ['{"candidates": []}', 'The answer names no font'],
    ['{"candidates": [{"fontFamily": "   "}, {"category": "serif"}]}', 'The answer names no font'],
    ['{"candidates": "Playfair"}', 'The answer names no font'],
    ['I think it is Playfair Display.', /^The answer is not valid JSON: /],
    ['{"candidates": [1, 2', /^The answer is not valid JSON: /],
    // An array around the object: the object inside is read, and it has no candidate list.
    ['[{"fontFamily": "Cinzel"}]', 'The answer names no font'],
    ['"Cinzel"', /^The answer is not valid JSON: /],
  ];
  for (const [text, detail] of cases) {
    assert.throws(() => readFontAnswer(text, 'machine'), (error) => {
      assert.ok(error instanceof AiError, text);
      assert.equal(error.kind, 'invalid-response', text);
      assert.equal(error.provider, 'machine', text);
      if (typeof detail === 'string') assert.equal(error.detail, detail, text);
      else assert.match(error.detail, detail, text);
      return true;
    });
  }
});

test('the prompt asks for the JSON object with the Vietnamese-ready families', () => {
  const lines = FIND_FONT_PROMPT.split('\n');
  assert.equal(lines[0], 'Identify the typography in this image and propose the closest fonts.');
  assert.match(lines[1], /^Prefer families that support Vietnamese \(for example Cormorant Garamond, Playfair Display, Bodoni Moda, Great Vibes, Alex Brush, Pinyon Script, Cinzel, Montserrat\)\.$/);
  assert.equal(lines[2], 'Return ONLY a JSON object:');
  for (const key of ['detectedText', 'style', 'candidates', 'fontFamily', 'confidence', 'traits', 'letterSpacing', 'lineHeight']) assert.ok(lines[3].includes(`"${key}"`), key);
});
