// The client presentation's pages, labels, header and moves.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createDocument, createSpread } from '../../src/document/model.js';
import { movePage, pageLabel, presentationHeader, presentationPages, startIndex } from '../../src/presentation/pages.js';
import { presentationTexts } from '../../src/presentation/texts.js';
import { MAC_WORDS } from '../../src/i18n/platform-words.js';

const t = presentationTexts.en;

describe('presentation pages', () => {
  it('album spreads with their labels; every spread when the document has no album spreads', () => {
    const doc = createDocument({ dpi: 300, pageWidthMm: 250, pageHeightMm: 350, innerSpreadCount: 3, groomName: ' Minh ', brideName: 'Lan', weddingDate: '28.11.2026', location: 'Hội An' });
    doc.spreads.push(createSpread(doc, 'social', { pixelSize: { width: 1080, height: 1350 } }));
    const pages = presentationPages(doc);
    assert.equal(pages.length, 5);
    assert.deepEqual(pages.map((s) => pageLabel(doc, s, t)), ['Front cover', '1–2', '3–4', '5–6', 'Back cover']);
    const social = createDocument({ dpi: 300, pageWidthMm: 250, pageHeightMm: 350, firstSurface: { kind: 'social', pixelSize: { width: 1080, height: 1080 } } });
    assert.deepEqual(presentationPages(social).map((s) => pageLabel(social, s, t)), ['1']);
    assert.deepEqual(presentationHeader(doc), { names: ['Minh', 'Lan'], details: '28.11.2026 · Hội An' });
    assert.deepEqual(presentationHeader({ groomName: '  ', brideName: 'Lan', location: '' }), { names: ['Lan'], details: '' });
    assert.equal(startIndex(pages, pages[3].id), 3);
    assert.equal(startIndex(pages, 'gone'), 0);
  });

  it('moving wraps at both ends: → on the fifth of five shows the first', () => {
    assert.equal(movePage(4, 1, 5), 0);
    assert.equal(movePage(0, -1, 5), 4);
    assert.equal(movePage(2, 1, 5), 3);
    assert.equal(movePage(0, 1, 0), 0);
  });

  it('texts in both languages with the same keys and no macOS words', () => {
    assert.deepEqual(Object.keys(presentationTexts.vi).sort(), Object.keys(presentationTexts.en).sort());
    for (const locale of ['vi', 'en']) for (const text of Object.values(presentationTexts[locale])) assert.doesNotMatch(text, MAC_WORDS);
  });
});
