// The Document tab's page setup rules: the matching album size, bounds,
// when Apply is on and when the resize question comes first.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  canApply, changedKeys, matchingPagePreset, needsResizeQuestion, outOfBounds, pageSetupOf, pageSetupSummary,
} from '../../src/workspace/document-tab/page-setup.js';
import { preferencesTexts } from '../../src/i18n/preferences-texts.js';
import { createDocument } from '../../src/document/model.js';
import { pageSetup } from '../../src/document/commands/spreads.js';

const doc = createDocument({ dpi: 300, bleedMm: 3, safeZoneMm: 10, pageWidthMm: 250, pageHeightMm: 350, innerSpreadCount: 1 });
const with_ = (fields) => ({ ...pageSetupOf(doc), ...fields });

describe('page setup of the Document tab', () => {
  it('shows the album size that matches width and height exactly, else Custom', () => {
    assert.equal(matchingPagePreset(pageSetupOf(doc)), 'album-25x35');
    assert.equal(matchingPagePreset(with_({ pageWidthMm: 300, pageHeightMm: 300 })), 'album-30x30');
    assert.equal(matchingPagePreset(with_({ pageWidthMm: 350, pageHeightMm: 250 })), 'custom', 'a turned size is not the preset');
  });

  const cases = [
    ['nothing changed', {}, { apply: false, resize: false, bad: [] }],
    ['dpi only', { dpi: 350 }, { apply: true, resize: false, bad: [] }],
    ['bleed and safe zone', { bleedMm: 5, safeZoneMm: 12.5 }, { apply: true, resize: false, bad: [] }],
    ['a new width', { pageWidthMm: 300 }, { apply: true, resize: true, bad: [] }],
    ['a new height', { pageHeightMm: 400 }, { apply: true, resize: true, bad: [] }],
    ['the edges of the bounds', { pageWidthMm: 100, pageHeightMm: 600, dpi: 600, bleedMm: 0, safeZoneMm: 30 }, { apply: true, resize: true, bad: [] }],
    ['out of bounds', { pageWidthMm: 99, dpi: 140, bleedMm: 10.5, safeZoneMm: 31 }, { apply: false, resize: true, bad: ['pageWidthMm', 'dpi', 'bleedMm', 'safeZoneMm'] }],
  ];
  for (const [name, fields, expected] of cases) {
    it(name, () => {
      const values = with_(fields);
      assert.deepEqual({ apply: canApply(doc, values), resize: needsResizeQuestion(doc, values), bad: outOfBounds(values) }, expected);
      // What the tab lets through the page setup command accepts.
      if (expected.apply) assert.doesNotThrow(() => pageSetup(doc, values));
      if (expected.bad.length) assert.throws(() => pageSetup(doc, values), /Page setup out of range/);
    });
  }

  it('changed keys compare with the document', () => {
    assert.deepEqual(changedKeys(doc, with_({ dpi: 350, bleedMm: 3 })), ['dpi']);
  });

  it('the Apply tooltip sums up inner spread and cover exports, with the bleed line only when there is bleed', () => {
    assert.deepEqual(pageSetupSummary(pageSetupOf(doc), preferencesTexts.en), [
      'Inner spread 500 × 350 mm · exports 5976 × 4205 px',
      'Cover 250 × 350 mm · exports 3024 × 4205 px',
      'Export sizes include 3 mm of bleed on every edge.',
    ]);
    assert.equal(pageSetupSummary(with_({ bleedMm: 0 }), preferencesTexts.en).length, 2);
    assert.deepEqual(pageSetupSummary(with_({ dpi: 100 }), preferencesTexts.en), []);
  });
});
