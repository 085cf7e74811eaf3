import { test } from 'node:test';
import assert from 'node:assert/strict';

import { addTemplateMenuRows, subTabAfterImport, templateDropIntent } from '../../src/templates/mine/add-menu.js';
import { templateTextsFor } from '../../src/templates/texts.js';

const inner = { id: 's1' };
const cover = { id: 'c1', isCover: true, coverSide: 'front' };
const post = { id: 'p1', surface: 'social' };
const slide = { id: 'v1', surface: 'slide' };

test('"Add template" lists its rows for the open surface, in both languages', () => {
  const cases = [
    // [locale, spread, albumModule, albumSurface, expected rows as "label|disabled"]
    ['en', inner, true, true, ['Import a PSD template…|false', 'Save this page as a template…|false', 'Save full album as template…|false', 'Import template file (.nubo-tpl)…|false']],
    ['en', post, false, false, ['Import a PSD template…|false', 'Save this post as a template…|false', 'Import template file (.nubo-tpl)…|false']],
    ['en', slide, false, false, ['Import a PSD template…|false', 'Save this scene as a template…|false', 'Import template file (.nubo-tpl)…|false']],
    // album module with nothing open: saving the album needs an inner spread
    ['en', null, true, false, ['Import a PSD template…|false', 'Save this page as a template…|false', 'Save full album as template…|true', 'Import template file (.nubo-tpl)…|false']],
    ['vi', post, false, false, ['Nhập mẫu từ PSD…|false', 'Lưu bài đăng này thành mẫu…|false', 'Nhập tệp mẫu (.nubo-tpl)…|false']],
  ];
  for (const [locale, spread, albumModule, albumSurface, expected] of cases) {
    const t = templateTextsFor(locale);
    const rows = addTemplateMenuRows(t, { spread, albumModule, albumSurface });
    assert.deepEqual(rows.map((r) => `${r.label}|${Boolean(r.disabled)}`), expected, `${locale} ${spread?.id ?? 'none'}`);
    // a disabled row always says why
    for (const row of rows.filter((r) => r.disabled)) assert.ok(row.hint, row.id);
  }
  const t = templateTextsFor('en');
  const psd = addTemplateMenuRows(t, { spread: inner, albumModule: true, albumSurface: true })[0];
  assert.equal(psd.action, 'psd');
  const album = addTemplateMenuRows(t, { spread: null, albumModule: true, albumSurface: false }).find((r) => r.action === 'saveAlbum');
  assert.equal(album.hint, t.noInnerSpread);
});

test('a dropped library tile aims at the page under the pointer on inner spreads only', () => {
  const mine = (templateId = 'tpl-1') => ({ kind: 'user-template', data: { templateId } });
  const full = (templateId = 'alb-1') => ({ kind: 'user-album-template', data: { templateId } });
  const cases = [
    // [payload, place, spread, expected]
    [mine(), { side: 'left' }, inner, { kind: 'mine', templateId: 'tpl-1', target: 'leftPage' }],
    [mine(), { side: 'right' }, inner, { kind: 'mine', templateId: 'tpl-1', target: 'rightPage' }],
    [mine(), { side: null }, inner, { kind: 'mine', templateId: 'tpl-1', target: undefined }],
    // a cover or a post is one page: the side of a drop point does not choose a target
    [mine(), { side: 'right' }, cover, { kind: 'mine', templateId: 'tpl-1', target: undefined }],
    [mine(), { side: 'left' }, post, { kind: 'mine', templateId: 'tpl-1', target: undefined }],
    [full(), { side: 'left' }, inner, { kind: 'album', templateId: 'alb-1' }],
    [full(), { side: null }, cover, { kind: 'album', templateId: 'alb-1' }],
    // a whole album cannot land on a post or a slideshow scene
    [full(), { side: null }, post, null],
    [full(), { side: null }, slide, null],
    // nothing open, no id, or another kind of drag
    [mine(), { side: 'left' }, null, null],
    [mine(''), { side: 'left' }, inner, null],
    [{ kind: 'user-template', data: null }, { side: 'left' }, inner, null],
    [{ kind: 'template', data: { templateId: 'x' } }, { side: 'left' }, inner, null],
  ];
  for (const [payload, place, spread, expected] of cases) {
    assert.deepEqual(templateDropIntent(payload, place, spread), expected, `${payload.kind} ${place.side} ${spread?.id ?? 'none'}`);
  }
});

test('an archive import shows the sub-tab of the last template it brought', () => {
  const cases = [
    [[{ pageMode: 'single' }, { pageMode: 'album' }], true, 'album'],
    [[{ pageMode: 'album' }, { pageMode: 'spread' }], true, 'mine'],
    // the Full album sub-tab cannot be shown outside album pages
    [[{ pageMode: 'album' }], false, 'mine'],
    [[], true, 'mine'],
  ];
  for (const [items, albumSurface, expected] of cases) assert.equal(subTabAfterImport(items, albumSurface), expected);
});
