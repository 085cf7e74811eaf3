// The assistant dialog in Chromium over a fake core: the status line while a
// studio Mac job waits and queues, Cancel, an error with its button and
// technical detail, a finished run as one undo step, the settings page
// (tools on this computer, the Gemini key form, pairing) and axe.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness, openHarnessPage, axeSource } from '../support/browser.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./dialog-page', import.meta.url)));
const json = (status, value) => ({ status, body: JSON.stringify(value) });

async function openPage({ locale = 'en', handlers = {}, storage = {}, desktop = true, query } = {}) {
  const opened = await openHarnessPage(harness, {
    viewport: { width: 1320, height: 860 }, locale, desktop, handlers, query, ready: '[data-testid="open-ai"]',
  });
  if (Object.keys(storage).length > 0) {
    await opened.page.evaluate((entries) => { for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v); }, storage);
  }
  return opened;
}

const dialog = (page) => page.getByRole('dialog');
const status = (page) => dialog(page).getByTestId('ai-status');

async function axe(page) {
  return page.evaluate(async (src) => {
    // eslint-disable-next-line no-new-func
    if (!window.axe) new Function(src)();
    const result = await window.axe.run(document.querySelector('[role="dialog"]'), { resultTypes: ['violations'] });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }, axeSource());
}

async function shot(page, name) {
  if (!process.env.NUBO_SHOTS) return;
  mkdirSync(process.env.NUBO_SHOTS, { recursive: true });
  await page.screenshot({ path: join(process.env.NUBO_SHOTS, name) });
}

describe('assistant dialog in Chromium', { skip }, () => {
  test('a studio Mac job: waiting, its queue place, Cancel stops the job and nothing changes', async () => {
    let polls = 0;
    const { ctx, page, calls, errors } = await openPage({
      storage: { 'nubo.ai.provider': 'bridge' },
      handlers: {
        ai_bridge_job_start: () => json(202, { ok: true, jobId: 'job_7' }),
        ai_bridge_job_poll: () => { polls += 1; return polls === 1 ? json(200, { status: 'running' }) : json(200, { status: 'running', queued: true, position: 2 }); },
        ai_bridge_job_cancel: () => json(200, { status: 'cancelled' }),
      },
    });
    await page.getByTestId('open-ai').click();
    assert.equal(await dialog(page).getByTestId('ai-badge').innerText(), 'Uses Studio Mac via bridge');
    await dialog(page).getByText('Sends text only to Studio Mac via bridge, no photos.').waitFor();
    const before = await page.evaluate(() => JSON.stringify(window.__assistant.documentStore.getState().document));
    await dialog(page).getByRole('button', { name: 'Suggest', exact: true }).click();
    await status(page).getByText('Waiting for Studio Mac via bridge…').waitFor();
    await status(page).getByText('Waiting for Studio Mac via bridge · number 2 in the queue…').waitFor({ timeout: 8000 });
    assert.equal(await status(page).getByRole('progressbar').count(), 1);
    await status(page).getByRole('button', { name: 'Cancel' }).click();
    await status(page).getByText('Cancelled. Nothing changed.').waitFor();
    // The cancel reaches the bridge once the page has sent it.
    for (let i = 0; i < 100 && !calls.some((c) => c.command === 'ai_bridge_job_cancel'); i += 1) await new Promise((r) => setTimeout(r, 50));
    assert.deepEqual(calls.filter((c) => c.command === 'ai_bridge_job_cancel').map((c) => c.args), [{ jobId: 'job_7' }]);
    const start = calls.find((c) => c.command === 'ai_bridge_job_start').args.request;
    assert.deepEqual([start.kind, start.engine], ['layout', 'auto']);
    assert.equal(await page.evaluate(() => JSON.stringify(window.__assistant.documentStore.getState().document)), before);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('an error names what to do, keeps the detail as tooltip and offers Open Settings; a result is one undo step', async () => {
    let refuse = true;
    const { ctx, page } = await openPage({
      storage: { 'nubo.ai.provider': 'bridge' },
      handlers: {
        ai_bridge_job_start: () => json(202, { jobId: 'job_8' }),
        ai_bridge_job_poll: () => (refuse ? { status: 401, body: '' } : json(200, { status: 'done', engine: 'codex', model: 'gpt-5', result: { text: 'Mãi bên nhau' } })),
        ai_bridge_job_cancel: () => json(200, {}),
        ai_bridge_pairing: () => ({ baseUrl: 'http://127.0.0.1:9' }),
        ai_bridge_status: () => json(200, { ok: true, version: '1.4.0', engines: { codex: { installed: true, signedIn: true }, claude: { installed: true, loggedIn: false }, gemini: { available: false } }, order: ['codex'] }),
      },
    });
    await page.getByTestId('open-ai').click();
    await dialog(page).getByRole('button', { name: 'Suggest', exact: true }).click();
    const message = status(page).getByText('This computer is not paired with the studio Mac, or the pairing was revoked there. Pair again with the 6-digit code in Settings.');
    await message.waitFor({ timeout: 8000 }).catch(async (e) => { console.log('STATUS', await status(page).innerText()); throw e; });
    assert.equal(await message.getAttribute('title'), "Technical detail: Nubo AI Bridge refused this Mac's pairing (poll)");
    await status(page).getByRole('button', { name: 'Open Settings' }).click();
    await dialog(page).getByTestId('ai-paired-with').getByText('Paired with http://127.0.0.1:9').waitFor();
    // The bridge's version and engines show once its status has answered.
    await page.waitForFunction(() => document.querySelector('[data-testid="ai-paired-with"]')?.getAttribute('title') === 'Nubo AI Bridge 1.4.0', null, { timeout: 20000 })
      .catch(async () => assert.equal(await dialog(page).getByTestId('ai-paired-with').getAttribute('title'), 'Nubo AI Bridge 1.4.0'));
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="ai-bridge-engines"] li').length === 3, null, { timeout: 20000 }).catch(() => {});
    assert.deepEqual(await dialog(page).getByTestId('ai-bridge-engines').locator('li').allInnerTexts(),
      ['Codex\nSigned in', 'Claude Code\nNot signed in', 'Gemini (Antigravity)\nNot installed']);

    refuse = false;
    await dialog(page).getByTestId('ai-nav-copy').click();
    const spreadId = await page.evaluate(() => window.__assistant.workspaceStore.getState().currentSpreadId);
    const count = () => page.evaluate((id) => window.__assistant.documentStore.getState().document.spreads.find((s) => s.id === id).nodes.length, spreadId);
    const before = await count();
    await dialog(page).getByRole('button', { name: 'Suggest', exact: true }).click();
    await status(page).getByText('Result from Studio Mac via bridge · Codex · gpt-5').waitFor({ timeout: 8000 });
    assert.equal(await count(), before + 1);
    assert.equal(await page.evaluate(() => window.__assistant.documentStore.getState().undoLabel), 'historyAddLayers');
    await page.evaluate(() => window.__assistant.documentStore.getState().undo());
    assert.equal(await count(), before, 'one undo takes the result away');
    await ctx.close();
  });

  test('find font: the count of close fonts goes with its image, when another image is chosen and when the tool is left', async () => {
    const fonts = { detectedText: 'Mai & Nam', candidates: [{ fontFamily: 'Great Vibes', category: 'script', confidence: 88 }, { fontFamily: 'Alex Brush', category: 'script', confidence: 70 }] };
    const { ctx, page, errors } = await openPage({
      storage: { 'nubo.ai.provider': 'bridge' },
      handlers: {
        ai_bridge_job_start: () => json(202, { jobId: 'job_9' }),
        ai_bridge_job_poll: () => json(200, { status: 'done', engine: 'codex', model: 'gpt-5', result: fonts }),
        ai_bridge_job_cancel: () => json(200, {}),
        pick_open_paths: () => [`/home/anh/Pictures/${picks.shift()}`],
      },
    });
    const picks = [];
    // The shell's asset protocol, which Chromium does not have: a chosen file reads as a small PNG.
    await page.addInitScript((base64) => {
      const real = window.fetch.bind(window);
      window.fetch = (input, init) => {
        if (!String(input?.url ?? input).startsWith('nubo://localhost/asset/')) return real(input, init);
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        return Promise.resolve(new Response(new Blob([bytes], { type: 'image/png' }), { status: 200, headers: { 'Content-Length': String(bytes.length) } }));
      };
    }, 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4//8/AAX+Av4N70a4AAAAAElFTkSuQmCC');
    await page.reload();
    await page.getByTestId('open-ai').click();
    await dialog(page).getByTestId('ai-nav-find-font').click();
    const pick = async (name) => {
      picks.push(name);
      await dialog(page).getByRole('button', { name: 'Choose image…' }).click();
      await dialog(page).getByText(`Chosen image: ${name}`).waitFor();
    };
    const found = async () => {
      await dialog(page).getByRole('button', { name: 'Identify font' }).click();
      await status(page).getByText('Found 2 close fonts.').waitFor({ timeout: 8000 }).catch(async (e) => { throw new Error(`${e.message}; the status read ${await status(page).innerText()}`); });
      assert.equal(await dialog(page).locator('.ai-font-candidate').count(), 2);
    };
    await pick('letters.png');
    await found();
    // Another image: its fonts are not known yet.
    await pick('other.png');
    assert.equal(await status(page).innerText(), '');
    assert.equal(await dialog(page).locator('.ai-font-candidate').count(), 0);
    // Left for another tool and back: the image and its answer are gone, and so is the count.
    await found();
    await dialog(page).getByTestId('ai-nav-ornament').click();
    await dialog(page).getByTestId('ai-nav-find-font').click();
    await dialog(page).getByText('No image chosen to send yet.').waitFor();
    assert.equal(await dialog(page).locator('.ai-picked').count(), 0);
    assert.equal(await status(page).innerText(), '');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('suggest copy: the concepts and their count go when the tool is left; a run still waiting is stopped', async () => {
    let answer = true;
    const { ctx, page, errors } = await openPage({
      storage: { 'nubo.ai.provider': 'bridge' },
      query: '?copy=real',
      handlers: {
        ai_bridge_job_start: () => json(202, { jobId: 'job_10' }),
        ai_bridge_job_poll: () => json(200, answer
          ? { status: 'done', engine: 'codex', model: 'gpt-5', result: { concepts: [{ conceptName: 'Classic', title: 'Mãi bên nhau' }, { conceptName: 'Quiet', title: 'Trăm năm' }] } }
          : { status: 'running' }),
        ai_bridge_job_cancel: () => json(200, {}),
      },
    });
    await page.getByTestId('open-ai').click();
    await dialog(page).getByRole('button', { name: 'Suggest', exact: true }).click();
    await dialog(page).locator('.ai-tool-card').nth(1).waitFor({ timeout: 8000 }).catch(async (e) => { throw new Error(`${e.message}; the status read ${await status(page).innerText()}`); });
    assert.notEqual(await status(page).innerText(), '');
    await dialog(page).getByTestId('ai-nav-ornament').click();
    await dialog(page).getByTestId('ai-nav-copy').click();
    await dialog(page).getByRole('button', { name: 'Suggest', exact: true }).waitFor();
    assert.equal(await dialog(page).locator('.ai-tool-card').count(), 0);
    assert.equal(await status(page).innerText(), '');
    // Left while waiting: the run ends as cancelled, and no count arrives later.
    answer = false;
    await dialog(page).getByRole('button', { name: 'Suggest', exact: true }).click();
    await status(page).getByText('Waiting for Studio Mac via bridge…').waitFor();
    await dialog(page).getByTestId('ai-nav-ornament').click();
    await dialog(page).getByTestId('ai-nav-copy').click();
    await status(page).getByText('Cancelled. Nothing changed.').waitFor();
    assert.equal(await dialog(page).locator('.ai-tool-card').count(), 0);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('hosted runs: missing credits offer the top-up; device tools process on this computer and cancel', async () => {
    const { ctx, page, calls, errors } = await openPage({
      handlers: { ai_proxy_run: () => ({ status: 402, ok: false, body: { ok: false, error: 'INSUFFICIENT_AI_CREDITS', requiredTenths: 5, balanceTenths: 2 } }) },
    });
    await page.getByTestId('open-ai').click();
    assert.equal(await dialog(page).getByTestId('ai-badge').innerText(), 'Uses Nubo AI');
    await dialog(page).getByRole('button', { name: 'Suggest', exact: true }).click();
    await status(page).getByText('Not enough AI credits (needs 0.5, balance 0.2). Top up to continue.').waitFor();
    assert.equal(await status(page).getByRole('button', { name: 'Top up AI credits' }).count(), 1);
    assert.equal(await status(page).getByRole('button', { name: 'Open Settings' }).count(), 0);
    const sent = calls.find((c) => c.command === 'ai_proxy_run').args.request;
    assert.equal(sent.action, 'text_suggest');
    assert.match(sent.idempotencyKey, /^[0-9a-f-]{36}$/);
    assert.deepEqual(sent.input, { names: 'Minh & Ngọc' });

    await dialog(page).getByTestId('ai-nav-face-reframe').click();
    assert.equal(await dialog(page).getByTestId('ai-badge').innerText(), 'Runs on this computer, no AI');
    await dialog(page).getByText('Processed on this computer. No photos are sent anywhere.').waitFor();
    await dialog(page).getByRole('button', { name: 'Reframe' }).click();
    await status(page).getByText('Processing on this computer…').waitFor();
    await status(page).getByRole('button', { name: 'Cancel' }).click();
    await status(page).getByText('Cancelled. Nothing changed.').waitFor();
    // Each page keeps its own run: the copy page still shows its error.
    await dialog(page).getByTestId('ai-nav-copy').click();
    await status(page).getByText(/^Not enough AI credits/).waitFor();
    assert.deepEqual(await axe(page), []);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('settings: the tools on this computer, the order, and a key form that never keeps the key', async () => {
    const { ctx, page, calls, errors } = await openPage({
      storage: { 'nubo.ai.provider': 'machine' },
      handlers: {
        ai_cli_detect: () => [
          { id: 'codex', path: '/usr/local/bin/codex', version: 'codex-cli 0.46.0', signedIn: true, detail: 'Logged in using ChatGPT' },
          { id: 'claude', path: '/home/anh/.local/bin/claude', version: '2.0.1 (Claude Code)', signedIn: false, detail: 'Not logged in' },
        ],
        secure_store_has: () => false,
        secure_store_set: () => null,
      },
    });
    await page.getByTestId('open-ai-settings').click();
    await dialog(page).getByTestId('ai-tool-codex-state').getByText('Signed in').waitFor();
    assert.equal(await dialog(page).getByTestId('ai-tool-claude-state').innerText(), 'Not signed in');
    assert.equal(await dialog(page).getByTestId('ai-tool-claude-state').getAttribute('title'), 'Not logged in');
    await dialog(page).getByRole('button', { name: 'Use Claude Code earlier' }).click();
    assert.deepEqual(await dialog(page).locator('.ai-tool-name').allInnerTexts(), ['Claude Code', 'Codex']);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('nubo.ai.model'))).machineOrder, ['claude', 'codex']);
    assert.deepEqual(await axe(page), []);
    await shot(page, 'ai-assistant-settings-machine.png');

    await dialog(page).getByLabel('Google Gemini').check();
    assert.equal(await page.evaluate(() => localStorage.getItem('nubo.ai.provider')), 'gemini');
    await dialog(page).getByTestId('ai-key-state').getByText('No key yet').waitFor();
    await dialog(page).getByRole('button', { name: 'Add key' }).click();
    const field = dialog(page).getByLabel('Paste the API key');
    await field.fill('k'.repeat(4097));
    await dialog(page).getByRole('button', { name: 'Save to keyring' }).click();
    await dialog(page).getByText('The key is not valid: it must not be empty, contain control characters or exceed 4096 bytes.').waitFor();
    assert.equal(calls.filter((c) => c.command === 'secure_store_set').length, 0, 'refused before any store call');
    assert.equal(await field.inputValue(), '', 'the field is cleared after every attempt');
    await field.fill('  AIza-test-key  ');
    await dialog(page).getByRole('button', { name: 'Save to keyring' }).click();
    await dialog(page).getByText('Saved the key to the keyring.').waitFor();
    assert.deepEqual(calls.filter((c) => c.command === 'secure_store_set').map((c) => c.args), [{ key: 'geminiApiKey', value: 'AIza-test-key' }]);
    assert.equal(await dialog(page).getByTestId('ai-key-state').innerText(), 'Key saved in the keyring');
    assert.equal(await page.evaluate(() => document.body.innerHTML.includes('AIza-test-key') || JSON.stringify(localStorage).includes('AIza')), false);
    assert.deepEqual(await axe(page), []);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('pairing: the code is six digits, each outcome has its sentence, and the field is cleared', async () => {
    const answers = [{ paired: false, status: 403, baseUrl: '' }, { error: { code: 'invalid_argument', message: 'bad address' } }, { paired: false, status: 429, baseUrl: '' }];
    const { ctx, page, calls } = await openPage({
      locale: 'vi',
      storage: { 'nubo.ai.provider': 'bridge' },
      handlers: { ai_bridge_pairing: () => null, ai_bridge_pair: () => answers.shift() },
    });
    await page.getByTestId('open-ai-settings').click();
    const code = dialog(page).getByLabel('Mã ghép 6 số');
    await code.fill('12a34');
    assert.equal(await code.inputValue(), '1234');
    assert.equal(await dialog(page).getByRole('button', { name: 'Ghép', exact: true }).isDisabled(), true);
    const outcomes = ['Máy Mac từ chối mã: mã sai, hết hạn hoặc đã dùng. Hãy lấy mã mới trên máy Mac.',
      'Địa chỉ không hợp lệ. Hãy dùng https://… (http chỉ cho 127.0.0.1).', 'Thử ghép quá nhiều lần. Hãy đợi vài phút rồi thử lại.'];
    for (const text of outcomes) {
      await code.fill('123456789');
      await code.press('Enter');
      await dialog(page).getByTestId('ai-bridge-message').getByText(text).waitFor();
      assert.equal(await code.inputValue(), '');
    }
    assert.deepEqual(calls.filter((c) => c.command === 'ai_bridge_pair').map((c) => c.args.request.code), ['123456', '123456', '123456']);
    assert.equal(calls.find((c) => c.command === 'ai_bridge_pair').args.request.baseUrl, 'https://ai-bridge.nubo-album.app');
    assert.deepEqual(await axe(page), []);
    await ctx.close();
  });

  test('an old plain key moves into the keyring when the dialog opens; outside the desktop app it waits with a banner', async () => {
    const old = JSON.stringify({ provider: 'local', geminiApiKey: 'AIza-old' });
    const desk = await openPage({ storage: { nubo_album_ai_provider_config_v1: old }, handlers: { secure_store_set: () => null, ai_cli_detect: () => [] } });
    await desk.page.getByTestId('open-ai').click();
    await desk.page.waitForFunction(() => localStorage.getItem('nubo_album_ai_provider_config_v1') === null);
    assert.deepEqual(desk.calls.filter((c) => c.command === 'secure_store_set').map((c) => c.args), [{ key: 'geminiApiKey', value: 'AIza-old' }]);
    assert.equal(await desk.page.evaluate(() => localStorage.getItem('nubo.ai.provider')), 'machine');
    await desk.ctx.close();

    const web = await openPage({ desktop: false, storage: { nubo_album_ai_provider_config_v1: old } });
    await web.page.getByTestId('open-ai').click();
    await dialog(web.page).getByTestId('ai-key-banner').getByText('An old key needs moving to the keyring; this happens when the app runs on your computer.').waitFor();
    await web.ctx.close();
  });
});
