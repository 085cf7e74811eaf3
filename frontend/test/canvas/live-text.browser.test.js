// "Switch to live text" on the canvas in Chromium: from the layer menu and
// by double click, the plan shown in its dialog, the switch as one undo step
// that the text editor then continues; a missing font changes nothing.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness } from '../support/browser.js';
import { openStage } from './support/stage.js';
import { fixtureAlbum } from './support/fixture.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./page', import.meta.url)));
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

/** The fixture with its title shown as a text bitmap made from `fontName`. */
function withTextBitmap(fontName) {
  const doc = fixtureAlbum();
  const nodes = doc.spreads[1].nodes;
  const at = nodes.findIndex((n) => n.id === 't1');
  const t1 = nodes[at];
  nodes[at] = {
    ...t1, useRasterFallback: true, rasterFallback: { src: PNG, widthPx: 570, heightPx: 120 },
    sourceText: {
      origin: 'psd', text: 'Minh & Lan', fontName, fontSize: 60, color: '#3a2a20', align: 'center', trackingEm: 0, leading: null,
      vertical: false, allCaps: false, horizontalScale: 1, verticalScale: 1, rotationDeg: 0,
      referenceBox: { width: t1.transform.width, height: t1.transform.height }, anchor: null, paragraphBox: null, runs: [],
    },
  };
  return doc;
}

describe('switching a text bitmap to live text in Chromium', { skip }, () => {
  test('from the layer menu: the dialog shows the deviation; the switch is one step; editing the text follows; undo goes back', async () => {
    const { page, ctx, stage, errors } = await openStage(harness, { doc: withTextBitmap('CormorantGaramond-Regular') });
    const title = await stage.at(1125, 700);
    await page.mouse.click(title.x, title.y, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Switch to live text' }).click();
    const dialog = page.getByRole('dialog', { name: 'Switch to live text' });
    await dialog.getByTestId('live-text-deviation').waitFor();
    assert.match(await dialog.getByTestId('live-text-deviation').textContent(), /^Up to \d+\.\d mm away from the bitmap \(estimated from the text box\)\.$/u);
    await dialog.getByTestId('live-text-accept').click();
    await dialog.waitFor({ state: 'detached' });
    const live = await stage.node('t1');
    assert.deepEqual([live.useRasterFallback, live.fontFamily, live.text, live.color, live.align], [false, 'Cormorant Garamond', 'Minh & Lan', '#3a2a20', 'center']);
    assert.deepEqual([(await stage.state()).depth, (await stage.state()).label], [1, 'historyEditText']);

    // Live now: a double click edits it in place.
    await page.mouse.dblclick(title.x, title.y);
    await page.waitForSelector('.nubo-text-editor');
    await page.keyboard.type('Lan & Minh');
    await stage.click(1300, 980);
    assert.equal((await stage.node('t1')).text, 'Lan & Minh');
    assert.equal((await stage.state()).depth, 2);
    await page.evaluate(() => window.__canvas.undo());
    await page.evaluate(() => window.__canvas.undo());
    const back = await stage.node('t1');
    assert.deepEqual([back.useRasterFallback, back.text], [true, 'Minh & Lan']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a missing font: the dialog lists it, the switch stays off, nothing changes', async () => {
    const { page, ctx, stage, errors } = await openStage(harness, { doc: withTextBitmap('Didot-Bold'), locale: 'vi' });
    const title = await stage.at(1125, 700);
    await page.mouse.dblclick(title.x, title.y);
    const dialog = page.getByRole('dialog', { name: 'Chuyển sang chữ sống' });
    await dialog.getByRole('alert').waitFor();
    assert.match(await dialog.getByRole('alert').textContent(), /^Thiếu phông: Didot-Bold\. Chữ vẫn là ảnh\. Hãy cài các phông này rồi thử lại\./u);
    assert.equal(await dialog.getByTestId('live-text-accept').isDisabled(), true);
    await dialog.getByRole('button', { name: 'Giữ ảnh chữ' }).first().click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal((await stage.node('t1')).useRasterFallback, true);
    assert.equal((await stage.state()).depth, 0);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});
