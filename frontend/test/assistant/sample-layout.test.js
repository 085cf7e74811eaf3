// Template from images: the prompt lines, the checks an answer passes (slots,
// photo groups, text blocks, ornaments), the review it becomes, and applying
// the review to a real spread in one step with the unused photos filling it.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createDocument } from '../../src/document/model.js';
import { applyTemplateToSpread, unplacedPhotoIds } from '../../src/templates/apply.js';
import {
  templatePrompt, templateHostedInput, imageUseLine, readTemplateAnswer, reviewFromAnswer, fontKey, matchInstalledFamily, layoutOfReview,
} from '../../src/assistant/tools/sample-layout/model.js';

describe('the template prompt', () => {
  test('image use lines: all, none and some parts', () => {
    assert.equal(imageUseLine(1, []), 'Image 1: use everything (layout, text, ornaments, colours).');
    assert.equal(imageUseLine(2, ['layout', 'text', 'ornaments', 'colours']), 'Image 2: use everything (layout, text, ornaments, colours).');
    assert.equal(imageUseLine(2, ['colours', 'layout']), 'Image 2: use only the layout (photo frames and their positions) and the colours; ignore everything else in it.');
    assert.equal(imageUseLine(3, ['layout', 'text', 'ornaments']),
      'Image 3: use only the layout (photo frames and their positions), the text blocks and lettering and the ornaments; ignore everything else in it.');
    assert.equal(imageUseLine(1, ['text']), 'Image 1: use only the text blocks and lettering; ignore everything else in it.');
  });

  test('one image without couple or description; three with both', () => {
    const one = templatePrompt({ references: [{ parts: [] }], pageMode: 'single', aspect: 0.7142857, couple: null, description: ' ', locale: 'en' }).split('\n');
    assert.equal(one[1], 'You receive one reference image of an album design (Image 1). Turn it into ONE template.');
    assert.ok(one.includes('The template is a single page; width / height = 0.714.'));
    assert.ok(one.includes('The couple names are not known: keep the wording shown in the images, do not invent names.'));
    assert.ok(one.includes('The wedding date is not known: keep the wording shown in the images.'));
    assert.ok(one.includes('The photographer gave no description: follow the images.'));
    assert.ok(one.some((l) => l.startsWith('Write the summary and the ornament labels in English.')));
    assert.equal(one.at(-2), 'Return ONLY a JSON object:');

    const three = templatePrompt({
      references: [{ parts: [] }, { parts: ['layout'] }, { parts: ['colours'] }], pageMode: 'spread', aspect: 2,
      couple: { names: 'Lan & Minh', date: '02.05.2026' }, description: 'Soft beige, no ornaments.', locale: 'vi',
    }).split('\n');
    assert.equal(three[1], 'You receive 3 reference images of album designs, numbered in the order given (Image 1 first). Combine them into ONE template.');
    assert.deepEqual(three.slice(2, 5).map((l) => l.slice(0, 8)), ['Image 1:', 'Image 2:', 'Image 3:']);
    assert.ok(three.some((l) => l.includes('fold at xRatio 0.5') && l.endsWith('width / height = 2.000.')));
    assert.ok(three.includes('The couple is "Lan & Minh". Use these names in the "names" text block instead of the names shown in the images.'));
    assert.ok(three.includes('The wedding date is "02.05.2026". Use it in the "date" text block.'));
    assert.ok(three.includes('<<<Soft beige, no ornaments.>>>'));
    assert.ok(three.includes('List at most 3 ornaments, the most visible ones. Describe each in short English for an illustrator (subject, shape, orientation).'));
    assert.ok(three.some((l) => l.startsWith('Write the summary and the ornament labels in Vietnamese.')));
  });

  test('the hosted input: brief with the use lines cut to 4000, couple only when on, aspect clamped', () => {
    const images = [{ mimeType: 'image/jpeg', base64: 'AA==', width: 9 }];
    const input = templateHostedInput({
      references: [{ parts: ['layout'] }], pageMode: 'spread', aspect: 2.00049, couple: { names: 'A' },
      coupleRecord: { brideName: 'A', groomName: '', weddingDate: '', location: '' }, description: 'x'.repeat(3990), images, locale: 'en',
    });
    assert.equal(input.brief.length, 4000);
    assert.ok(input.brief.startsWith(`${'x'.repeat(3990)}\nImage 1: `));
    assert.deepEqual(input.spread, { pageMode: 'spread', aspect: 2 });
    assert.deepEqual(input.images, [{ mimeType: 'image/jpeg', base64: 'AA==' }]);
    assert.equal(input.couple.brideName, 'A');
    const off = templateHostedInput({ references: [{ parts: [] }], pageMode: 'single', aspect: 40, couple: null, coupleRecord: { brideName: 'A' }, description: '', images, locale: 'vi' });
    assert.equal(off.couple, undefined);
    assert.equal(off.aspect, 10);
    assert.equal(off.language, 'vi');
    assert.equal(off.brief, 'Image 1: use everything (layout, text, ornaments, colours).');
  });
});

describe('answer checks', () => {
  test('slots: clamped, too small dropped, groups of one or with mixed rotation dissolved', () => {
    const plan = readTemplateAnswer({
      photoSlots: [
        { xRatio: -0.2, yRatio: 0.1, widthRatio: 0.6, heightRatio: 2, frameShape: 'Ellipse', rotation: 90, group: 1 },
        { xRatio: 0.6, yRatio: 0.1, widthRatio: 0.3, heightRatio: 0.5, rotation: '45', group: 1 },
        { xRatio: 0.1, yRatio: 0.7, widthRatio: 0.2, heightRatio: 0.2, group: 2, frameShape: 'hexagon' },
        { xRatio: 0.5, yRatio: 0.7, widthRatio: 0.2, heightRatio: 0.2, group: 3, rotation: 5 },
        { xRatio: 0.75, yRatio: 0.7, widthRatio: 0.2, heightRatio: 0.2, group: 3, rotation: 5.005, blackAndWhite: true },
        { xRatio: 0.9, yRatio: 0.9, widthRatio: 0.03, heightRatio: 0.5 },
        { xRatio: 0.99, yRatio: 0.5, widthRatio: 0.5, heightRatio: 0.5 },
        { xRatio: 'left', yRatio: 0.1, widthRatio: 0.5, heightRatio: 0.5 },
        { xRatio: 0.1, yRatio: 0.1, widthRatio: 0.5, heightRatio: 0.5, group: -1 },
        { xRatio: 0.1, yRatio: 0.1, widthRatio: 0.5, heightRatio: 0.5, group: 1.5, textBehindSubject: true },
      ],
    }, { imageCount: 1 });
    const rows = plan.slots.map((s) => [s.x, s.y, Math.round(s.w * 100) / 100, Math.round(s.h * 100) / 100, s.frameShape, s.rotation, s.group]);
    assert.deepEqual(rows, [
      [0, 0.1, 0.6, 0.9, 'ellipse', 45, 1],
      [0.6, 0.1, 0.3, 0.5, 'rect', 45, 1],
      [0.1, 0.7, 0.2, 0.2, 'rect', 0, null],
      [0.5, 0.7, 0.2, 0.2, 'rect', 5, 3],
      [0.75, 0.7, 0.2, 0.2, 'rect', 5.005, 3],
      [0.1, 0.1, 0.5, 0.5, 'rect', 0, null],
      [0.1, 0.1, 0.5, 0.5, 'rect', 0, null],
    ]);
    assert.equal(plan.slots[4].blackAndWhite, true);
    assert.equal(plan.slots[6].textBehindSubject, true);
    const mixed = readTemplateAnswer({ photoSlots: [
      { xRatio: 0, yRatio: 0, widthRatio: 0.4, heightRatio: 0.4, group: 4, rotation: 0 },
      { xRatio: 0.5, yRatio: 0, widthRatio: 0.4, heightRatio: 0.4, group: 4, rotation: 3 },
    ] }, { imageCount: 1 });
    assert.deepEqual(mixed.slots.map((s) => s.group), [null, null]);
  });

  test('text blocks: defaults, categories, fromImage against the images sent', () => {
    const plan = readTemplateAnswer(JSON.stringify({
      textBlocks: [
        { text: '  Lan & Minh ', xRatio: 0.5, yRatio: 1.2, role: 'names', fontCategory: 'Sans-Serif', sizeRatio: 0.5, fromImage: 3, color: 'navy' },
        { text: 'Body', xRatio: 0.9, yRatio: 0.1, widthRatio: 0.5, fontCategory: 'gothic', role: 'poem', align: 'justify', fromImage: 2, allCaps: true },
        { text: '   ', xRatio: 0.1, yRatio: 0.1 },
        { text: 'no position' },
        { text: 'Small', xRatio: 0.1, yRatio: 0.1, widthRatio: 0.001, sizeRatio: 0.001, fromImage: 2.5 },
      ],
    }), { imageCount: 2 });
    const rows = plan.textBlocks.map((b) => [b.text, b.role, b.x, b.y, Math.round(b.w * 100) / 100, b.sizeRatio, b.fontCategory, b.color, b.align, b.fromImage]);
    assert.deepEqual(rows, [
      ['Lan & Minh', 'names', 0.5, 0.98, 0.3, 0.25, 'sans', '#1c1917', 'left', null],
      ['Body', 'body', 0.9, 0.1, 0.1, 0.04, 'serif', '#1c1917', 'left', 2],
      ['Small', 'body', 0.1, 0.1, 0.04, 0.01, 'serif', '#1c1917', 'left', null],
    ]);
  });

  test('ornaments: need a box and a description, at most three; background and echo slot', () => {
    const ornament = (i, over = {}) => ({ xRatio: 0.1 * i, yRatio: 0.1, widthRatio: 0.2, heightRatio: 0.1, description: `vine ${i}`, ...over });
    const plan = readTemplateAnswer({
      ornaments: [ornament(0, { style: 'wax-seal', tint: 'Sage', label: 'Seal' }), ornament(1, { description: ' ' }), ornament(2, { widthRatio: 0.02 }),
        ornament(3, { style: 'baroque', tint: 'red' }), ornament(4), ornament(5)],
      photoSlots: [{ xRatio: 0.9, yRatio: 0, widthRatio: 0.01, heightRatio: 1 }, { xRatio: 0, yRatio: 0, widthRatio: 0.5, heightRatio: 1 }],
      echoBackgroundSlot: 2, backgroundColor: '#EEE', isSplitBackground: true, splitColorB: '#123456',
    }, { imageCount: 1 });
    assert.deepEqual(plan.ornaments.map((o) => [o.description, o.label, o.style, o.tint]), [
      ['vine 0', 'Seal', 'wax-seal', 'sage'], ['vine 3', 'vine 3', 'floral-line', 'gold'], ['vine 4', 'vine 4', 'floral-line', 'gold'],
    ]);
    assert.deepEqual(plan.background, { color: '#eeeeee', splitColor: '#123456' });
    assert.equal(plan.echoSlot, 0);
    // The echo slot must name a kept slot; the background object wins over the flat keys.
    const other = readTemplateAnswer({ background: { color: '#101010', splitColor: null }, backgroundColor: '#eeeeee', echoBackgroundSlot: 1,
      photoSlots: [{ xRatio: 0.9, yRatio: 0, widthRatio: 0.01, heightRatio: 1 }, { xRatio: 0, yRatio: 0, widthRatio: 0.5, heightRatio: 1 }] }, { imageCount: 1 });
    assert.deepEqual([other.background, other.echoSlot], [{ color: '#101010', splitColor: null }, null]);
  });

  test('an answer with nothing usable, or junk, fails', () => {
    const cases = [
      ['{"photoSlots":[{"xRatio":0,"yRatio":0,"widthRatio":0.02,"heightRatio":0.5}],"textBlocks":[{"text":""}],"ornaments":[{"xRatio":0,"yRatio":0,"widthRatio":0.3,"heightRatio":0.3}]}',
        'The answer contains no photo slot, text block or ornament with usable geometry'],
      ['Sorry, here is a description of the layout.', /^The answer is not valid JSON/],
    ];
    for (const [answer, detail] of cases) {
      assert.throws(() => readTemplateAnswer(answer, { imageCount: 1 }),
        (e) => e.kind === 'invalid-response' && (typeof detail === 'string' ? e.detail === detail : detail.test(e.detail)));
    }
  });
});

test('installed fonts match by name without spaces, dashes and trailing regular/std/pro/mt', () => {
  const families = ['Playfair Display', 'Great Vibes', 'Trajan Pro', 'Montserrat'];
  const table = [
    ['playfair-display', 'Playfair Display'], ['PlayfairDisplay Regular', 'Playfair Display'], ['Great_Vibes', 'Great Vibes'],
    ['Trajan', 'Trajan Pro'], ['Montserrat MT Std', 'Montserrat'], ['Bodoni Moda', null], ['', null], ['Regular', null],
  ];
  for (const [requested, want] of table) assert.equal(matchInstalledFamily(requested, families), want, requested);
  assert.equal(fontKey('Didot-Regular'), 'didot');
});

describe('the review', () => {
  const answer = {
    summary: ' Two frames, a title. ',
    background: { color: '#f4efe6', splitColor: '#e0d6c8' },
    photoSlots: [
      { xRatio: 0.05, yRatio: 0.1, widthRatio: 0.4, heightRatio: 0.8, group: 1, frameShape: 'arch' },
      { xRatio: 0.55, yRatio: 0.1, widthRatio: 0.4, heightRatio: 0.8, group: 1, blackAndWhite: true, textBehindSubject: true },
    ],
    echoBackgroundSlot: 2,
    textBlocks: [
      { role: 'title', text: 'FOREVER', xRatio: 0.1, yRatio: 0.02, widthRatio: 0.5, sizeRatio: 0.05, fontFamily: 'Bodoni Moda', allCaps: true, fromImage: 1 },
      { role: 'caption', text: 'line one\nline two', xRatio: 0.1, yRatio: 0.92, sizeRatio: 0.02, fontCategory: 'script', fontFamily: 'great-vibes' },
      { role: 'caption', text: 'Again', xRatio: 0.6, yRatio: 0.92, sizeRatio: 0.03, fontCategory: 'display' },
    ],
    ornaments: [{ xRatio: 0.4, yRatio: 0.85, widthRatio: 0.2, heightRatio: 0.1, description: 'olive branch', label: 'Cành ô liu', style: 'minimal-arch', tint: 'blush' }],
  };

  test('frames, echo background, ornament placeholders and text layers in page units', () => {
    const plan = readTemplateAnswer(answer, { imageCount: 1 });
    const review = reviewFromAnswer(plan, { width: 1800, height: 900, pageMode: 'spread', families: ['Great Vibes', 'Playfair Display'], imageCount: 1 });
    assert.equal(review.summary, 'Two frames, a title.');
    assert.deepEqual(review.background, { type: 'color', value: '#f4efe6', isSplit: true, noise: 0, splitColorB: '#e0d6c8' });
    assert.deepEqual(review.items.map((i) => [i.group, i.label.name, i.keep]), [
      ['background', 'Blurred background from frame 2', true],
      ['photo', 'Frame 1', true], ['photo', 'Frame 2', true],
      ['ornament', 'Cành ô liu', true],
      ['text', 'Title', true], ['text', 'Caption 1', true], ['text', 'Caption 2', true],
      ['background', 'Background', true],
    ]);
    assert.equal(review.items.at(-1).node, null);
    // In the Vietnamese window the layers are named in Vietnamese (the ornament's label is the AI's own, asked in that language).
    const vi = reviewFromAnswer(plan, { width: 1800, height: 900, pageMode: 'spread', families: [], imageCount: 1, locale: 'vi' });
    assert.deepEqual(vi.items.map((i) => i.label.name), [
      'Nền mờ từ khung 2', 'Khung 1', 'Khung 2', 'Cành ô liu', 'Tiêu đề', 'Chú thích 1', 'Chú thích 2', 'Nền',
    ]);
    assert.deepEqual(vi.items.filter((i) => i.node).map((i) => i.node.name), vi.items.filter((i) => i.node).map((i) => i.label.name));
    const [echo, f1, f2, orn, title, cap1, cap2] = review.items.map((i) => i.node);
    assert.equal(echo.echoOf, f2.id);
    assert.deepEqual(echo.transform, { x: 0, y: 0, width: 1800, height: 900, rotation: 0 });
    assert.deepEqual(f1.transform, { x: 90, y: 90, width: 720, height: 720, rotation: 0 });
    assert.equal(f1.frameShape, 'arch');
    assert.equal(f1.photoGroupId, 'ai-group-1');
    assert.equal(f2.adjustments.saturation, -100);
    assert.equal(f2.depthSubjectOverlay, true);
    assert.equal(f1.assetId, '');
    assert.equal(orn.type, 'element');
    assert.equal(orn.category, 'minimal-arch');
    assert.deepEqual(review.items[3].ornament, { status: 'planned', description: 'olive branch', style: 'minimal-arch', tint: '#c98b8b' });
    // Title: 0.05 × 900 = 45; capitals letter-spaced; Bodoni is not installed.
    assert.deepEqual([title.fontSize, title.fontFamily, title.fontWeight, title.letterSpacing, title.lineHeight], [45, 'Playfair Display', 500, 2.7, 1.2]);
    assert.equal(title.transform.height, 45 * 1.2 + 0.3 * 45);
    assert.deepEqual(review.items[4].fontSubstitute, { requested: 'Bodoni Moda', family: 'Playfair Display' });
    assert.equal(review.items[4].lettering.suggested, true);
    assert.equal(review.items[4].lettering.fromImage, 1);
    // Caption 1: two lines of script at 18 units, an installed family; too small to draw well.
    assert.deepEqual([cap1.fontSize, cap1.fontFamily, cap1.fontWeight, cap1.transform.height], [18, 'Great Vibes', 400, 18 * 1.2 * 2 + 0.3 * 18]);
    assert.equal(review.items[5].fontSubstitute, null);
    assert.equal(review.items[5].lettering.smallWarning, true);
    assert.equal(cap2.fontFamily, 'Cormorant Garamond');
  });

  test('applied in replace mode, the kept frames fill with the unused photos and the old layers go', () => {
    const document = createDocument({ pageWidthMm: 300, pageHeightMm: 300, dpi: 300 });
    document.assets = ['a', 'b', 'c'].map((id) => ({
      id, name: `${id}.jpg`, originalPath: `/p/${id}.jpg`, width: 3000, height: 2000, proxyPath: `/c/${id}.jpg`, thumbPath: `/c/t${id}.jpg`,
      proxyWidth: 1500, proxyHeight: 1000, contentHash: id, fileSizeBytes: 1, lastModifiedMs: 1, previewUrl: '', thumbUrl: '', rejected: id === 'b',
    }));
    const spread = document.spreads[1];
    const plan = readTemplateAnswer({ ...answer, echoBackgroundSlot: null }, { imageCount: 1 });
    const review = reviewFromAnswer(plan, { width: spread.widthPx, height: spread.heightPx, pageMode: 'spread', families: [] });
    review.items.find((i) => i.label.name === 'Caption 2').keep = false;
    const layout = layoutOfReview(review, spread.widthPx, spread.heightPx);
    const command = applyTemplateToSpread(document, spread.id, layout, { target: 'surface', mode: 'replace', fillAssetIds: unplacedPhotoIds(document) });
    const after = command.apply(document).spreads.find((s) => s.id === spread.id);
    const photos = after.nodes.filter((n) => n.type === 'photo');
    // The two grouped frames show one photo: the first unused, non-rejected one.
    assert.deepEqual(photos.map((n) => n.assetId), ['a', 'a']);
    assert.deepEqual(after.nodes.filter((n) => n.type === 'text').map((n) => n.name), ['Title', 'Caption 1']);
    assert.equal(after.background.value, '#f4efe6');
    assert.equal(command.revert(command.apply(document)).spreads[1].nodes.length, 0);
  });
});

describe('drawing', async () => {
  const { pendingDrawings, drawingEstimate, checkedSvg, withDrawingState, toImageMode, ornamentPngPrompt, letteringPrompt } = await import('../../src/assistant/tools/sample-layout/drawing.js');
  const { stageReviewDrawings } = await import('../../src/assistant/tools/sample-layout/apply.js');
  const plan = readTemplateAnswer({
    textBlocks: [{ role: 'names', text: 'Lan & Minh', xRatio: 0.1, yRatio: 0.1, widthRatio: 0.4, sizeRatio: 0.08, fontCategory: 'script', fromImage: 1, color: '#ffffff' }],
    ornaments: [0, 1, 2].map((i) => ({ xRatio: 0.1 + 0.3 * i, yRatio: 0.7, widthRatio: 0.2, heightRatio: 0.1, description: i === 0 ? 'cành ô liu mảnh' : `vine ${i}`, tint: i === 1 ? 'white' : 'gold' })),
  }, { imageCount: 1 });
  const base = () => reviewFromAnswer(plan, { width: 1800, height: 900, pageMode: 'spread', families: [], imageCount: 1 });

  test('what is pending and the estimate', () => {
    let review = base();
    review.items.find((i) => i.key === review.items[1].key).keep = false;
    assert.deepEqual(drawingEstimate(pendingDrawings(review)), { ornaments: 2, texts: 0, low: 1, high: 2 });
    review = toImageMode(review, review.items.find((i) => i.group === 'text').key);
    assert.deepEqual(drawingEstimate(pendingDrawings(review)), { ornaments: 2, texts: 1, low: 2, high: 3 });
    review = withDrawingState(review, review.items[0].key, { status: 'drawing' });
    assert.deepEqual(drawingEstimate(pendingDrawings(review)), { ornaments: 1, texts: 1, low: 1, high: 2 });
  });

  test('prompts: a Vietnamese description is translated, a light tint drawn dark; lettering keeps the text exactly', () => {
    const [o1, o2] = base().items.filter((i) => i.group === 'ornament');
    const p1 = ornamentPngPrompt(o1.ornament, 2).split('\n');
    assert.equal(p1[0], 'Create an isolated wedding album ornament: fine botanical line art: cành ô liu mảnh.');
    assert.ok(p1.includes('The subject description is not in English; translate it to English first and draw what it describes.'));
    assert.ok(p1.includes('The ornament is wide and horizontal and fills a wide frame edge to edge.'));
    assert.match(ornamentPngPrompt(o2.ornament, 1).split('\n').at(-1), /^Single colour #1c1917, on a plain pure white background/);
    const lettering = letteringPrompt(base().items.find((i) => i.group === 'text'), 2.5);
    assert.match(lettering, /^<<<Lan & Minh>>>$/m);
    assert.match(lettering, /Copy the letterforms of the couple names in reference image 1/);
    // The prompt names the role in English whatever the window's language.
    const vi = reviewFromAnswer(plan, { width: 1800, height: 900, pageMode: 'spread', families: [], imageCount: 1, locale: 'vi' });
    assert.match(letteringPrompt(vi.items.find((i) => i.group === 'text'), 2.5), /Copy the letterforms of the couple names in reference image 1/);
    assert.match(lettering, /plain pure black/);
  });

  test('AI SVG: sanitised, needs a viewBox and something drawn', () => {
    const ok = checkedSvg('Here: <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 300 100"><script>alert(1)</script><path d="M0 0L9 9" onclick="x()" stroke="#b8912f"/></svg>');
    assert.equal(ok.aspect, 3);
    assert.doesNotMatch(ok.markup, /script|onclick/);
    const refused = [
      ['no markup here', 'The answer contains no SVG markup'],
      ['<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0"/></svg>', 'The SVG has no size (viewBox)'],
      ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 9 9"><script>a()</script></svg>', 'The SVG draws nothing after sanitising'],
      ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 9 9"><!DOCTYPE x><path/></svg>', /^The SVG is not usable: /],
      ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1e308 1e-308"><path d="M0 0"/></svg>', 'The SVG has no size (viewBox)'],
      [(() => { let b = '<g id="l0"><rect width="1" height="1"/></g>'; for (let k = 1; k <= 9; k += 1) b += `<g id="l${k}">${`<use href="#l${k - 1}"/>`.repeat(10)}</g>`; return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><defs>${b}</defs><use href="#l9"/></svg>`; })(), 'The SVG is not usable: The drawing is too complex to draw: Drawn elements, copies included: more than 8000'],
    ];
    for (const [text, detail] of refused) {
      assert.throws(() => checkedSvg(text), (e) => e.kind === 'invalid-response' && (typeof detail === 'string' ? e.detail === detail : detail.test(e.detail)), text);
    }
  });

  test('a drawn PNG sits in its box at its aspect and is staged as a resource when applied', async () => {
    const first = base();
    let review = withDrawingState(first, first.items[0].key, { status: 'drawn' }, { dataUrl: 'data:image/png;base64,iVBORw0KGgo=', width: 400, height: 400 });
    const node = review.items[0].node;
    assert.deepEqual([node.transform.width, node.transform.height, node.transform.x], [90, 90, 180 + 135]);
    const staged = await stageReviewDrawings(review, async (url, name) => ({ url: `asset:/${name}.png`, resource: { id: `img:${name}.png` } }));
    assert.equal(staged.resources.length, 1);
    assert.equal(staged.review.items[0].node.resourceId, staged.resources[0].id);
    review = staged.review;
    assert.ok(review.items.slice(1).every((i) => !i.node?.resourceId));
    assert.equal(review.items[0].ornament.png, 'data:image/png;base64,iVBORw0KGgo=');
  });
});

test('drawn lettering goes to the library under its first line, 60 characters at most', async () => {
  const { letteringName, saveLetteringToLibrary, unsavedLettering } = await import('../../src/assistant/tools/sample-layout/apply.js');
  const names = [
    [{ text: '\n   Lan   &\tMinh  \nforever', name: 'Couple names' }, 'Lan & Minh'],
    [{ text: '  \n ', name: 'Title' }, 'Title'],
    [{ text: '', name: ' ' }, 'Lettering'],
    [{ text: 'Ư'.repeat(70), name: 'x' }, 'Ư'.repeat(60)],
  ];
  for (const [node, want] of names) assert.equal(letteringName({ node }), want);
  const item = (key, over = {}) => ({ key, keep: true, group: 'text', node: { name: 'Title', text: key, rasterFallback: { src: 'data:image/png;base64,AA==' } }, lettering: { status: 'drawn' }, ...over });
  const review = { items: [item('Một'), item('Hai', { keep: false }), item('Ba', { lettering: { status: 'drawn', saved: true } }), item('Bốn', { lettering: { status: 'failed' } })] };
  assert.deepEqual(unsavedLettering(review).map((i) => i.key), ['Một']);
  const calls = [];
  const saved = await saveLetteringToLibrary(review, unsavedLettering(review), {
    stage: async (src, name, opts) => { calls.push(['stage', name, opts.desktop]); return { path: '/cache/generated/l.png' }; },
    commands: { saveGenerated: async (...args) => { calls.push(['adopt', ...args]); } },
  });
  assert.deepEqual(calls, [['stage', 'Title', true], ['adopt', '/cache/generated/l.png', 'Một', 'lettering']]);
  assert.deepEqual(saved.names, ['Một']);
  assert.deepEqual(unsavedLettering(saved.review), []);
});

test('a template answer with more layers than a page can use is refused before its layers are read', async () => {
  const { aiErrorMessage } = await import('../../src/assistant/messages.js');
  const slot = { xRatio: 0.1, yRatio: 0.1, widthRatio: 0.2, heightRatio: 0.2 };
  const ornament = { ...slot, description: 'olive branch' };
  const answer = (slots, ornaments = 0) => ({ photoSlots: Array(slots).fill(slot), ornaments: Array(ornaments).fill(ornament) });
  assert.equal(readTemplateAnswer(answer(1997, 3), { imageCount: 1 }).slots.length, 1997);
  // Ornaments past the three kept do not count; the echo background does.
  assert.equal(readTemplateAnswer(answer(1997, 50), { imageCount: 1 }).ornaments.length, 3);
  let refused;
  try {
    readTemplateAnswer({ ...answer(1998, 2), echoBackgroundSlot: 1 }, { imageCount: 1 });
  } catch (error) {
    refused = error;
  }
  assert.equal(refused?.kind, 'invalid-response');
  assert.equal(refused.detail, 'The answer holds 2001 layers; a page or spread holds at most 2000');
  assert.throws(() => readTemplateAnswer(answer(400_000), { imageCount: 1 }), { kind: 'invalid-response' });
  assert.equal(aiErrorMessage(refused, 'en').text,
    'AI answered with more layers than a page can use (at most 2,000 on one page or spread). Nothing was inserted; try again.');
  assert.equal(aiErrorMessage(refused, 'vi').text,
    'AI trả về nhiều lớp hơn mức một trang dùng được (tối đa 2.000 lớp trên một trang hoặc trang đôi). Không có gì được chèn; hãy thử lại.');
});
