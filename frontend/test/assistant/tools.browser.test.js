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
const harness = useHarness(fileURLToPath(new URL('./page', import.meta.url)));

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
