// The kit's timing and keyboard rules in Chromium, on the kit gallery page
// (built from the test folder; it is not part of the application's files).
import { FAILURE_SENTENCES } from '../../src/ui/failure.js';
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness, axeSource } from '../support/browser.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const gallery = fileURLToPath(new URL('./gallery', import.meta.url));
const harness = useHarness(gallery);

async function openGallery({ clock = false, viewport = { width: 1200, height: 720 } } = {}) {
  const ctx = await harness.browser.newContext({ viewport });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (clock) await page.clock.install({ time: 1_000_000 });
  await page.goto(`${harness.server.origin}/`);
  await page.waitForSelector('[data-testid="primary"]');
  if (clock) await page.clock.pauseAt(2_000_000);
  return { page, ctx, errors };
}

const focusedLabel = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el?.getAttribute('aria-label') || el?.dataset?.testid || el?.labels?.[0]?.textContent?.trim() || el?.textContent?.trim() || el?.tagName;
});

describe('kit in Chromium', { skip }, () => {
  test('tooltips open after 450 ms, at once within 300 ms of another closing, and close on Escape', async () => {
    const { page, ctx, errors } = await openGallery({ clock: true });
    const tip = page.locator('[role="tooltip"]');
    await page.hover('[data-testid="tip-a"]');
    await page.clock.runFor(400);
    assert.equal(await tip.count(), 0, 'no tooltip before 450 ms');
    await page.clock.runFor(100);
    assert.equal(await tip.textContent(), 'ẢnhCtrlI');
    await page.hover('[data-testid="tip-b"]');
    await page.clock.runFor(50);
    assert.equal(await tip.textContent(), 'Chữ', 'warm tooltip opens at once');
    await page.keyboard.press('Escape');
    assert.equal(await tip.count(), 0);
    await page.mouse.move(5, 5);
    await page.clock.runFor(1000);
    await page.hover('[data-testid="tip-a"]');
    await page.clock.runFor(100);
    assert.equal(await tip.count(), 0, 'cold again after 300 ms');
    await page.mouse.down();
    await page.clock.runFor(600);
    assert.equal(await tip.count(), 0, 'a press closes and keeps it closed');
    await page.mouse.up();
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('number field: typing commits on Enter, arrows step ×1, ×10 with Shift, ×0.1 with Alt, Escape drops typing', async () => {
    const { page, ctx } = await openGallery();
    const field = page.getByTestId('number');
    const value = () => page.evaluate(() => window.__kit.values.num);
    await field.fill('12,5');
    assert.equal(await value(), 10, 'typing is free until Enter');
    await field.press('Enter');
    assert.equal(await value(), 12.5);
    assert.equal(await field.inputValue(), '12.5');
    await field.press('ArrowUp');
    assert.equal(await value(), 13);
    await field.press('Shift+ArrowUp');
    assert.equal(await value(), 18);
    await field.press('Alt+ArrowDown');
    assert.equal(await value(), 17.95);
    await field.fill('9999');
    await field.press('Enter');
    assert.equal(await value(), 500, 'limited to the maximum');
    await field.fill('-');
    await field.press('Enter');
    assert.equal(await value(), 500, '"-" is ignored');
    await field.fill('42');
    await field.press('Escape');
    assert.equal(await value(), 500);
    assert.equal(await field.inputValue(), '500.0');
    // Scrubbing the label: nothing before 3 px, then one step per 2 px.
    const label = page.locator('.fc-number-label', { hasText: 'Rộng' });
    const box = await label.boundingBox();
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(box.x + 3, box.y + 5);
    assert.equal(await value(), 500);
    await page.mouse.move(box.x - 15, box.y + 5, { steps: 4 });
    await page.mouse.up();
    assert.equal(await value(), 495);
    await ctx.close();
  });

  test('segmented control: arrows skip disabled options and wrap, Home and End', async () => {
    const { page, ctx } = await openGallery();
    const seg = () => page.evaluate(() => window.__kit.values.seg);
    await page.getByRole('radio', { name: 'Album' }).focus();
    await page.keyboard.press('ArrowRight');
    assert.equal(await seg(), 'slide', 'the disabled option is skipped');
    await page.keyboard.press('ArrowRight');
    assert.equal(await seg(), 'library', 'wraps');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await seg(), 'slide');
    await page.keyboard.press('Home');
    assert.equal(await seg(), 'library');
    assert.equal(await focusedLabel(page), 'Thư viện');
    await ctx.close();
  });

  test('date field: "3" waits, "4" moves on as "04"; 29.02.2023 refused, 29.02.2024 accepted', async () => {
    const { page, ctx } = await openGallery();
    const day = page.locator('[data-part="day"]');
    const month = page.locator('[data-part="month"]');
    const year = page.locator('[data-part="year"]');
    const value = () => page.getByTestId('date-value').textContent();
    await day.click();
    await page.keyboard.press('3');
    assert.equal(await focusedLabel(page), 'Ngày', '"3" waits for a second digit');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('4');
    await page.waitForFunction(() => document.activeElement?.dataset.part === 'month');
    assert.equal(await day.inputValue(), '04');
    await day.focus();
    // typed in one go, as a user types a date: each full part hands the next digit to the next part
    await page.keyboard.type('29022023');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('.fc-date').getAttribute('aria-invalid'), 'true');
    assert.equal(await value(), '15.6.2024', 'the value is kept');
    await year.focus();
    await page.keyboard.type('2024');
    await page.keyboard.press('Enter');
    assert.equal(await value(), '29.2.2024');
    assert.equal(await page.locator('.fc-date').getAttribute('aria-invalid'), null);
    // Arrow up on the day wraps within February 2024.
    await day.focus();
    await page.keyboard.press('ArrowUp');
    assert.equal(await day.inputValue(), '01');
    await page.keyboard.press('Escape');
    assert.equal(await day.inputValue(), '29');
    // The calendar: Monday first, Vietnamese captions, Enter picks the focused day.
    await page.getByRole('button', { name: 'Chọn ngày trên lịch' }).click();
    const captions = await page.locator('.fc-calendar-dow').allTextContents();
    assert.deepEqual(captions, ['T2', 'T3', 'T4', 'T5', 'T6', 'T7', 'CN']);
    assert.equal(await page.locator('.fc-calendar-head span').textContent(), 'Tháng 2, 2024');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    assert.equal(await value(), '1.3.2024');
    assert.equal(await month.inputValue(), '03');
    await ctx.close();
  });

  test('date field: the Tab or "." typed after a part moved on by itself moves no further; Escape over typed parts says the date was kept', async () => {
    const { page, ctx } = await openGallery();
    const day = page.locator('[data-part="day"]');
    const value = () => page.getByTestId('date-value').textContent();
    const focusedPart = () => page.evaluate(() => document.activeElement?.dataset.part ?? null);
    const typed = [
      // keys, as a user types them, and the date they make
      [['1', '5', 'Tab', '0', '6', 'Tab', '2', '0', '1', '1'], '15.6.2011'],
      [['1', '5', '.', '0', '7', '/', '2', '0', '1', '2'], '15.7.2012'],
      // a part left before it filled moves on with its own Tab
      [['3', 'Tab', '4', 'Tab', '2', '0', '1', '3'], '3.4.2013'],
    ];
    for (const [keys, date] of typed) {
      await day.click();
      for (const key of keys) await page.keyboard.press(key);
      await page.keyboard.press('Enter');
      assert.equal(await value(), date, keys.join(' '));
    }
    // A Tab after the year leaves the field as usual.
    await page.locator('[data-part="year"]').click();
    await page.keyboard.press('Tab');
    assert.equal(await focusedPart(), null);

    await day.click();
    for (const key of ['2', '0', '1', '2']) await page.keyboard.press(key);
    assert.equal(await focusedPart(), 'year');
    await page.keyboard.press('Escape');
    assert.equal(await page.getByTestId('date-note').textContent(), 'Ngày vừa gõ không được giữ: ngày vẫn là 03.04.2013');
    assert.deepEqual(await page.locator('.fc-date-part').evaluateAll((els) => els.map((e) => e.value)), ['03', '04', '2013']);
    assert.equal(await value(), '3.4.2013');
    // Typing again takes the note away; an Escape over an untouched field says nothing.
    await page.keyboard.press('2');
    assert.equal(await page.getByTestId('date-note').count(), 0);
    await ctx.close();
  });

  test('toasts: success 4 s, warning 6 s, errors stay; a fifth drops the oldest non-error', async () => {
    const { page, ctx } = await openGallery({ clock: true });
    const variants = () => page.locator('.fc-toast').evaluateAll((els) => els.map((e) => `${e.dataset.variant}:${e.querySelector('.fc-toast-title').textContent}`));
    await page.evaluate(() => { for (let i = 1; i <= 6; i += 1) window.__kit.feedback.success(`s${i}`); });
    assert.deepEqual(await variants(), ['success:s3', 'success:s4', 'success:s5', 'success:s6']);
    await page.evaluate(() => window.__kit.toastStore.getState().clear());
    await page.evaluate(() => {
      const f = window.__kit.feedback;
      f.error('e1'); f.success('s1'); f.error('e2'); f.success('s2'); f.error('e3');
    });
    assert.deepEqual(await variants(), ['error:e1', 'error:e2', 'success:s2', 'error:e3']);
    assert.equal(await page.locator('.fc-toast[role="alert"][aria-live="assertive"]').count(), 3);
    await page.evaluate(() => window.__kit.feedback.warning('w1'));
    await page.clock.runFor(4100);
    assert.deepEqual(await variants(), ['error:e1', 'error:e2', 'error:e3', 'warning:w1'], 'the success closed after 4 s');
    await page.clock.runFor(2000);
    assert.deepEqual(await variants(), ['error:e1', 'error:e2', 'error:e3'], 'the warning closed after 6 s');
    await page.clock.runFor(60000);
    assert.equal((await variants()).length, 3, 'errors stay');
    // Hovering stops the timer.
    await page.evaluate(() => { window.__kit.toastStore.getState().clear(); window.__kit.feedback.success('hover me'); });
    await page.locator('.fc-toast').hover();
    await page.clock.runFor(10000);
    assert.equal((await variants()).length, 1);
    await page.getByRole('button', { name: 'Đóng thông báo' }).click();
    assert.equal((await variants()).length, 0);
    await ctx.close();
  });

  test('dialog: focus goes in, Tab cycles inside, Escape closes and focus returns', async () => {
    const { page, ctx } = await openGallery();
    await page.getByTestId('open-dialog').focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role="dialog"]');
    assert.equal(await focusedLabel(page), 'Tên cô dâu', 'first focusable that is not the close button');
    const order = [];
    for (let i = 0; i < 5; i += 1) {
      await page.keyboard.press('Tab');
      order.push(await focusedLabel(page));
    }
    assert.deepEqual(order, ['Gửi thống kê sử dụng ẩn danh', 'Hủy', 'dialog-apply', 'Đóng Tùy chọn', 'Tên cô dâu']);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedLabel(page), 'Đóng Tùy chọn');
    // Focus pulled back when it escapes.
    await page.evaluate(() => document.querySelector('[data-testid="primary"]').focus());
    assert.equal(await page.evaluate(() => Boolean(document.activeElement.closest('[role="dialog"]'))), true);
    // A backdrop click does not close this dialog.
    await page.mouse.click(5, 5);
    assert.equal(await page.locator('[role="dialog"]').count(), 1);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[role="dialog"]').count(), 0);
    assert.equal(await focusedLabel(page), 'open-dialog');
    await ctx.close();
  });

  test('menu: first item focused, arrows skip disabled items, Escape returns focus, the closing press does not reopen', async () => {
    const { page, ctx } = await openGallery();
    await page.getByTestId('menu-button').click();
    await page.waitForSelector('[role="menu"]');
    assert.equal(await focusedLabel(page), 'Hiện bảng DuyệtCtrlB');
    await page.keyboard.press('End');
    assert.equal(await focusedLabel(page), 'Vừa khung nhìnCtrl0', 'the disabled last item is skipped');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedLabel(page), 'Hiện bảng DuyệtCtrlB', 'wraps');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[role="menu"]').count(), 0);
    assert.equal(await focusedLabel(page), 'menu-button');
    await page.waitForTimeout(300);
    await page.getByTestId('menu-button').click();
    await page.waitForSelector('[role="menu"]');
    await page.getByTestId('menu-button').click();
    await page.waitForTimeout(50);
    assert.equal(await page.locator('[role="menu"]').count(), 0, 'the press that closed the menu did not reopen it');
    await ctx.close();
  });

  test('submenus: arrow right, Enter and Space open one on its first item; arrow left and Escape close only it', async () => {
    const { page, ctx, errors } = await openGallery();
    const menus = page.locator('[role="menu"]');
    const parent = page.getByRole('menuitem', { name: 'Thứ tự lớp' });
    await page.getByTestId('menu-button').click();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedLabel(page), 'Thứ tự lớp');
    assert.equal(await parent.getAttribute('aria-haspopup'), 'menu');
    const cases = [
      // opening key, closing key
      ['ArrowRight', 'ArrowLeft'],
      ['Enter', 'Escape'],
      [' ', 'ArrowLeft'],
    ];
    for (const [open, close] of cases) {
      await page.keyboard.press(open === ' ' ? 'Space' : open);
      assert.equal(await menus.count(), 2, `${open} opens the submenu`);
      assert.equal(await focusedLabel(page), 'Đưa lên một lớpCtrl]', `${open}: the first enabled item, past the heading`);
      assert.equal(await parent.getAttribute('aria-expanded'), 'true');
      await page.keyboard.press(close);
      assert.equal(await menus.count(), 1, `${close} closes only the submenu`);
      assert.equal(await focusedLabel(page), 'Thứ tự lớp', `${close} returns to the item`);
    }
    // Inside the submenu the arrows skip its disabled item and stay in it.
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedLabel(page), 'Đưa xuống dưới cùng');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedLabel(page), 'Đưa lên một lớpCtrl]', 'wraps within the submenu');
    const [item, sub] = await Promise.all([parent.boundingBox(), menus.nth(1).boundingBox()]);
    assert.ok(sub.x >= item.x + item.width - 1, 'opens to the right of its item');
    await page.keyboard.press('Enter');
    assert.equal(await menus.count(), 0, 'choosing in a submenu closes the whole menu');
    assert.deepEqual(await page.evaluate(() => window.__kit.values.picked), ['forward']);
    assert.equal(await focusedLabel(page), 'menu-button');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('submenus open after the pointer rests 200 ms on their item and close when it rests on another', async () => {
    const { page, ctx } = await openGallery({ clock: true });
    const menus = page.locator('[role="menu"]');
    await page.getByTestId('menu-button').click();
    await page.getByRole('menuitem', { name: 'Thứ tự lớp' }).hover();
    await page.clock.runFor(150);
    assert.equal(await menus.count(), 1, 'not before the delay');
    await page.clock.runFor(100);
    assert.equal(await menus.count(), 2);
    assert.equal(await focusedLabel(page), 'Thứ tự lớp', 'hovering focuses the item and leaves the focus there');
    await page.getByRole('menuitem', { name: 'Đưa xuống dưới cùng' }).hover();
    assert.equal(await focusedLabel(page), 'Đưa xuống dưới cùng');
    await page.clock.runFor(400);
    assert.equal(await menus.count(), 2, 'moving into the submenu keeps it open');
    await page.getByRole('menuitemcheckbox', { name: /Hiện bảng Duyệt/ }).hover();
    await page.clock.runFor(250);
    assert.equal(await menus.count(), 1, 'resting on another item closes it');
    await page.getByRole('menuitem', { name: 'Thứ tự lớp' }).hover();
    await page.clock.runFor(250);
    await page.getByRole('menuitem', { name: 'Đưa xuống dưới cùng' }).click();
    assert.equal(await menus.count(), 0);
    assert.deepEqual(await page.evaluate(() => window.__kit.values.picked), ['back']);
    await ctx.close();
  });

  test('gesture slider: "Mixed" beside its label, the reset hint at the end of its tooltip, double-click resets', async () => {
    const { page, ctx } = await openGallery({ clock: true });
    assert.equal(await page.locator('.fc-slider-label', { hasText: 'Phơi sáng' }).textContent(), 'Phơi sáng · Nhiều giá trị');
    const range = page.getByRole('slider', { name: 'Phơi sáng' });
    await range.hover();
    await page.clock.runFor(500);
    assert.equal(await page.locator('[role="tooltip"]').textContent(), 'Độ sáng của ảnh · Nhấp đúp để đặt lại');
    await range.dblclick();
    assert.equal(await page.evaluate(() => window.__kit.values.exposure), 0);
    await ctx.close();
  });

  test('workspace panel: collapsing leaves the rail; a rail item of a collapsed panel expands it on that tab', async () => {
    const { page, ctx } = await openGallery();
    await page.getByRole('button', { name: 'Thu gọn bảng Thuộc tính' }).click();
    assert.equal(await page.evaluate(() => window.__kit.values.collapsed), true);
    assert.equal(await page.getByText('Bảng: object').isVisible(), false, 'the body is hidden');
    assert.equal(await page.getByRole('tab', { name: 'Đối tượng' }).getAttribute('aria-selected'), 'false');
    await page.getByRole('tab', { name: 'Lớp', exact: true }).click();
    assert.deepEqual(await page.evaluate(() => [window.__kit.values.collapsed, window.__kit.values.panelTab]), [false, 'layers']);
    assert.equal(await page.getByText('Bảng: layers').count(), 1);
    await ctx.close();
  });

  test('axe-core finds no ARIA, name or contrast faults on the gallery, with a submenu open and with a dialog open', async () => {
    const source = axeSource();
    const { page, ctx } = await openGallery();
    await page.evaluate(source);
    const run = () => page.evaluate(async () => {
      const result = await window.axe.run(document, { resultTypes: ['violations'] });
      return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    });
    assert.deepEqual(await run(), []);
    await page.getByTestId('menu-button').click();
    await page.getByRole('menuitem', { name: 'Thứ tự lớp' }).press('ArrowRight');
    assert.equal(await page.locator('[role="menu"]').count(), 2);
    // Menus are popups over the page and stand outside its landmarks; every other rule applies to them.
    const withMenus = await page.evaluate(async () => {
      const all = await window.axe.run(document, { resultTypes: ['violations'], rules: { region: { enabled: false } } });
      const region = await window.axe.run({ include: [['body']], exclude: [['.fc-menu']] }, { resultTypes: ['violations'], runOnly: ['region'] });
      return [...all.violations, ...region.violations].map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    });
    assert.deepEqual(withMenus, [], 'with a menu and its submenu open');
    await page.keyboard.press('Tab');
    await page.evaluate(() => window.__kit.feedback.error('Không lưu được', 'Ổ đĩa đầy'));
    await page.getByTestId('open-dialog').click();
    assert.deepEqual(await run(), []);
    await ctx.close();
  });
});

describe('frame errors in Chromium', { skip }, () => {
  test('an error reported by the frame becomes a sticky error toast while the host is mounted', async () => {
    const { page, ctx } = await openGallery();
    await page.evaluate(() => window.__kit.reportFrameError(new Error('Ổ đĩa đầy')));
    const toast = page.locator('.fc-toast[data-variant="error"]');
    assert.equal(await toast.locator('.fc-toast-title').textContent(), 'Thao tác không thực hiện được');
    // The thrown text is not the sentence: it waits under a closed "Chi tiết" until asked for.
    assert.equal(await toast.locator('.fc-toast-message').textContent(), FAILURE_SENTENCES.vi.other);
    const details = toast.locator('details.fc-failure-details');
    assert.equal(await details.locator('summary').textContent(), 'Chi tiết');
    assert.equal(await details.evaluate((d) => d.open), false);
    await details.locator('summary').click();
    assert.equal(await details.locator('code').textContent(), 'Ổ đĩa đầy');
    assert.ok(await details.locator('code').isVisible());
    await ctx.close();
  });
});
