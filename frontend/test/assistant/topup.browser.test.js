// The wallet views and the VietQR top-up dialog in Chromium over a fake core
// and a fake clock: the order checks at 4 s, 7 s after a failed check and
// 4 s again, the stops and their texts, the paid state, the accessibility of
// the dialog, and a QR code that a reader still decodes from a screenshot.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness, axeSource, FAKE_HUB_SCRIPT, fakeCommands, commandsSettled } from '../support/browser.js';
import { fetchQrThroughCore, hasCore } from '../support/payment-qr.js';

const hasTools = () => ['qrencode', 'zbarimg'].every((tool) => {
  try { execFileSync('which', [tool], { stdio: 'ignore' }); return true; } catch { return false; }
});
const skip = !hasChromium() ? 'chromium is not installed' : !hasTools() ? 'qrencode and zbarimg (zbar-tools) are needed' : false;
const harness = useHarness(fileURLToPath(new URL('./page', import.meta.url)));
const docs = fileURLToPath(new URL('../../../docs/', import.meta.url));

const CODE = 'NUBOAI7K2M9Q';

/** A VietQR (EMV) transfer payload with its CRC, the memo being the order code. */
function vietQrPayload(code) {
  const tlv = (id, value) => `${id}${String(value.length).padStart(2, '0')}${value}`;
  const body = tlv('00', '01') + tlv('01', '12')
    + tlv('38', tlv('00', 'A000000727') + tlv('01', tlv('00', '970436') + tlv('01', '0071000123456')) + tlv('02', 'QRIBFTTA'))
    + tlv('53', '704') + tlv('54', '300000') + tlv('58', 'VN') + tlv('62', tlv('08', code)) + '6304';
  let crc = 0xffff;
  for (const byte of Buffer.from(body)) {
    crc ^= byte << 8;
    for (let i = 0; i < 8; i += 1) crc = crc & 0x8000 ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
  }
  return body + crc.toString(16).toUpperCase().padStart(4, '0');
}

let qrDataUrl;
before(async () => {
  if (skip) return;
  // The payment QR service's PNG as the core hands it over (fetched by the
  // real core from a fake service when it is built), a data: address.
  const png = execFileSync('qrencode', ['-t', 'PNG', '-s', '2', '-m', '4', '-o', '-', vietQrPayload(CODE)]);
  qrDataUrl = hasCore() ? await fetchQrThroughCore(png, `/image/${CODE}.png`) : `data:image/png;base64,${png.toString('base64')}`;
  assert.equal(qrDataUrl, `data:image/png;base64,${png.toString('base64')}`);
});

const ORDER = {
  orderCode: CODE, packId: 'pack_300', amountVnd: 300000, creditsTenths: 3300, status: 'pending',
  expiresAt: 1765800000, paidAt: null, createdAt: 1765799100, qrUrl: `https://img.vietqr.example/image/${CODE}.png`,
  bank: { bankCode: 'VCB', accountNumber: '0071000123456', accountName: 'CONG TY TNHH NUBO ALBUM' },
};
const LEDGER = [
  { id: 'l2', kind: 'ai_spend', delta_tenths: -5, balance_after_tenths: 40, created_at: 1765799000, note: null, action_key: 'text_suggest' },
  { id: 'l1', kind: 'topup', delta_tenths: 45, balance_after_tenths: 45, created_at: 1765790000, note: 'VietQR NUBOAI0000001', action_key: null },
];

/**
 * Opens the page with a fake clock; `statuses` answers the order checks in
 * turn (a value, or {error}). Answers the page and the recorded calls.
 */
async function openPage({ locale = 'en', desktop = true, statuses = [], wallet = { balanceTenths: 40, ledger: LEDGER, orders: [] } } = {}) {
  const ctx = await harness.browser.newContext({ viewport: { width: 1100, height: 820 } });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.clock.install({ time: new Date('2026-12-15T09:00:00Z') });
  await page.addInitScript((l) => localStorage.setItem('fc.locale', l), locale);
  if (desktop) await page.addInitScript(FAKE_HUB_SCRIPT);
  const replies = [...statuses];
  let balance = wallet.balanceTenths;
  const state = { walletError: null };
  const calls = await fakeCommands(page, {
    ai_credits_status: () => (state.walletError ? { error: state.walletError } : { ...wallet, balanceTenths: balance }),
    ai_credits_topup: ({ packId }) => ({ order: { ...ORDER, packId } }),
    ai_credits_fetch_qr: () => qrDataUrl,
    ai_credits_topup_status: () => {
      const reply = replies.shift() ?? { error: { code: 'unreachable', message: 'no more replies' } };
      if (!reply.error) balance = reply.balanceTenths ?? balance;
      return reply;
    },
  });
  await page.goto(`${harness.server.origin}/`);
  await page.waitForSelector('[data-testid="wallet-card"]');
  // From here the page's time moves only when a test moves it.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  return { ctx, page, errors, calls, state };
}

const dialog = (page) => page.getByRole('dialog');
const checks = (calls) => calls.filter((c) => c.command === 'ai_credits_topup_status').length;
/** Moves the page's clock on and waits until the page has read the fake core's answers. */
async function advance(page, ms) {
  await page.clock.runFor(ms);
  await commandsSettled(page);
}

async function startOrder(page, pack = 'pack_300') {
  await page.getByRole('button', { name: 'Top up AI credits' }).first().click();
  await dialog(page).locator(`[data-pack="${pack}"] button`).click();
  await dialog(page).getByTestId('topup-qr').waitFor();
}

describe('AI credits in Chromium', { skip }, () => {
  test('wallet card, cost line and the price on a run button', async () => {
    const { ctx, page, errors, calls, state } = await openPage();
    const card = page.getByTestId('wallet-card');
    await card.getByText('4.0 credits').waitFor();
    const text = await card.innerText();
    for (const line of ['AI Credits Wallet', 'Hide history', 'Refresh wallet', 'AI usage', 'text_suggest · ', '−0.5', 'Balance 4.0', 'QR top-up', 'VietQR NUBOAI0000001 · ', '+4.5']) {
      assert.ok(text.includes(line), `${line} in ${text}`);
    }
    assert.equal(await page.getByTestId('cost-line').innerText(), 'Cost: 4 credits · Current balance: 4.0 credits');
    assert.equal(await page.getByTestId('needs-credits').innerText(), 'Layout (4 cr)');
    assert.equal(calls.filter((c) => c.command === 'ai_credits_status').length, 1, 'one refresh when the card is first shown');
    await card.getByRole('button', { name: 'Hide history' }).click();
    assert.equal(await card.getByText('AI usage').count(), 0);

    // A failed refresh says so in a sentence, the core's words under Details; the last wallet stays.
    state.walletError = { code: 'account_server', message: 'HTTP_502' };
    await card.getByRole('button', { name: 'Refresh wallet' }).click();
    await card.getByText('Could not load your AI credits wallet. Check the connection, then choose Refresh wallet.').waitFor();
    assert.equal(await card.locator('.fc-failure-details code').textContent(), 'account_server: HTTP_502');
    assert.equal(await card.getByTestId('wallet-balance').innerText(), '4.0 credits');
    state.walletError = { code: 'account_server', message: 'SESSION_INVALID' };
    await card.getByRole('button', { name: 'Refresh wallet' }).click();
    await card.getByText('Your session expired or is no longer valid. Sign in to your Nubo account again.').waitFor();
    state.walletError = null;

    await page.getByTestId('needs-credits').click();
    await dialog(page).getByText('This action requires 4 AI credits. Choose a pack below to top up.').waitFor();
    assert.equal(await page.getByRole('dialog').count(), 1, 'the page mounts two hosts; one dialog opens');
    const packs = await dialog(page).locator('.cr-pack').allInnerTexts();
    assert.deepEqual(packs.map((p) => p.replace(/\s+/g, ' ')), [
      '100,000 VND Get 100 credits Top up AI credits', '300,000 VND +10% Get 330 credits Top up AI credits',
      '500,000 VND +15% Get 575 credits Top up AI credits', '1,000,000 VND +20% Get 1,200 credits Top up AI credits',
    ]);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('outside the desktop app: no wallet read, the buttons that need the core are off, the card says where to sign in', async () => {
    const { ctx, page, errors, calls } = await openPage({ locale: 'vi', desktop: false });
    const card = page.getByTestId('wallet-card');
    await card.getByText('Hãy đăng nhập tài khoản Nubo trên máy tính này để xem Ví AI Credits.').waitFor();
    assert.equal(await card.getByTestId('wallet-balance').innerText(), '0,0 credit');
    for (const name of ['Làm mới ví', 'Nạp AI credits']) assert.equal(await card.getByRole('button', { name }).isDisabled(), true, name);
    assert.equal(await page.getByTestId('cost-line').innerText(), 'Chi phí: 4 credit');
    assert.deepEqual(calls, []);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('checks every 4 s, every 7 s after a failure and 4 s again; paid says so and ends the checks', async () => {
    const { ctx, page, errors, calls } = await openPage({
      statuses: [
        { order: ORDER, balanceTenths: 40 },
        { error: { code: 'unreachable', message: 'Cannot reach the account server' } },
        { order: ORDER, balanceTenths: 40 },
        { order: { ...ORDER, status: 'paid', paidAt: 1765799500 }, balanceTenths: 3340, totalCreditedTenths: 3345 },
      ],
    });
    await startOrder(page);
    await dialog(page).getByText('Waiting for transfer… checking every 4 seconds').waitFor();
    assert.deepEqual(calls.filter((c) => c.command === 'ai_credits_topup').map((c) => c.args), [{ packId: 'pack_300' }]);
    assert.deepEqual(calls.filter((c) => c.command === 'ai_credits_fetch_qr').map((c) => c.args), [{ url: ORDER.qrUrl }]);

    const seen = [];
    for (const [ms, want] of [[3900, 0], [100, 1], [3900, 1], [100, 2], [6900, 2], [100, 3], [3900, 3], [100, 4]]) {
      await advance(page, ms);
      seen.push(checks(calls));
      assert.equal(checks(calls), want, `after ${seen.length} steps: ${seen}`);
      if (want === 2 && ms === 100) await dialog(page).getByText(/Connection is temporarily unstable — if you already transferred, please DO NOT create a new order/).waitFor();
      if (want === 3 && ms === 100) assert.equal(await dialog(page).getByTestId('topup-warning').count(), 0, 'a good reply clears the warning');
    }
    await dialog(page).getByText('AI Credits added').waitFor();
    await dialog(page).getByText('Added 330 credits. New balance: 334.0 credits.').waitFor();
    await advance(page, 20000);
    assert.equal(checks(calls), 4, 'no checks once paid');
    assert.equal(calls.filter((c) => c.command === 'ai_credits_status').length, 2, 'paid refreshes the wallet');
    assert.equal(await dialog(page).getByRole('button', { name: 'Choose another pack' }).count(), 0);
    await dialog(page).locator('.fc-dialog-footer').getByRole('button', { name: 'Done' }).click();
    assert.equal(await dialog(page).count(), 0);
    await page.getByTestId('wallet-card').getByText('334.0 credits').first().waitFor();
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a gone session, an unknown order and an expired order stop the checks with their texts', async () => {
    const cases = [
      [{ error: { code: 'account_server', message: 'SESSION_INVALID' } }, 'Your session expired or is no longer valid. Sign in again and check your wallet.'],
      [{ error: { code: 'account_server', message: 'AI_ORDER_NOT_FOUND' } }, 'This top-up order was not found. Choose a pack to create a new QR order.'],
      [{ order: { ...ORDER, status: 'expired' }, balanceTenths: 40 }, 'This top-up order has expired. Choose a pack to create a new QR code.'],
    ];
    const { ctx, page, errors, calls } = await openPage({ statuses: cases.map(([reply]) => reply) });
    for (const [i, [, text]] of cases.entries()) {
      if (i === 0) await startOrder(page);
      else {
        await dialog(page).locator('[data-pack="pack_100"] button').click();
        // The order is made and its QR fetched before its first check is due.
        await dialog(page).getByTestId('topup-qr').waitFor();
      }
      await advance(page, 4000);
      await dialog(page).getByText(text).waitFor();
      assert.equal(await dialog(page).getByText('Waiting for transfer… checking every 4 seconds').count(), 0);
      await advance(page, 30000);
      assert.equal(checks(calls), i + 1, `no more checks after: ${text}`);
      await dialog(page).getByRole('button', { name: 'Choose another pack' }).click();
      await dialog(page).locator('.cr-pack').first().waitFor();
      assert.equal(await dialog(page).getByText(text).count(), 0, 'choosing another pack drops the message');
    }
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('the dialog passes axe; the QR code in a screenshot still reads as the order', async () => {
    const { ctx, page, errors } = await openPage({ locale: 'en', statuses: Array(30).fill({ order: ORDER, balanceTenths: 40 }) });
    // axe waits on timers of its own: let the page's time run for it.
    await page.clock.resume();
    const axe = () => page.evaluate(async (src) => {
      // eslint-disable-next-line no-new-func
      if (!window.axe) new Function(src)();
      const result = await window.axe.run(document.querySelector('[role="dialog"]'), { resultTypes: ['violations'] });
      return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    }, axeSource());
    await page.getByRole('button', { name: 'Top up AI credits' }).first().click();
    await dialog(page).locator('.cr-pack').first().waitFor();
    assert.deepEqual(await axe(), []);
    await dialog(page).locator('[data-pack="pack_300"] button').click();
    await page.waitForFunction(() => document.querySelector('[data-testid="topup-qr"]')?.style.visibility !== 'hidden');
    assert.deepEqual(await axe(), []);

    const rows = await dialog(page).getByTestId('topup-bank').innerText();
    for (const line of ['Bank\nVCB', 'Account number\n0071000123456', 'Account holder\nCONG TY TNHH NUBO ALBUM', 'Amount\n300,000 VND', `Transfer memo\n${CODE}`]) {
      assert.ok(rows.includes(line), `${line} in ${rows}`);
    }
    const qr = await dialog(page).getByTestId('topup-qr').evaluate((img) => ({
      natural: img.naturalWidth, shown: img.getBoundingClientRect().width, rendering: getComputedStyle(img).imageRendering,
    }));
    assert.equal(qr.rendering, 'pixelated');
    assert.ok(qr.shown >= qr.natural && qr.shown % qr.natural === 0, `whole image pixels per module: ${JSON.stringify(qr)}`);

    await ctx.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 500));
    const copy = dialog(page).getByRole('button', { name: 'Copy Transfer memo' });
    await copy.click();
    await dialog(page).getByRole('button', { name: 'Copied' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), CODE);
    await advance(page, 1400);
    assert.equal(await dialog(page).getByRole('button', { name: 'Copied' }).count(), 1, 'still "Copied" before 1.5 s');
    await advance(page, 200);
    await dialog(page).getByRole('button', { name: 'Copy Transfer memo' }).waitFor();

    const dir = mkdtempSync(join(tmpdir(), 'nubo-topup-'));
    try {
      const shot = join(dir, 'ai-topup-qr.png');
      await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));
      await page.screenshot({ path: shot });
      const read = execFileSync('zbarimg', ['--quiet', '--raw', shot], { encoding: 'utf8' }).trim();
      assert.ok(read.includes(`0812${CODE}`), `the order code as the transfer memo in ${read}`);
      if (process.env.NUBO_DOCS_SHOTS) {
        assert.ok(hasCore(), 'the picture for the docs shows the QR image the real core fetched');
        mkdirSync(docs, { recursive: true });
        copyFileSync(shot, join(docs, 'ai-topup-qr.png'));
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('the picture in the docs shows a QR code that reads as an order code', { skip: !existsSync(join(docs, 'ai-topup-qr.png')) && 'no picture yet' }, () => {
    const read = execFileSync('zbarimg', ['--quiet', '--raw', join(docs, 'ai-topup-qr.png')], { encoding: 'utf8' }).trim();
    assert.match(read, /0812NUBOAI[A-Z0-9]{4,34}/);
  });
});
