// Jobs on the paired studio Mac, on a fake clock: poll spacing, the two
// deadline endings, queue places, cancelling, error codes and answer checks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bridgeHttpError, bridgeNativeError, runBridgeJob, TEXT_IN_JSON_SENTENCE, TRANSPARENT_SENTENCE } from '../../src/assistant/bridge-jobs.js';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { fakeClock } from '../support/fake-clock.js';

const json = (status, value) => ({ status, body: typeof value === 'string' ? value : JSON.stringify(value) });

/** A fake bridge: `poll(n, elapsedMs)` answers the n-th poll (from 1). */
function bridge({ start = json(202, { ok: true, jobId: 'job_1' }), poll, cancelFails = false } = {}) {
  const clock = fakeClock();
  const log = { polls: [], cancels: 0, starts: [], warnings: 0 };
  const begun = clock.now();
  const commands = {
    start: async (request) => { log.starts.push(request); if (start instanceof Error) throw start; return start; },
    poll: async (jobId) => {
      assert.equal(jobId, 'job_1');
      log.polls.push(clock.now() - begun);
      const answer = poll(log.polls.length, clock.now() - begun);
      if (answer instanceof Error) throw answer;
      return answer;
    },
    cancel: async () => { log.cancels += 1; if (cancelFails) throw new NativeError('ai_bridge_job_cancel', 'unreachable', 'gone'); return json(200, {}); },
  };
  const deps = { commands, now: clock.now, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout, log: { warn: () => { log.warnings += 1; } } };
  return { clock, log, run: (job) => clock.settle(runBridgeJob(job, deps)) };
}

const unreachable = () => new NativeError('ai_bridge_job_poll', 'unreachable', 'no route to host');

test('polls are 2 s apart for the first 30 s, then 5 s apart, never past the deadline', async () => {
  const { log, run } = bridge({ poll: () => json(200, { status: 'running' }) });
  const outcome = await run({ kind: 'layout', prompt: 'Bố cục', json: true });
  assert.equal(log.polls.slice(0, 16).join(','), '2000,4000,6000,8000,10000,12000,14000,16000,18000,20000,22000,24000,26000,28000,30000,35000');
  assert.ok(log.polls.every((t, i) => i < 15 || t - log.polls[i - 1] === 5000));
  assert.ok(log.polls.at(-1) < 6 * 60_000, 'no poll at or after the deadline');
  assert.equal(outcome.error.kind, 'timeout');
  assert.equal(outcome.error.detail, 'The job did not finish within 6 minutes');
  assert.equal(log.cancels, 1, 'the job is cancelled at the deadline');
});

test('a layout job whose polls never reach the Mac ends after 6 minutes as not reached; an image job gets 10', async () => {
  // Every way of not reaching it: a network failure, another status, an unreadable body.
  const misses = [() => unreachable(), () => json(502, ''), () => json(200, 'not json')];
  const layout = bridge({ poll: (n) => misses[n % 3]() });
  const outcome = await layout.run({ kind: 'layout', prompt: 'x' });
  assert.equal(outcome.error.kind, 'network');
  assert.equal(outcome.error.detail, 'The studio Mac was not reached for 6 minutes');
  assert.equal(layout.clock.now() - 1_000_000, 6 * 60_000);

  const image = bridge({ poll: (n) => (n < 3 ? json(200, { status: 'running' }) : unreachable()) });
  const late = await image.run({ kind: 'image', prompt: 'Hoa', width: 800, height: 600 });
  assert.equal(late.error.detail, 'The studio Mac was not reached for 10 minutes');
  assert.equal(image.clock.now() - 1_000_000, 10 * 60_000);
});

test('the deadline message follows the last poll: reached then lost is not reached, lost then reached is did not finish', async () => {
  const { run } = bridge({ poll: (n, t) => (t < 5 * 60_000 ? unreachable() : json(200, { status: 'running', queued: true, position: 2 })) });
  const outcome = await run({ kind: 'layout', prompt: 'x' });
  assert.equal(outcome.error.kind, 'timeout');
});

test('queue places are reported while queued; done answers the text from its JSON wrapper and the model label', async () => {
  const places = [];
  const { log, run } = bridge({
    poll: (n) => [json(200, { status: 'running', queued: true, position: 3 }), json(200, { status: 'running', queued: true, position: 0 }),
      json(200, { status: 'done', engine: 'claude', model: 'sonnet', result: { text: '  Mãi bên nhau  ' } })][n - 1],
  });
  const outcome = await run({ kind: 'layout', engine: 'claude', prompt: 'Viết tiêu đề', onQueue: (p) => places.push(p) });
  assert.deepEqual(outcome.value, { value: 'Mãi bên nhau', model: 'Claude Code · sonnet' });
  assert.deepEqual(places, [3, null], 'a position that is not a positive whole number is no place');
  assert.equal(log.starts[0].prompt, `Viết tiêu đề\n\n${TEXT_IN_JSON_SENTENCE}`);
  assert.equal(log.starts[0].engine, 'claude');
  assert.equal(log.cancels, 0);
});

test('JSON jobs keep the object whole and the prompt as given; text answers must be a JSON object with text', async () => {
  const cases = [
    [{ json: true }, { status: 'done', result: { frames: [1, 2] } }, { value: { frames: [1, 2] }, model: 'Nubo AI Bridge' }],
    [{ json: true }, { status: 'done', result: '{"frames":[]}', engine: 'codex' }, { value: { frames: [] }, model: 'Codex' }],
    [{}, { status: 'done', result: 'plain words' }, 'The studio Mac answered without a JSON object'],
    [{}, { status: 'done', result: { text: '   ' } }, 'The studio Mac answered without text'],
    [{}, { status: 'done', result: [1] }, 'The studio Mac answered without a JSON object'],
  ];
  for (const [options, answer, expected] of cases) {
    const { log, run } = bridge({ poll: () => json(200, answer) });
    const outcome = await run({ kind: 'layout', prompt: 'P', ...options });
    if (typeof expected === 'string') assert.deepEqual([outcome.error.kind, outcome.error.detail], ['invalid-response', expected]);
    else assert.deepEqual(outcome.value, expected);
    if (options.json) assert.equal(log.starts[0].prompt, 'P');
  }
});

test('image jobs: "claude" is sent as "auto", transparency is asked for, the image answer is checked', async () => {
  const png = Buffer.from('\x89PNG\r\n\x1a\n').toString('base64');
  const cases = [
    [{ base64: png, mimeType: 'image/png' }, true],
    [{ base64: 'iVBORw0KGgo=', mimeType: 'image/webp' }, true],
    [{ base64: 'iVBO-w0K', mimeType: 'image/png' }, false],
    [{ base64: 'iVBORw0KGgo===', mimeType: 'image/png' }, false],
    [{ base64: png, mimeType: 'image/svg+xml' }, false],
    [{ base64: '', mimeType: 'image/png' }, false],
    ['not an image', false],
  ];
  for (const [result, usable] of cases) {
    const { log, run } = bridge({ poll: () => json(200, { status: 'done', result }) });
    const outcome = await run({ kind: 'image', engine: 'claude', prompt: 'Hoa', width: 640.4, height: 480, transparent: true });
    assert.equal(log.starts[0].engine, 'auto');
    assert.equal(log.starts[0].prompt, `Hoa\n\n${TRANSPARENT_SENTENCE}`);
    if (usable) assert.deepEqual(outcome.value.value, result);
    else assert.equal(outcome.error.detail, 'The studio Mac answered without a usable image', JSON.stringify(result));
  }
});

test('starting: a usable job id is required; 401 is the pairing; a cancel during start cancels the job at once', async () => {
  const bad = [json(202, { ok: true }), json(202, { ok: false, jobId: 'job_1' }), json(202, { jobId: 'bad id' }), json(202, { jobId: 'x'.repeat(129) }), json(200, 'oops')];
  for (const start of bad) {
    const { run } = bridge({ start, poll: () => json(200, {}) });
    assert.equal((await run({ kind: 'layout', prompt: 'x' })).error.detail, 'The studio Mac started a job without a usable id');
  }
  const refused = await bridge({ start: json(401, ''), poll: () => json(200, {}) }).run({ kind: 'layout', prompt: 'x' });
  assert.deepEqual([refused.error.kind, refused.error.detail], ['not-paired', "Nubo AI Bridge refused this Mac's pairing (start)"]);

  const controller = new AbortController();
  const late = bridge({ start: json(202, { jobId: 'job_1' }), poll: () => json(200, { status: 'running' }) });
  const pending = late.run({ kind: 'layout', prompt: 'x', signal: controller.signal });
  controller.abort();
  const outcome = await pending;
  assert.equal(outcome.error.code, 'cancelled');
  assert.equal(late.log.cancels, 1);
  assert.equal(late.log.polls.length, 0);
});

test('Cancel while polling stops the job on the Mac; a failing cancel request is only logged', async () => {
  const controller = new AbortController();
  const { log, run } = bridge({ cancelFails: true, poll: (n) => { if (n === 2) controller.abort(); return json(200, { status: 'running' }); } });
  const outcome = await run({ kind: 'layout', prompt: 'x', signal: controller.signal });
  assert.equal(outcome.error.code, 'cancelled');
  assert.equal(log.cancels, 1);
  assert.equal(log.warnings, 1);
  assert.equal(log.polls.length, 2);
});

test('a poll answering 401 or 404, failed or cancelled ends the job', async () => {
  const cases = [
    [json(401, ''), 'not-paired'],
    [json(404, { code: 'job-not-found' }), 'cli-failed'],
    [json(200, { status: 'failed', code: 'not-signed-in', detail: 'claude: run claude auth login' }), 'not-signed-in'],
    [json(200, { status: 'failed', error: 'busy' }), 'busy'],
    [json(200, { status: 'cancelled' }), 'cancelled'],
  ];
  for (const [answer, kind] of cases) {
    const { log, run } = bridge({ poll: () => answer });
    const outcome = await run({ kind: 'layout', prompt: 'x' });
    assert.equal(outcome.error.kind ?? outcome.error.code, kind, answer.body);
    assert.equal(log.polls.length, 1);
  }
});

test('bridge error codes and the core\'s codes map to kinds; texts are cut to 600 characters', () => {
  const http = [
    [400, { code: 'invalid-request' }, 'http'], [413, { code: 'too-large' }, 'too-large'], [200, { code: 'cli-missing' }, 'cli-missing'],
    [500, { error: 'timeout' }, 'timeout'], [500, { code: 'invalid-response' }, 'invalid-response'], [429, { code: 'quota' }, 'quota'],
    [500, { code: 'cli-failed' }, 'cli-failed'], [503, { code: 'busy' }, 'busy'], [404, { code: 'job-not-found' }, 'cli-failed'],
    [503, '', 'network'], [500, { code: 'strange' }, 'server'], [502, 'gateway', 'server'], [422, { code: 'strange' }, 'http'],
  ];
  for (const [status, body, kind] of http) {
    assert.equal(bridgeHttpError(status, typeof body === 'string' ? body : JSON.stringify(body), 'poll').kind, kind, `${status} ${JSON.stringify(body)}`);
  }
  const long = bridgeHttpError(500, JSON.stringify({ code: 'cli-failed', detail: 'x'.repeat(2000) }), 'poll');
  assert.equal(long.detail.length, 600);
  assert.ok(long.detail.startsWith('cli-failed: xxx'));

  const native = [
    ['not_signed_in', 'not-paired'], ['desktop_only', 'desktop-only'], ['unreachable', 'timeout'], ['external_tool', 'network'],
    ['file_too_large', 'too-large'], ['cancelled', 'cancelled'], ['invalid_argument', 'unexpected'], ['decode_failed', 'unexpected'], ['io', 'native'],
  ];
  for (const [code, kind] of native) assert.equal(bridgeNativeError(new NativeError('ai_bridge_job_start', code, 'x')).kind, kind, code);
});
