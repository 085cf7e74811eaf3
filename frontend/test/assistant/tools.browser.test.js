// The assistant's tool pages in Chromium over the real document store with a
// stand-in provider: Suggest copy sends a reduced JPEG of the first photo and
// inserts a concept as one step that Undo takes back exactly; answers that are
// junk, huge or markup with script change nothing; Template from images turns
// a plan into frames filled with the album's photos in one step.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness, openHarnessPage } from '../support/browser.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./ai-tools-page', import.meta.url)));

const openTool = (tool, { provider = 'machine' } = {}) => openHarnessPage(harness, {
  viewport: { width: 1280, height: 900 }, query: `?tool=${tool}&provider=${provider}`, desktop: false, ready: '.ai-tool',
});
const serialised = (page) => page.evaluate(() => JSON.stringify(window.__tools.documentStore.getState().document));
const setAnswer = (page, answer) => page.evaluate((a) => { window.__tools.provider.answer = a; }, answer);
const status = (page) => page.getByTestId('status');
async function settled(page) {
  await page.waitForFunction(() => document.querySelector('[data-testid="status"]')?.dataset.phase !== 'running');
  return { phase: await status(page).getAttribute('data-phase'), kind: await status(page).getAttribute('data-kind'), text: await status(page).textContent() };
}

const CONCEPTS = JSON.stringify({
  concepts: [
    { id: 'a', conceptName: 'Thơ', tone: 'romantic', title: 'Lan & Minh', subtitle: 'Mùa xuân Huế', caption: 'Một ngày để nhớ', dateLine: '02.05.2026', titleFont: 'Great Vibes', bodyFont: 'Montserrat', color: '#7a4b2a' },
    { id: 'b', conceptName: 'Editorial', title: '<img src=x onerror="window.__pwned=1">', caption: 'Forever', color: '#111111' },
  ],
});

describe('Suggest copy in Chromium', { skip }, () => {
  test('the photo goes as a reduced JPEG; Insert adds title and caption in one step and Undo restores the document exactly', async () => {
    const { ctx, page, errors } = await openTool('copy');
    await setAnswer(page, CONCEPTS);
    await page.getByRole('button', { name: 'Suggest', exact: true }).click();
    assert.equal((await settled(page)).phase, 'notice');
    const request = await page.evaluate(() => window.__tools.provider.requests[0]);
    assert.equal(request.json, true);
    assert.match(request.prompt, /^Couple: Lan & Minh$/m);
    assert.equal(request.images.length, 1);
    assert.equal(request.images[0].mimeType, 'image/jpeg');
    // The outside judge: ImageMagick reads the JPEG sent at 768 × 384.
    const dir = mkdtempSync(join(tmpdir(), 'nubo-copy-'));
    writeFileSync(join(dir, 'sent.jpg'), Buffer.from(request.images[0].base64, 'base64'));
    assert.equal(execFileSync('identify', ['-format', '%m %w %h', join(dir, 'sent.jpg')], { encoding: 'utf8' }), 'JPEG 768 384');

    const before = await serialised(page);
    await page.getByRole('article', { name: 'Thơ' }).getByRole('button', { name: 'Insert on spread' }).click();
    const after = await page.evaluate(() => {
      const s = window.__tools.documentStore.getState();
      return { nodes: s.document.spreads[1].nodes.map((n) => [n.type, n.name, n.text ?? '', n.transform]), steps: s.historyEntries().length };
    });
    assert.deepEqual(after.nodes.slice(1).map(([type, name, text]) => [type, name, text]), [
      ['text', 'Title', 'Lan & Minh'], ['text', 'Caption', 'Mùa xuân Huế\nMột ngày để nhớ\n02.05.2026'],
    ]);
    // The face is on the right page, so the text goes to the left page.
    assert.ok(after.nodes[1][3].x + after.nodes[1][3].width <= 900, JSON.stringify(after.nodes[1][3]));
    assert.match((await settled(page)).text, /^Inserted “Thơ” on the spread, away from faces\.$/);
    await page.evaluate(() => window.__tools.documentStore.getState().undo());
    assert.equal(await serialised(page), before);

    // Markup in a title stays text: inserted literally, never run.
    await page.getByRole('article', { name: 'Editorial' }).getByRole('button', { name: 'Insert on spread' }).click();
    const title = await page.evaluate(() => window.__tools.documentStore.getState().document.spreads[1].nodes[1].text);
    assert.equal(title, '<img src=x onerror="window.__pwned=1">');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('junk, a 50 MB answer and an SVG with script change nothing and end in an unusable-answer error', async () => {
    const { ctx, page, errors } = await openTool('copy');
    const before = await serialised(page);
    const answers = {
      junk: 'I am sorry, I cannot help with wedding copy today.',
      huge: null,
      svg: '<svg xmlns="http://www.w3.org/2000/svg" onload="window.__pwned=1"><script>window.__pwned=1</script><text>{"concepts"</text></svg>',
      empty: '{"concepts":[{"title":"  ","caption":""}]}',
    };
    for (const [name, answer] of Object.entries(answers)) {
      if (answer === null) await page.evaluate(() => { window.__tools.provider.answer = () => `{"concepts": [${'x'.repeat(50 * 1024 * 1024)}`; });
      else await setAnswer(page, answer);
      await page.getByRole('button', { name: 'Suggest', exact: true }).click();
      const end = await settled(page);
      assert.deepEqual([end.phase, end.kind], ['error', 'invalid-response'], name);
      assert.equal(await page.getByRole('article').count(), 0, name);
      assert.equal(await serialised(page), before, name);
    }
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('the hosted provider: priced buttons, and the AI text zone replaces the computed one', async () => {
    const { ctx, page } = await openTool('copy', { provider: 'nubo' });
    await setAnswer(page, JSON.stringify({ placement: { xRatio: 0.7, yRatio: 0.05, widthRatio: 0.6, align: 'center' }, suggestion: 'Top right is calm.' }));
    await page.getByRole('button', { name: 'Suggest text zone (0.5 cr)' }).click();
    assert.equal((await settled(page)).text, 'Top right is calm.');
    const request = await page.evaluate(() => window.__tools.provider.requests[0]);
    assert.equal(request.action, 'text_suggest');
    assert.equal(request.input.language, 'en');
    assert.equal(request.input.images.length, 1);
    await setAnswer(page, CONCEPTS);
    await page.getByRole('button', { name: 'Suggest (1 cr)' }).click();
    await settled(page);
    await page.getByRole('article', { name: 'Thơ' }).getByRole('button', { name: 'Insert on spread' }).click();
    const box = await page.evaluate(() => window.__tools.documentStore.getState().document.spreads[1].nodes[1].transform);
    assert.deepEqual([box.x, box.y, box.width], [1260, 45, 540]);
    await ctx.close();
  });
});

const PLAN = JSON.stringify({
  summary: 'Two arches on a warm ground with a script title.',
  background: { color: '#f3ece2', splitColor: null },
  photoSlots: [
    { xRatio: 0.55, yRatio: 0.1, widthRatio: 0.35, heightRatio: 0.8, frameShape: 'arch' },
    { xRatio: 0.05, yRatio: 0.1, widthRatio: 0.35, heightRatio: 0.8, frameShape: 'arch' },
  ],
  textBlocks: [{ role: 'title', text: 'Lan & Minh', xRatio: 0.4, yRatio: 0.45, widthRatio: 0.2, sizeRatio: 0.06, fontCategory: 'script', fontFamily: 'Alex Brush', fromImage: 1 }],
  ornaments: [{ xRatio: 0.42, yRatio: 0.6, widthRatio: 0.16, heightRatio: 0.05, description: 'thin olive branch', label: 'Olive branch' }],
});

describe('Template from images in Chromium', { skip }, () => {
  test('references are checked and limited; the plan applied fills the new frames in one step that Undo takes back', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'nubo-refs-'));
    const make = (name, size, colour) => {
      execFileSync('convert', ['-size', size, `xc:${colour}`, '-fill', '#ffffff', '-draw', 'rectangle 20,20 80,120', join(dir, name)]);
      return join(dir, name);
    };
    const refs = [make('a.png', '1600x1200', '#c7a98a'), make('b.jpg', '900x1400', '#8aa9c7'), make('c.webp', '400x300', '#999999'), make('d.png', '300x300', '#222222')];
    const huge = join(dir, 'huge.jpg');
    execFileSync('truncate', ['-s', String(41 * 1024 * 1024), huge]);

    const { ctx, page, errors } = await openTool('sample-layout');
    const pick = async (files) => {
      const chooser = page.waitForEvent('filechooser');
      await page.getByRole('button', { name: 'Add reference images…' }).click();
      await (await chooser).setFiles(files);
    };
    await pick([huge]);
    await page.getByRole('alert').filter({ hasText: 'This image could not be opened.' }).waitFor();
    assert.equal(await page.locator('.ai-tool-ref').count(), 0);
    await pick(refs);
    await page.locator('.ai-tool-ref').nth(2).waitFor();
    assert.equal(await page.getByRole('alert').textContent(), 'Three reference images is the maximum.');
    assert.equal(await page.locator('.ai-tool-ref').count(), 3);
    await page.getByRole('button', { name: 'Remove image 3' }).click();
    await page.getByRole('group', { name: 'Take from image 2' }).getByRole('button', { name: 'Layout' }).click();
    await page.getByRole('button', { name: 'No ornaments.' }).click();
    assert.equal(await page.locator('.ai-tool-ref img').evaluateAll((imgs) => imgs.every((i) => i.src.startsWith('blob:'))), true);

    await setAnswer(page, PLAN);
    await page.getByRole('button', { name: 'Analyse', exact: true }).click();
    assert.equal((await settled(page)).phase, 'notice');
    const request = await page.evaluate(() => window.__tools.provider.requests[0]);
    assert.match(request.prompt, /^You receive 2 reference images of album designs/m);
    assert.match(request.prompt, /^Image 2: use only the layout \(photo frames and their positions\); ignore everything else in it\.$/m);
    assert.match(request.prompt, /^<<<No ornaments\.>>>$/m);
    assert.match(request.prompt, /^The couple is "Lan & Minh"\./m);
    assert.deepEqual(request.images.map((i) => i.mimeType), ['image/jpeg', 'image/jpeg']);
    for (const [i, want] of [[0, 'JPEG 1280 960'], [1, 'JPEG 823 1280']]) {
      writeFileSync(join(dir, `sent${i}.jpg`), Buffer.from(request.images[i].base64, 'base64'));
      assert.equal(execFileSync('identify', ['-format', '%m %w %h', join(dir, `sent${i}.jpg`)], { encoding: 'utf8' }), want);
    }
    await page.getByText('Two arches on a warm ground with a script title.').waitFor();
    // Alex Brush is not installed: the title is set in the script default and says so
    const mark = page.locator('[data-review-item] [data-testid="font-substitute"]');
    assert.equal(await mark.count(), 1, 'one text uses a substitute font');
    assert.equal(await mark.textContent(), 'substitute font');
    await mark.hover();
    assert.equal(await page.getByRole('tooltip').textContent(), '“Alex Brush” is not installed; using “Great Vibes” for now.');
    await page.mouse.move(0, 0);

    // The ornament is drawn as a PNG on white and comes back transparent.
    const drawn = execFileSync('convert', ['-size', '600x200', 'xc:white', '-fill', 'black', '-draw', 'ellipse 300,100 200,50 0,360', 'png:-']);
    await page.evaluate((b64) => { window.__tools.provider.image = { base64: b64, mimeType: 'image/png' }; }, drawn.toString('base64'));
    await page.getByRole('button', { name: 'Draw the selected ornaments' }).click();
    await page.locator('[data-testid="ai-drawing-bar"] li[data-status="drawn"]').waitFor();
    const drawRequest = await page.evaluate(() => window.__tools.provider.requests.at(-1));
    assert.deepEqual([drawRequest.width, drawRequest.height, drawRequest.transparent], [1536, 1024, true]);
    assert.match(drawRequest.prompt, /^Create an isolated wedding album ornament: fine botanical line art: thin olive branch\.$/m);

    const before = await serialised(page);
    await page.getByRole('button', { name: 'Apply to the open spread' }).click();
    assert.equal((await settled(page)).text, 'Applied to the open spread. Undo with Ctrl+Z.');
    const nodes = await page.evaluate(() => window.__tools.documentStore.getState().document.spreads[1].nodes.map((n) => [n.type, n.name, n.assetId ?? '', Math.round(n.transform.x)]));
    // Reading order: the left frame takes the photo that was on the spread, the right one the next unused photo.
    const frames = nodes.filter(([type]) => type === 'photo').sort((a, b) => a[3] - b[3]);
    assert.deepEqual(frames.map((f) => f[2]), ['p1', 'p2']);
    assert.ok(nodes.some(([type, name]) => type === 'text' && name === 'Title'));
    assert.ok(nodes.some(([type, name]) => type === 'element' && name === 'Olive branch'));
    const ornament = await page.evaluate(() => window.__tools.documentStore.getState().document.spreads[1].nodes.find((n) => n.name === 'Olive branch').assetUrl);
    assert.match(ornament, /^data:image\/png;base64,/);
    writeFileSync(join(dir, 'ornament.png'), Buffer.from(ornament.split(',')[1], 'base64'));
    assert.equal(execFileSync('identify', ['-format', '%[opaque] %[channels] %w %h', join(dir, 'ornament.png')], { encoding: 'utf8' }).toLowerCase(), 'false srgba 600 200');
    assert.equal(nodes.length, 4);
    await page.evaluate(() => window.__tools.documentStore.getState().undo());
    assert.equal(await serialised(page), before);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});
