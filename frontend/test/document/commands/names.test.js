import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { commandOf } from '../../../src/document/history.js';
import { createElementNode, createTextNode } from '../../../src/document/model.js';
import {
  bindTemplateLayers, bindTextLayers, detectLine, drawWeddingCalendar, fillFormat, fillMessage, fillNamesAndDate, mondayWeekday, readWeddingDate,
  rewriteBoundText, sampleLines, writeWeddingDate,
} from '../../../src/document/commands/names.js';
import { editProjectInfo } from '../../../src/document/commands/spreads.js';
import { sampleAlbum } from '../support/documents.js';

const run = (doc, result) => commandOf(result).apply(doc);
const text = (value, extra = {}) => createTextNode({ transform: { x: 0, y: 0, width: 300, height: 60 }, text: value, fontFamily: 'Montserrat', fontSize: 30, ...extra });

describe('reading and writing dates', () => {
  it('reads the five forms and refuses impossible dates', () => {
    const june12 = { year: 2026, month: 6, day: 12 };
    for (const value of ['12/06/2026', '12.6.26', ' 12 - 06 - 2026 ', '2026-06-12', 'ngày 12 tháng 6 năm 2026', 'NGÀY 12 THÁNG 06, NĂM 2026',
      '12 tháng 6 2026', 'June 12th, 2026', 'jun. 12 2026', '12 Jun 2026', '12th June, 2026']) {
      assert.deepEqual(readWeddingDate(value), june12, value);
    }
    for (const value of ['31/02/2026', '12/06/1899', '12/13/2026', 'Juné 12, 2026', 'Smarch 12, 2026', '', '2200-01-01']) {
      assert.equal(readWeddingDate(value), null, value);
    }
    assert.equal(writeWeddingDate({ year: 2026, month: 6, day: 2 }), '02.06.2026');
  });

  it('fills tokens with Vietnamese upper-casing', () => {
    const details = { groomName: ' Đức ', brideName: 'ngọc', weddingDate: '02/06/2026' };
    assert.equal(fillFormat('{GROOM} & {BRIDE} · {D}/{M}/{YY} {DD}.{MM}.{YYYY} {MMM} {MMMM}', details), 'Đức & ngọc · 2/6/26 02.06.2026 Jun June');
    assert.equal(fillFormat('{GROOM} & {BRIDE}', details, { upper: true }), 'ĐỨC & NGỌC');
    assert.equal(fillFormat('{DD}.{MM}.{YYYY}', { weddingDate: 'soon' }), null);
  });
});

describe('detecting names and dates', () => {
  it('turns template lines into formats', () => {
    for (const [line, mode, expected] of [
      ['TÊN CHÚ RỂ & TÊN CÔ DÂU', 'placeholders', { format: '{GROOM} & {BRIDE}', upper: true }],
      ['Bride ♥ Groom', 'placeholders', { format: '{BRIDE} ♥ {GROOM}' }],
      ["  Groom's name  ", 'placeholders', { format: '  {GROOM}  ' }],
      ['Groom', 'placeholders', null],
      ['Groom', 'catalogue', { format: '{GROOM}' }],
      ['CÔ DÂU', 'catalogue', { format: '{BRIDE}', upper: true }],
      ['Minh & Ngọc', 'catalogue', { format: '{GROOM} & {BRIDE}' }],
      ['Minh & Ngọc', 'placeholders', null],
      ['Tom & Jerry', 'catalogue', null],
      ['DD.MM.YYYY', 'placeholders', { format: '{DD}.{MM}.{YYYY}' }],
      ['M/D/YY', 'placeholders', { format: '{M}/{D}/{YY}' }],
      ['YYYY-MM-DD', 'placeholders', { format: '{YYYY}-{MM}-{DD}' }],
      ['12.06.2025', 'catalogue', { format: '{DD}.{MM}.{YYYY}' }],
      ['2.6.25', 'catalogue', { format: '{D}.{M}.{YY}' }],
      ['2025-06-12', 'catalogue', { format: '{YYYY}-{MM}-{DD}' }],
      ['Ngày 05 tháng 6 năm 2025', 'catalogue', { format: 'Ngày {DD} tháng {M} năm {YYYY}' }],
      ['JUNE 12, 2025', 'catalogue', { format: '{MMMM} {DD}, {YYYY}', upper: true }],
      ['12 Jun 2025', 'catalogue', { format: '{DD} {MMM} {YYYY}' }],
      ['12.06.2025', 'placeholders', null],
      ['Save the date 2025', 'catalogue', { format: 'Save the date {YYYY}' }],
      ['Save the date 2025 2026', 'catalogue', null],
      ['Welcome', 'catalogue', null],
    ]) {
      const found = detectLine(line, mode);
      assert.deepEqual(found, expected, `${line} (${mode})`);
    }
  });

  it('takes two name-like texts as groom then bride in reading order', () => {
    const lower = text('Trần Ngọc', { transform: { x: 0, y: 200, width: 300, height: 60 } });
    const upper = text('Lê Văn Minh', { transform: { x: 400, y: 0, width: 300, height: 60 } });
    const bound = bindTextLayers([lower, upper], 'catalogue');
    assert.equal(bound.get(upper.id)[0].format, '{GROOM}');
    assert.equal(bound.get(lower.id)[0].format, '{BRIDE}');
    assert.equal(bindTextLayers([lower, upper], 'placeholders').size, 0);
  });
});

describe('rewriting bound lines', () => {
  it('fills a catalogue line and follows the wedding year', () => {
    const node = { ...text('Save the date 2025\nTÊN CHÚ RỂ & TÊN CÔ DÂU'), textBind: [] };
    const bindings = [...bindTextLayers([{ ...node, textBind: undefined }], 'catalogue').values()][0];
    const out = rewriteBoundText({ ...node, textBind: bindings }, { groomName: 'Minh', brideName: 'Lan', weddingDate: '12/06/2027' });
    assert.equal(out.text, 'Save the date 2027\nMINH & LAN');
  });

  it('binds and fills an inserted template', () => {
    const lines = text('Groom & Bride\nDD.MM.YYYY');
    const [out] = bindTemplateLayers([lines], { groomName: 'Minh', brideName: 'Lan', weddingDate: '12/06/2026' });
    assert.equal(out.text, 'Minh & Lan\n12.06.2026');
    assert.deepEqual(out.textBind.map((b) => b.format), ['{GROOM} & {BRIDE}', '{DD}.{MM}.{YYYY}']);
    const [later] = [rewriteBoundText(out, { groomName: 'Minh', brideName: 'Lan', weddingDate: '2027-01-05' })];
    assert.equal(later.text, 'Minh & Lan\n05.01.2027');
  });

  it('keeps a bold run over the groom name when the name grows from 4 to 6 letters', () => {
    const node = {
      ...text('Minh & Lan\nforever'),
      spans: [{ start: 0, end: 4, fontWeight: 700 }, { start: 11, end: 18, italic: true }],
      textBind: [{ line: 0, format: '{GROOM} & {BRIDE}', value: 'Minh & Lan', lengths: [4, 3, 3] }],
    };
    const out = rewriteBoundText(node, { groomName: 'Khánh', brideName: 'Lan' });
    assert.equal(out.text, 'Khánh & Lan\nforever');
    const grown = rewriteBoundText(out, { groomName: 'Phương', brideName: 'Lan' });
    assert.equal(grown.text, 'Phương & Lan\nforever');
    assert.deepEqual(grown.spans, [{ start: 0, end: 6, fontWeight: 700 }, { start: 13, end: 20, italic: true }]);
    assert.deepEqual(grown.textBind[0].lengths, [6, 3, 3]);
    // Unchanged details give back the same object.
    assert.equal(rewriteBoundText(grown, { groomName: 'Phương', brideName: 'Lan' }), grown);
  });

  it('without a wedding date a date line keeps its text and its binding', () => {
    const node = { ...text('DD.MM.YYYY'), textBind: [{ line: 0, format: '{DD}.{MM}.{YYYY}' }] };
    const out = rewriteBoundText(node, { weddingDate: '' });
    assert.equal(out.text, 'DD.MM.YYYY');
    assert.deepEqual(out.textBind, [{ line: 0, format: '{DD}.{MM}.{YYYY}', value: 'DD.MM.YYYY' }]);
  });

  it('a line holding raw tokens never shows them: missing values read as placeholder words, filled in once the details come', () => {
    // As a saved template of the user's holds its lines, with a bold run over the day.
    const node = {
      ...text('Ngày {DD} tháng {MM} năm {YYYY}\n{GROOM} & {BRIDE}'),
      spans: [{ start: 0, end: 31, fontWeight: 700 }],
      textBind: [
        { line: 0, format: 'Ngày {DD} tháng {MM} năm {YYYY}', value: 'Ngày {DD} tháng {MM} năm {YYYY}' },
        { line: 1, format: '{GROOM} & {BRIDE}', value: '{GROOM} & {BRIDE}', upper: true },
      ],
    };
    const blank = rewriteBoundText(node, { groomName: '', brideName: 'Lan', weddingDate: '' });
    assert.equal(blank.text, 'Ngày cưới\nCHÚ RỂ & LAN');
    assert.deepEqual(blank.spans, [{ start: 0, end: 9, fontWeight: 700 }]);
    // The bold run over the date words covers the whole date once it comes.
    const filled = rewriteBoundText(blank, { groomName: 'Minh', brideName: 'Lan', weddingDate: '02.06.2026' });
    assert.equal(filled.text, 'Ngày 02 tháng 06 năm 2026\nMINH & LAN');
    assert.deepEqual(filled.spans, [{ start: 0, end: 25, fontWeight: 700 }]);
    // A line of the user's own that the album cannot fill yet stays as it is.
    const own = { ...text('Đức Huy ♥ Mai Chi'), textBind: [{ line: 0, format: '{GROOM} ♥ {BRIDE}', value: 'Đức Huy ♥ Mai Chi' }] };
    assert.equal(rewriteBoundText(own, { groomName: '', brideName: '' }).text, 'Đức Huy ♥ Mai Chi');
  });

  it('an inserted template never shows another couple or a made-up date: placeholder words in the album\'s language until the details come', () => {
    // [what, template text, album details, language, shown]
    const rows = [
      ['sample couple and date, blank album', 'Đức Huy ♥ Mai Chi\nOctober 12, 2026', {}, 'vi', 'Chú rể ♥ Cô dâu\nNgày cưới'],
      ['the same in English', 'Đức Huy ♥ Mai Chi\nOctober 12, 2026', {}, 'en', 'Groom ♥ Bride\nWedding date'],
      ['the groom known, no date', 'Minh Anh & Thu Hà\n12.10.2026', { groomName: 'Nam' }, 'vi', 'Nam & Cô dâu\nNgày cưới'],
      ['names known, no date: a Vietnamese date line with its "ngày"', 'Quốc Bảo + Ngọc Lan\nNgày 12 tháng 10 năm 2026', { groomName: 'Nam', brideName: 'Linh' }, 'vi', 'Nam + Linh\nNgày cưới'],
      ['placeholders written in capitals stay in capitals', 'TÊN CHÚ RỂ & TÊN CÔ DÂU', {}, 'en', 'GROOM & BRIDE'],
      ['a template\'s placeholders in the window\'s language', 'Tên chú rể & Tên cô dâu\nDD.MM.YYYY', {}, 'en', 'Groom & Bride\nWedding date'],
      ['everything known', 'Đức Huy ♥ Mai Chi\nOctober 12, 2026', { groomName: 'Nam', brideName: 'Linh', weddingDate: '20.10.2026' }, 'vi', 'Nam ♥ Linh\nOctober 20, 2026'],
    ];
    for (const [what, value, details, locale, shown] of rows) {
      const [out] = bindTemplateLayers([text(value)], { groomName: '', brideName: '', weddingDate: '', ...details }, { mode: 'catalogue', locale });
      assert.equal(out.text, shown, what);
    }
    // A date inside a line gives way to the words alone; what stands around it stays.
    const inLine = { ...text('Hà Nội, 12.10.2026 ♥'), textBind: [{ line: 0, format: 'Hà Nội, {DD}.{MM}.{YYYY} ♥', value: 'Hà Nội, 12.10.2026 ♥' }] };
    assert.equal(rewriteBoundText(inLine, {}, { placeholders: 'vi' }).text, 'Hà Nội, ngày cưới ♥');
    // Entered later, the details replace the placeholder words, and the date takes the template's own form.
    const [blank] = bindTemplateLayers([text('Đức Huy ♥ Mai Chi\nNgày 12 tháng 10 năm 2026')], { groomName: '', brideName: '', weddingDate: '' }, { mode: 'catalogue', locale: 'vi' });
    const doc = sampleAlbum({ inner: 1, layers: 0 });
    doc.groomName = '';
    doc.brideName = '';
    doc.weddingDate = '';
    doc.spreads[1].nodes = [{ ...blank, zIndex: 1 }];
    const named = editProjectInfo(doc, { groomName: 'Nam', brideName: 'Linh' }).apply(doc);
    assert.equal(named.spreads[1].nodes[0].text, 'Nam ♥ Linh\nNgày cưới');
    const dated = editProjectInfo(named, { weddingDate: '20.10.2026' }).apply(named);
    assert.equal(dated.spreads[1].nodes[0].text, 'Nam ♥ Linh\nNgày 20 tháng 10 năm 2026');
  });

  it('tells which lines still show sample wording and what the album lacks for them', () => {
    const layer = {
      ...text('Đức Huy ♥ Mai Chi\nOctober 12, 2026\nforever\n{DD}.{MM}'),
      textBind: [{ line: 0, format: '{GROOM} ♥ {BRIDE}', value: 'Đức Huy ♥ Mai Chi' }, { line: 1, format: '{MMMM} {D}, {YYYY}', value: 'October 12, 2026' }],
    };
    const cases = [
      [{ groomName: '', brideName: '', weddingDate: '' }, [[0, 'Đức Huy ♥ Mai Chi', true, false], [1, 'October 12, 2026', false, true], [3, '{DD}.{MM}', false, true]]],
      [{ groomName: 'Minh', brideName: 'Lan', weddingDate: 'soon' }, [[1, 'October 12, 2026', false, true], [3, '{DD}.{MM}', false, true]]],
      [{ groomName: 'Minh', brideName: ' ', weddingDate: '12.10.2026' }, [[0, 'Đức Huy ♥ Mai Chi', true, false], [3, '{DD}.{MM}', false, false]]],
    ];
    for (const [details, expected] of cases) {
      assert.deepEqual(sampleLines(layer, details).map((l) => [l.line, l.text, l.names, l.date]), expected, JSON.stringify(details));
    }
    assert.deepEqual(sampleLines({ ...layer, useRasterFallback: true }, {}), [], 'a text shown as a picture has no lines to tell');
  });

  it('project details rewrite bound texts and calendars; undo restores both', () => {
    const doc = sampleAlbum({ inner: 1, layers: 0 });
    const bound = { ...text('Minh & Ngọc'), textBind: [{ line: 0, format: '{GROOM} & {BRIDE}', value: 'Minh & Ngọc' }], zIndex: 1 };
    const locked = { ...text('Minh'), textBind: [{ line: 0, format: '{GROOM}', value: 'Minh' }], lockMode: 'content', zIndex: 2 };
    const calendar = {
      ...createElementNode({ transform: { x: 0, y: 0, width: 350, height: 100 }, svgContent: '<svg/>' }),
      weddingCalendar: { kind: 'month', ink: 'dark', weekdays: ['T2', 'T3', 'T4', 'T5', 'T6', 'T7', 'CN'], monthTitle: 'Tháng {M} · {YYYY}' },
      zIndex: 3,
    };
    doc.spreads[1].nodes = [bound, locked, calendar];
    const command = editProjectInfo(doc, { groomName: 'Khánh', weddingDate: '01.02.2026' });
    const next = command.apply(doc);
    const [t, l, c] = next.spreads[1].nodes;
    assert.equal(t.text, 'Khánh & Ngọc');
    assert.equal(l, locked);
    assert.match(c.svgContent, /THÁNG 2 · 2026/u);
    // February 2026 starts on a Sunday: six blanks, five rows.
    assert.equal(c.transform.height, 350 / (700 / (160 + 84 * 5 + 16)));
    assert.deepEqual(command.revert(next).spreads, doc.spreads);
  });

  it('the fill command reports what it did', () => {
    const doc = sampleAlbum({ inner: 1, layers: 0 });
    const id = doc.spreads[1].id;
    const a = { ...text('TÊN CHÚ RỂ & TÊN CÔ DÂU'), zIndex: 1 };
    const b = { ...text('Hello'), zIndex: 2 };
    doc.spreads[1].nodes = [a, b];
    const filled = fillNamesAndDate(doc, id, [a.id]);
    assert.equal(filled.status, 'filled');
    assert.equal(fillMessage(filled), 'Names and date filled in 1 text layer');
    assert.equal(fillMessage({ status: 'filled', count: 3 }), 'Names and date filled in 3 text layers');
    const next = run(doc, filled);
    assert.equal(next.spreads[1].nodes[0].text, 'MINH & NGỌC');
    assert.equal(fillNamesAndDate(next, id, [a.id]).status, 'alreadyFilled');
    assert.equal(fillNamesAndDate(doc, id, [b.id]).status, 'noBinding');
    const empty = { ...doc, groomName: '', brideName: '', weddingDate: '' };
    assert.equal(fillNamesAndDate(empty, id, [a.id]).status, 'nothingToFill');
    assert.throws(() => fillNamesAndDate(doc, id, ['node-none']), { code: 'nodeNotFound', message: `None of the layers is on spread ${id}` });
  });
});

describe('wedding calendars', () => {
  const folder = mkdtempSync(join(tmpdir(), 'nubo-calendar-'));
  after(() => rmSync(folder, { recursive: true, force: true }));
  const weekdays = ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'];
  const has = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;

  it('agrees with GNU date on the first weekday of 24 months; a month starting on Sunday has six leading blanks', () => {
    for (let i = 0; i < 24; i += 1) {
      const year = 2025 + Math.floor(i / 12);
      const month = (i % 12) + 1;
      const iso = `${year}-${String(month).padStart(2, '0')}-01`;
      const gnu = Number(execFileSync('date', ['-u', '-d', iso, '+%u'], { encoding: 'utf8' }).trim());
      assert.equal(mondayWeekday(year, month, 1) + 1, gnu, iso);
    }
    // March 2026 starts on a Sunday: day 1 sits in the seventh column.
    const { svg } = drawWeddingCalendar({ kind: 'month', ink: 'dark', weekdays, monthTitle: '' }, { year: 2026, month: 3, day: 14 });
    assert.match(svg, /<text x="650" y="[\d.]+" text-anchor="middle" font-family="Montserrat" font-size="26" font-weight="400" fill="#3a332e">1<\/text>/u);
  });

  it('draws well-formed SVG that renders, with escaped labels and the marked day', (t) => {
    const cases = [
      ['month-dark', { kind: 'month', ink: 'dark', weekdays: ['<&>', ...weekdays.slice(1)], monthTitle: '{MMMM} "{YYYY}"' }, { year: 2026, month: 8, day: 30 }],
      ['week-light', { kind: 'week', ink: 'light', weekdays, monthTitle: 'Tháng {M}' }, { year: 2026, month: 6, day: 12 }],
      ['preview', { kind: 'month', ink: 'dark', weekdays, monthTitle: 'x' }, null],
    ];
    for (const [name, calendar, date] of cases) {
      const drawn = drawWeddingCalendar(calendar, date);
      const path = join(folder, `${name}.svg`);
      writeFileSync(path, drawn.svg);
      if (date) {
        assert.match(drawn.svg, /<g id="wedding-day">/u);
        assert.ok(!/\d\.\d{3}/u.test(drawn.svg), 'at most two decimals');
      } else {
        assert.doesNotMatch(drawn.svg, /wedding-day|Cormorant/u);
        assert.equal(drawn.height, 160 + 84 * 5 + 16); // June 2026 starts on a Monday: five rows
      }
      if (calendar.kind === 'week') assert.equal(drawn.height, 260);
      if (has('xmllint')) execFileSync('xmllint', ['--noout', path]);
      else t.diagnostic('xmllint missing');
      if (has('rsvg-convert')) {
        const png = join(folder, `${name}.png`);
        execFileSync('rsvg-convert', ['-o', png, path]);
        const bytes = readFileSync(png);
        assert.equal(bytes.readUInt32BE(16), 700);
        assert.equal(bytes.readUInt32BE(20), drawn.height);
      } else t.diagnostic('rsvg-convert missing');
    }
    assert.match(drawWeddingCalendar(cases[0][1], cases[0][2]).svg, /&lt;&amp;&gt;.*AUGUST &quot;2026&quot;|AUGUST &quot;2026&quot;.*&lt;&amp;&gt;/su);
    assert.throws(() => drawWeddingCalendar({ kind: 'month', ink: 'dark', weekdays: weekdays.slice(1), monthTitle: '' }), {
      message: 'A wedding calendar needs seven weekday labels',
    });
  });
});
