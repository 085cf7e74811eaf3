// The five tool pages in Chromium over a real document store, the native
// commands answered by a stand-in shell and the AI by a stand-in provider:
// each result is one undo step and Undo gives back the album exactly;
// refused answers and failed commands change nothing.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { axeSource, hasChromium, openHarnessPage, useHarness } from '../support/browser.js';
import { albumWithPhotos, matchAnswer } from '../colour-match/fixtures.js';
import { HEAVY_DRAWINGS } from '../svg/heavy-drawings.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const SHA = 'a'.repeat(64);

/** A generated ornament as a model might send it: dark ink on an opaque white background. */
const ornamentPng = () => execFileSync('convert', ['-size', '300x200', 'xc:white', '-fill', '#1c1917', '-draw', 'ellipse 150,100 100,50 0,360', 'PNG24:-']).toString('base64');

describe('assistant tool pages in Chromium', { skip }, () => {
  const harness = useHarness(fileURLToPath(new URL('./tools-page/', import.meta.url)));

  async function open(handlers = {}, { desktop = true } = {}) {
    const opened = await openHarnessPage(harness, { viewport: { width: 600, height: 800 }, handlers, desktop, ready: 'body' });
    await opened.page.waitForFunction(() => Boolean(window.__tools));
    return opened;
  }
  const status = (page) => page.$eval('.harness-status', (e) => ({ phase: e.dataset.phase, kind: e.dataset.kind, text: e.textContent, detail: e.dataset.detail }));
  const settled = (page) => page.waitForFunction(() => ['notice', 'error'].includes(document.querySelector('.harness-status').dataset.phase));
  const snapshot = (page) => page.evaluate(() => ({ doc: window.__tools.doc(), history: window.__tools.history() }));

  /** The result was one step labelled `label`, and Undo restores the serialised album exactly. */
  async function oneStepUndone(page, before, label) {
    const after = await snapshot(page);
    assert.notEqual(after.doc, before.doc);
    assert.equal(after.history.entries, before.history.entries + 1);
    assert.equal(after.history.undoLabel, label);
    await page.evaluate(() => window.__tools.undo());
    const undone = await snapshot(page);
    assert.equal(undone.doc, before.doc);
    return JSON.parse(after.doc);
  }
  async function unchanged(page, before) {
    assert.deepEqual(await snapshot(page), before);
  }

  it('ornament: an SVG is drawn, sanitised, inserted as one step and undone; refused answers change nothing', async () => {
    const { ctx, page, errors } = await open();
    const doc = albumWithPhotos(1);
    await page.evaluate(([d]) => window.__tools.mount('ornament', d, { providerId: 'machine' }), [doc]);
    const before = await snapshot(page);
    // An empty description never sends.
    await page.click('text=Draw ornament');
    assert.equal((await status(page)).text, 'Describe the ornament first.');
    assert.deepEqual(await page.evaluate(() => window.__tools.providerCalls()), []);

    await page.fill('input[aria-label="Describe the ornament"]', 'cành ô liu mảnh');
    await page.evaluate(() => window.__tools.answer({ text: 'Here:\n<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 300 100" onload="alert(1)"><script>alert(2)</script><path d="M0 50 Q150 0 300 50" stroke="#b8912f" fill="none"/></svg>' }));
    await page.click('text=Draw ornament');
    await settled(page);
    assert.equal((await status(page)).kind, 'success');
    const [call] = await page.evaluate(() => window.__tools.providerCalls());
    assert.equal(call.kind, 'text');
    assert.match(call.prompt, /^Draw a wedding album ornament as a standalone SVG: fine botanical line art: cành ô liu mảnh\.\nThe subject description is not in English/);
    await page.click('text=Insert on spread');
    await page.waitForFunction(() => document.querySelector('.harness-status').textContent === 'Inserted the ornament in the middle of the spread.');
    const after = await oneStepUndone(page, before, 'historyAddLayers');
    const layer = after.spreads[1].nodes.at(-1);
    assert.equal(layer.type, 'element');
    assert.equal(layer.name, 'Ornament: cành ô liu mảnh');
    assert.doesNotMatch(layer.svgContent, /script|onload/);
    // The spread of two 300 mm pages is 1800 units wide.
    assert.equal(layer.transform.width, Math.round(0.24 * 1800));
    assert.equal(layer.transform.height, Math.round(layer.transform.width / 3));

    // The hosted provider: an SVG that is only a script is refused, the album unchanged.
    const base = await snapshot(page);
    await page.evaluate(([d]) => window.__tools.mount('ornament', d, { providerId: 'nubo', answer: { proxy: { svgMarkup: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><script>alert(1)</script></svg>' } } }), [doc]);
    await page.fill('input[aria-label="Describe the ornament"]', 'olive');
    assert.equal(await page.isDisabled('select[aria-label="Format"]'), true);
    await page.click('button:has-text("Draw ornament (2 cr)")');
    await settled(page);
    const refused = await status(page);
    assert.equal(refused.phase, 'error');
    assert.equal(refused.kind, 'invalid-response');
    assert.equal(await page.$('text=Insert on spread'), null);
    const [proxy] = await page.evaluate(() => window.__tools.providerCalls());
    assert.deepEqual(proxy, { kind: 'proxy', action: 'svg_decor', input: { brief: 'olive', style: 'floral-line', tint: 'gold' } });
    await unchanged(page, { ...base, history: { ...base.history, canUndo: false, undoLabel: null, entries: 0 } });

    // Drawings the window's engine would pay gigabytes or minutes for are refused, saying what is too much.
    for (const [name, svg] of HEAVY_DRAWINGS) {
      await page.evaluate(([d]) => window.__tools.mount('ornament', d, { providerId: 'machine' }), [doc]);
      await page.fill('input[aria-label="Describe the ornament"]', 'olive');
      await page.evaluate(([text]) => window.__tools.answer({ text }), [`Here:\n${svg}`]);
      await page.click('text=Draw ornament');
      await settled(page);
      const told = await status(page);
      assert.deepEqual([told.phase, told.kind], ['error', 'invalid-response'], name);
      assert.match(told.detail, /^The SVG is not usable: The drawing is too complex to draw: /, name);
      assert.equal(await page.$('text=Insert on spread'), null, name);
    }
    await unchanged(page, { ...base, history: { ...base.history, canUndo: false, undoLabel: null, entries: 0 } });
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  it('ornament: a PNG is cleaned up, staged on disk and inserted as a resource in one step', async () => {
    const { ctx, page, calls, errors } = await open({
      project_stage_generated: () => ({ path: '/tmp/album/staged/orn.png', sha256: SHA, byteLength: 10 }),
    });
    await page.evaluate(([d, b]) => window.__tools.mount('ornament', d, { providerId: 'gemini', answer: { image: { base64: b, mimeType: 'image/png' } } }), [albumWithPhotos(1), ornamentPng()]);
    const before = await snapshot(page);
    await page.fill('input[aria-label="Describe the ornament"]', 'wax seal with initials');
    await page.selectOption('select[aria-label="Format"]', 'png');
    await page.selectOption('select[aria-label="Colour"]', 'white');
    await page.click('text=Draw ornament');
    await settled(page);
    assert.equal((await status(page)).kind, 'success');
    const [call] = await page.evaluate(() => window.__tools.providerCalls());
    assert.deepEqual([call.kind, call.width, call.height, call.transparent], ['image', 1024, 1024, true]);
    assert.match(call.prompt, /Single colour #1c1917, on a plain pure white background/);
    // The preview: the white background gone, the ink painted white (the light tint).
    const pixels = await page.$eval('.ai-ornament-preview', async (img) => {
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return { corner: [...g.getImageData(2, 2, 1, 1).data], centre: [...g.getImageData(150, 100, 1, 1).data] };
    });
    assert.equal(pixels.corner[3], 0);
    assert.deepEqual(pixels.centre, [255, 255, 255, 255]);
    await page.click('text=Insert on spread');
    await page.waitForFunction(() => document.querySelector('.harness-status').textContent === 'Inserted the ornament in the middle of the spread.');
    const stage = calls.find((c) => c.command === 'project_stage_generated');
    assert.equal(stage.headers['x-nubo-ext'], 'png');
    assert.deepEqual(stage.bytes.slice(0, 4), [0x89, 0x50, 0x4e, 0x47]);
    const after = await oneStepUndone(page, before, 'historyAddLayers');
    const layer = after.spreads[1].nodes.at(-1);
    const resource = after.resources.find((r) => r.id === layer.resourceId);
    assert.equal(resource.sourcePath, '/tmp/album/staged/orn.png');
    assert.equal(resource.name, 'Ornament: wax seal with initials.png');
    assert.equal(layer.transform.height, Math.round(layer.transform.width / 1.5));
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  it('face framing: photos analysed where needed, offsets and analyses in one step; nothing found changes nothing', async () => {
    let detected = 0;
    const answer = { faceUnion: { x: 0.62, y: 0.2, width: 0.1, height: 0.15 }, subjectBox: null, saliencyCenter: { x: 0.67, y: 0.3 }, sceneVector: null };
    const { ctx, page, errors } = await open({
      detect_face_and_saliency: () => { detected += 1; return answer; },
    });
    const doc = albumWithPhotos(2, { layers: [0, 1] });
    // Square frames leave the landscape photos room to move sideways.
    doc.spreads[1].nodes.forEach((n, i) => { n.transform = { ...n.transform, x: 400 * i, width: 200, height: 200 }; });
    await page.evaluate(([d]) => window.__tools.mount('face-reframe', d), [doc]);
    const before = await snapshot(page);
    await page.click('text=Frame photos on this spread');
    await settled(page);
    assert.deepEqual(await status(page), { phase: 'notice', kind: 'success', text: 'Reframed 2 photo frames.', detail: '' });
    assert.equal(detected, 2);
    const after = await oneStepUndone(page, before, 'historyEditSpread');
    assert.deepEqual(after.assets.map((a) => a.saliency.faceUnion), [answer.faceUnion, answer.faceUnion]);
    assert.ok(after.spreads[1].nodes.every((n) => n.contentOffsetX < 0));

    // Every analysis fails: nothing is written and the note counts them.
    const failing = await open({ detect_face_and_saliency: () => ({ error: { code: 'external_tool', message: 'helper exited' } }) });
    await failing.page.evaluate(([d]) => window.__tools.mount('face-reframe', d), [doc]);
    const base = await snapshot(failing.page);
    await failing.page.click('text=Frame photos on this spread');
    await settled(failing.page);
    assert.equal((await status(failing.page)).text,
      'No photo frame had a detectable face or subject; the spread is unchanged. 2 photo frames could not be analysed and were left as they are.');
    await unchanged(failing.page, base);
    assert.deepEqual([...errors, ...failing.errors], []);
    await failing.ctx.close();
    await ctx.close();
  });

  it('subject cut-out and colour match: one step each, undone exactly; a failed command changes nothing', async () => {
    let fail = false;
    const { ctx, page, errors } = await open({
      extract_subject_cutout: () => (fail ? { error: { code: 'external_tool', message: 'no subject' } }
        : { originalPath: '/cache/proxies/a1.jpg', cutoutPath: '/cache/cutouts/a1.png', width: 600, height: 400, method: 'heuristic' }),
      compute_reference_color_match: () => (fail ? { error: { code: 'decode_failed', message: 'unreadable proxy' } } : matchAnswer(1)),
    });
    const doc = albumWithPhotos(2, { layers: [0, 1] });
    await page.evaluate(([d]) => window.__tools.mount('subject-cutout', d, { selection: ['n1'] }), [doc]);
    let before = await snapshot(page);
    assert.equal(await page.$eval('select[aria-label="Photo on spread"]', (s) => s.value), 'n1');
    await page.fill('input[aria-label="Text behind the subject (optional)"]', 'Mai & Nam');
    await page.click('text=Cut out subject');
    await settled(page);
    assert.equal((await status(page)).text, 'Cut out the subject with an estimated matte (on-device vision unavailable).');
    let after = await oneStepUndone(page, before, 'historyEditSpread');
    assert.match(after.assets[1].subjectCutoutUrl, /cutouts%2Fa1\.png$/);
    assert.equal(after.spreads[1].nodes.find((n) => n.id === 'n1').depthSubjectOverlay, true);
    assert.equal(after.spreads[1].nodes.at(-1).text, 'Mai & Nam');

    await page.evaluate(([d]) => window.__tools.mount('color-match', d, { selection: ['n0', 'n1'] }), [doc]);
    before = await snapshot(page);
    assert.equal(await page.textContent('[data-targets]'), 'Writes editable colour settings to 2 selected photos on the spread.');
    await page.selectOption('select[aria-label="Reference photo"]', 'a1');
    await page.click('text=Match colours');
    await settled(page);
    assert.equal((await status(page)).text, 'Matched colours for 2 photos. Fine-tune them in the Inspector.');
    after = await oneStepUndone(page, before, 'historyEditSpread');
    assert.ok(after.spreads[1].nodes.every((n) => n.adjustments.lutIntensity === 100 && typeof n.adjustments.lutId === 'string'));

    // A failed command reaches the status line as the image command's failure, its text as the detail.
    fail = true;
    for (const [tool, button, detail] of [['subject-cutout', 'Cut out subject', 'external_tool: no subject'], ['color-match', 'Match colours', 'decode_failed: unreadable proxy']]) {
      await page.evaluate(([t, d]) => window.__tools.mount(t, d, { selection: ['n0', 'n1'] }), [tool, doc]);
      before = await snapshot(page);
      await page.click(`text=${button}`);
      await settled(page);
      const s = await status(page);
      assert.deepEqual([s.phase, s.kind, s.detail], ['error', 'native', detail], tool);
      await unchanged(page, before);
    }
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  it('find font: a picked image is sent reduced in JSON mode; candidates show whether they are installed; not with the hosted provider', async () => {
    const { ctx, page, errors } = await open({}, { desktop: false });
    await page.evaluate(([d]) => window.__tools.mount('find-font', d, { providerId: 'gemini', answer: {
      text: '```json\n{"detectedText":"Mai & Nam","candidates":[{"fontFamily":"Great Vibes","category":"script","confidence":88,"traits":"looped"},{"fontFamily":"No Such Font","confidence":140}]}\n```',
    } }), [albumWithPhotos(1)]);
    const identify = 'button:has-text("Identify font")';
    assert.equal(await page.isDisabled(identify), true);
    const png = execFileSync('convert', ['-size', '2400x600', 'xc:white', 'PNG24:-']);
    const pick = async () => {
      const chooser = page.waitForEvent('filechooser');
      await page.click('button:has-text("Choose image…")');
      await (await chooser).setFiles({ name: 'letters.png', mimeType: 'image/png', buffer: png });
      await page.waitForSelector('.ai-picked');
    };
    await pick();
    assert.equal(await page.textContent('.ai-picked'), 'Chosen image: letters.png');
    assert.equal(await page.textContent('.ai-disclosure'), 'Sends to Fake AI: photo “letters.png”, a reduced preview at most 1024 px on the long edge.');
    await page.click(identify);
    await settled(page);
    const [call] = await page.evaluate(() => window.__tools.providerCalls());
    assert.deepEqual([call.kind, call.json, call.images], ['text', true, 1]);
    assert.deepEqual(await page.$$eval('.ai-font-candidate', (els) => els.map((e) => e.dataset.font)), ['Great Vibes', 'No Such Font']);
    assert.match(await page.textContent('[data-font="No Such Font"]'), /100% match.*This font is not installed on this computer/);
    assert.equal(await page.isDisabled('[data-font="No Such Font"] button'), true);

    // The hosted provider offers no free-form requests.
    await page.evaluate(([d]) => window.__tools.mount('find-font', d, { providerId: 'nubo' }), [albumWithPhotos(1)]);
    await pick();
    assert.equal(await page.isDisabled(identify), true);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  it('axe finds no fault on the five pages, in both languages', async () => {
    const { ctx, page } = await open();
    await page.evaluate(axeSource());
    const doc = albumWithPhotos(2, { layers: [0, 1] });
    for (const locale of ['en', 'vi']) {
      for (const [tool, providerId] of [['find-font', 'gemini'], ['ornament', 'nubo'], ['subject-cutout', null], ['face-reframe', null], ['color-match', null]]) {
        await page.evaluate(([t, d, o]) => window.__tools.mount(t, d, o), [tool, doc, { providerId, locale, selection: ['n0'] }]);
        await page.waitForSelector('.ai-tool');
        const faults = await page.evaluate(async () => {
          // The page's heading is the dialog's, which this harness does not draw.
          const result = await window.axe.run(document, { resultTypes: ['violations'], rules: { 'page-has-heading-one': { enabled: false } } });
          return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
        });
        assert.deepEqual(faults, [], `${tool} ${locale}`);
      }
    }
    await ctx.close();
  });
});
