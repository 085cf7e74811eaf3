import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  AiError,
  ProviderHttpError,
  ProviderUnreachableError,
  ProviderRefusedError,
  ProviderInvalidResponseError,
  RequestCancelledError,
  RequestTimeoutError,
  classifyHttpStatus,
  foldAiError,
  withTimeout,
  geminiGenerateText,
  geminiGenerateImage,
  geminiTextRequest,
  geminiImageRequest,
  readGeminiAnswer,
  runMachineRequest,
  dropMachineDetection,
  detectMachineTools,
  chooseTextTool,
  machineErrorKind,
  normaliseMachineOrder,
  imagePrompt,
  bytesToBase64,
  nextMachineJobId,
} from '../../src/invoke-core/ai/index.js';
import { NativeError } from '../../src/invoke-core/index.js';
import { installFakeNative, removeNative, CommandFailure } from '../support/fake-native.js';

let fake = null;
afterEach(() => {
  fake?.restore();
  fake = null;
  removeNative();
  dropMachineDetection();
});

async function failure(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  assert.fail('expected a failure');
}

const flush = () => new Promise((r) => setImmediate(r));

describe('provider errors', () => {
  test('names and messages', () => {
    const cases = [
      [new ProviderHttpError(400, 'Bad'), 'ProviderHttpError', 'HTTP 400: Bad'],
      [new ProviderUnreachableError('https://x.example', new Error('dns')), 'ProviderUnreachableError', 'Cannot reach https://x.example'],
      [new ProviderRefusedError('no'), 'ProviderRefusedError', 'Refused: no'],
      [new ProviderInvalidResponseError('bad body'), 'ProviderInvalidResponseError', 'bad body'],
      [new RequestCancelledError(), 'RequestCancelledError', 'Cancelled'],
      [new RequestTimeoutError(60_000), 'RequestTimeoutError', 'No answer within 60 s'],
      [new RequestTimeoutError(1_499), 'RequestTimeoutError', 'No answer within 1 s'],
    ];
    for (const [error, name, message] of cases) {
      assert.ok(error instanceof Error);
      assert.equal(error.name, name);
      assert.equal(error.message, message);
    }
  });
});

describe('HTTP status classification', () => {
  const table = [
    [401, '', 'invalid-key'],
    [403, 'quota exceeded', 'invalid-key'],
    [400, 'API key not valid. Please pass a valid API key.', 'invalid-key'],
    [400, '{"error":{"status":"INVALID_ARGUMENT","details":[{"reason":"API_KEY_INVALID"}]}}', 'invalid-key'],
    [400, 'api_key expired', 'invalid-key'],
    [400, 'Invalid API Key', 'invalid-key'],
    [400, 'Unauthorised', 'invalid-key'],
    [400, 'Request contains an invalid argument.', 'http'],
    [404, 'API key not valid', 'http'],
    [429, '', 'quota'],
    [400, 'Resource_Exhausted', 'quota'],
    [500, 'rate-limit reached', 'quota'],
    [402, 'billing account disabled', 'quota'],
    [400, 'Too Many Requests', 'quota'],
    [408, '', 'timeout'],
    [500, '', 'server'],
    [503, 'overloaded', 'server'],
    [418, '', 'http'],
    [302, '', 'http'],
  ];
  for (const [status, text, kind] of table) {
    test(`${status} ${JSON.stringify(text)} → ${kind}`, () => assert.equal(classifyHttpStatus(status, text), kind));
  }
});

describe('folding into AiError', () => {
  const abort = new DOMException('aborted', 'AbortError');
  const table = [
    [new RequestCancelledError(), 'cancelled', 'Cancelled'],
    [new RequestTimeoutError(60_000), 'timeout', 'No answer within 60 s'],
    [new ProviderUnreachableError('https://g', null), 'network', 'Cannot reach https://g'],
    [new ProviderRefusedError('Gemini blocked the request (SAFETY)'), 'refused', 'Gemini blocked the request (SAFETY)'],
    [new ProviderInvalidResponseError('Gemini returned no text'), 'invalid-response', 'Gemini returned no text'],
    [new ProviderHttpError(400, 'API key not valid'), 'invalid-key', 'API key not valid'],
    [new ProviderHttpError(503, 'HTTP 503'), 'server', 'HTTP 503'],
    [new NativeError('x', 'desktop_only', 'x is only available in the desktop app'), 'desktop-only', 'x is only available in the desktop app'],
    [new NativeError('x', 'cancelled', 'Stopped'), 'cancelled', 'Stopped'],
    [new NativeError('x', 'io', 'Cannot read /a: gone'), 'native', 'io: Cannot read /a: gone'],
    [abort, 'cancelled', 'Cancelled'],
    [new TypeError('Failed to fetch'), 'network', 'Failed to fetch'],
    [new Error('weird'), 'unexpected', 'weird'],
    ['plain text', 'unexpected', 'plain text'],
  ];
  for (const [error, kind, detail] of table) {
    test(`${error?.name ?? typeof error} → ${kind}`, () => {
      const folded = foldAiError(error, 'gemini');
      assert.ok(folded instanceof AiError);
      assert.equal(folded.name, 'AiError');
      assert.equal(folded.kind, kind);
      assert.equal(folded.detail, detail);
      assert.equal(folded.provider, 'gemini');
      assert.equal(folded.cause, error);
    });
  }
  test('an AiError stays; HTTP errors keep their status', () => {
    const ai = new AiError('busy', 'x');
    assert.equal(foldAiError(ai, 'bridge'), ai);
    assert.equal(foldAiError(new ProviderHttpError(429, 'slow down'), 'gemini').status, 429);
  });
});

describe('withTimeout', () => {
  test('a request that outlives its limit ends as a time-out', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    let seenSignal;
    const pending = withTimeout((signal) => {
      seenSignal = signal;
      return new Promise((_r, reject) => signal.addEventListener('abort', () => reject(new Error('aborted'))));
    }, 60_000);
    t.mock.timers.tick(59_999);
    assert.equal(seenSignal.aborted, false);
    t.mock.timers.tick(1);
    const error = await failure(pending);
    assert.ok(error instanceof RequestTimeoutError);
    assert.equal(error.message, 'No answer within 60 s');
  });

  test('already cancelled: fails at once without running', async () => {
    const controller = new AbortController();
    controller.abort();
    let ran = false;
    const error = await failure(withTimeout(() => { ran = true; }, 1000, controller.signal));
    assert.ok(error instanceof RequestCancelledError);
    assert.equal(ran, false);
  });

  test('cancelling wins over the failure it causes, and the caller signal is released', async () => {
    const controller = new AbortController();
    let removed = 0;
    const signal = controller.signal;
    const realRemove = signal.removeEventListener.bind(signal);
    signal.removeEventListener = (...a) => {
      removed += 1;
      return realRemove(...a);
    };
    const pending = withTimeout(
      (own) => new Promise((_r, reject) => own.addEventListener('abort', () => reject(new Error('stream closed')))),
      60_000,
      signal,
    );
    controller.abort();
    assert.ok((await failure(pending)) instanceof RequestCancelledError);
    assert.equal(removed, 1);
  });

  test('an ordinary failure passes through; a result passes through', async () => {
    const boom = new ProviderHttpError(500, 'x');
    assert.equal(await failure(withTimeout(async () => { throw boom; }, 1000)), boom);
    assert.equal(await withTimeout(async () => 7, 1000), 7);
  });
});

function geminiFake(answer) {
  return installFakeNative({ ai_gemini_generate: typeof answer === 'function' ? answer : () => answer });
}
const ok = (body) => ({ status: 200, body: JSON.stringify(body) });
const textAnswer = (parts, finishReason) => ok({ candidates: [{ content: { parts }, finishReason }] });

describe('Gemini transport', () => {
  test('text request shape: images first without data-URL prefix, then the prompt', async () => {
    fake = geminiFake(textAnswer([{ text: 'thinking', thought: true }, { text: ' Tựa đề ' }, { text: 'Phụ đề' }]));
    const text = await geminiGenerateText('gemini-2.5-flash', 'Gợi ý tựa đề', {
      images: [{ mimeType: 'image/jpeg', base64: 'data:image/jpeg;base64,QUJD' }],
      json: true,
    });
    assert.equal(text, 'Tựa đề \nPhụ đề');
    assert.deepEqual(fake.log[0].args, {
      request: {
        model: 'gemini-2.5-flash',
        body: {
          contents: [{ role: 'user', parts: [{ inlineData: { mimeType: 'image/jpeg', data: 'QUJD' } }, { text: 'Gợi ý tựa đề' }] }],
          generationConfig: { temperature: 0.4, responseMimeType: 'application/json' },
        },
        timeoutMs: 60_000,
      },
    });
  });

  test('image request shape and answer', async () => {
    assert.deepEqual(geminiImageRequest('p').generationConfig, { responseModalities: ['TEXT', 'IMAGE'], temperature: 0.65 });
    assert.deepEqual(geminiTextRequest('p').generationConfig, { temperature: 0.4 });
    fake = geminiFake(textAnswer([
      { inlineData: { mimeType: 'image/webp', data: 'AAA' } },
      { inlineData: { data: 'BBB' } },
      { inlineData: { mimeType: 'image/png', data: 'CCC' }, thought: true },
    ]));
    assert.deepEqual(await geminiGenerateImage('m', 'p'), { base64: 'BBB', mimeType: 'image/png' });
    assert.equal(fake.log[0].args.request.timeoutMs, 120_000);
  });

  const answers = [
    ['non-2xx with an error message', { status: 400, body: '{"error":{"message":"API key not valid."}}' }, 'text', 'invalid-key', 'API key not valid.'],
    ['non-2xx without JSON', { status: 503, body: '<html>' }, 'text', 'server', 'HTTP 503'],
    ['429', { status: 429, body: '{}' }, 'text', 'quota', 'HTTP 429'],
    ['a body that is not JSON', { status: 200, body: 'hello' }, 'text', 'invalid-response', 'Gemini returned a body that is not JSON'],
    ['a JSON array body', { status: 200, body: '[]' }, 'text', 'invalid-response', 'Gemini returned a body that is not JSON'],
    ['a body nested 10,000 deep', { status: 200, body: `${'{"a":'.repeat(10_000)}1${'}'.repeat(10_000)}` }, 'text', 'invalid-response', 'Gemini returned no text'],
    ['a blocked prompt', ok({ promptFeedback: { blockReason: 'OTHER' } }), 'text', 'refused', 'Gemini blocked the request (OTHER)'],
    ['no text, stopped for safety', textAnswer([], 'SAFETY'), 'text', 'refused', 'Gemini stopped (SAFETY)'],
    ['no text, other reason', textAnswer([{ text: '  ' }], 'MAX_TOKENS'), 'text', 'invalid-response', 'Gemini returned no text (MAX_TOKENS)'],
    ['no candidates', ok({}), 'text', 'invalid-response', 'Gemini returned no text'],
    ['image answered with text', textAnswer([{ text: 'x'.repeat(250) }], 'STOP'), 'image', 'invalid-response', `Gemini answered with text instead of an image: ${'x'.repeat(200)}`],
    ['image stopped', textAnswer([{ text: 'no' }], 'PROHIBITED_CONTENT'), 'image', 'refused', 'Gemini stopped (PROHIBITED_CONTENT)'],
    ['no image at all', textAnswer([]), 'image', 'invalid-response', 'Gemini returned no image'],
  ];
  for (const [name, answer, task, kind, detail] of answers) {
    test(name, async () => {
      fake = geminiFake(answer);
      const run = task === 'image' ? geminiGenerateImage('m', 'p') : geminiGenerateText('m', 'p');
      const folded = foldAiError(await failure(run), 'gemini');
      assert.equal(folded.kind, kind);
      assert.equal(folded.detail, detail);
    });
  }

  const nativeFailures = [
    ['not_signed_in', 'No Gemini API key is saved', 'not-configured', 'No Gemini API key is saved'],
    ['desktop_only', 'x', 'desktop-only', 'x'],
    ['unreachable', 'Gemini did not answer within 60 s', 'timeout', 'Gemini did not answer within 60 s'],
    ['external_tool', 'TLS handshake failed', 'network', 'Cannot reach https://generativelanguage.googleapis.com'],
    ['invalid_argument', 'Bad model name', 'native', 'Bad model name'],
  ];
  for (const [code, message, kind, detail] of nativeFailures) {
    test(`native ${code} → ${kind}`, async () => {
      fake = geminiFake(() => { throw new CommandFailure(code, message); });
      const folded = foldAiError(await failure(geminiGenerateText('m', 'p')), 'gemini');
      assert.equal(folded.kind, kind);
      assert.equal(folded.detail, detail);
    });
  }

  test('not_signed_in without a message says no key is saved', async () => {
    fake = geminiFake(() => { throw new CommandFailure('not_signed_in', ''); });
    const folded = foldAiError(await failure(geminiGenerateText('m', 'p')), 'gemini');
    assert.equal(folded.detail, 'No Gemini API key is saved');
  });

  test('outside the desktop app: desktop-only', async () => {
    const folded = foldAiError(await failure(geminiGenerateText('m', 'p')), 'gemini');
    assert.equal(folded.kind, 'desktop-only');
  });

  test('a text request that gets no answer for 60 s ends as "timeout"', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    fake = geminiFake(() => new Promise(() => {}));
    const pending = geminiGenerateText('m', 'p');
    await flush();
    t.mock.timers.tick(60_000);
    const folded = foldAiError(await failure(pending), 'gemini');
    assert.equal(folded.kind, 'timeout');
    assert.equal(folded.detail, 'No answer within 60 s');
  });

  test('cancelling before the answer ends as "cancelled" even when the answer arrives later', async () => {
    let answer;
    fake = geminiFake(() => new Promise((resolve) => { answer = resolve; }));
    const controller = new AbortController();
    const pending = geminiGenerateText('m', 'p', { signal: controller.signal });
    await flush();
    controller.abort();
    answer(textAnswer([{ text: 'late' }]));
    const folded = foldAiError(await failure(pending), 'gemini');
    assert.equal(folded.kind, 'cancelled');
  });

  test('readGeminiAnswer checks the status before the body', () => {
    assert.throws(() => readGeminiAnswer({ status: 500, body: 'not json' }), (e) => e instanceof ProviderHttpError && e.message === 'HTTP 500: HTTP 500');
  });
});

const tools = (codex, claude) => [
  { id: 'codex', path: '/usr/bin/codex', version: '1.0', signedIn: true, detail: 'Signed in', ...codex },
  { id: 'claude', path: '/usr/bin/claude', version: '2.0', signedIn: true, detail: 'Signed in', ...claude },
];

describe('AI tools on this computer', () => {
  test('the job id is "ai-{base-36 time}-{n}", counting up', () => {
    const a = nextMachineJobId(1_700_000_000_000);
    const b = nextMachineJobId(1_700_000_000_000);
    assert.match(a, /^ai-loyw3v28-\d+$/);
    assert.equal(Number(b.split('-')[2]), Number(a.split('-')[2]) + 1);
  });

  test('order: unknown entries dropped, missing ones appended', () => {
    assert.deepEqual(normaliseMachineOrder(['claude', 'gpt', 'claude']), ['claude', 'codex']);
    assert.deepEqual(normaliseMachineOrder(undefined), ['codex', 'claude']);
  });

  test('choosing the text tool', () => {
    assert.equal(chooseTextTool(tools(), ['claude', 'codex']).id, 'claude');
    assert.equal(chooseTextTool(tools({}, { signedIn: false }), ['claude', 'codex']).id, 'codex');
    const missing = assert.throws(() => chooseTextTool(tools({ path: null }, { path: null }), []), (e) => e.kind === 'cli-missing');
    void missing;
    assert.throws(
      () => chooseTextTool(tools({ signedIn: false, detail: 'Run codex login' }, { signedIn: false, detail: 'Not logged in' }), ['claude']),
      (e) => e.kind === 'not-signed-in' && e.detail === 'Claude Code: Not logged in; Codex: Run codex login',
    );
  });

  test('backend codes map to kinds; image runs turn missing tools into image-needs-codex', () => {
    const table = [
      ['not_found', 'text', 'cli-missing'], ['not_signed_in', 'text', 'not-signed-in'], ['usage_limit', 'text', 'quota'],
      ['unreachable', 'text', 'timeout'], ['cancelled', 'text', 'cancelled'], ['desktop_only', 'text', 'desktop-only'],
      ['decode_failed', 'text', 'invalid-response'], ['file_too_large', 'image', 'invalid-response'], ['io', 'text', 'cli-failed'],
      ['not_found', 'image', 'image-needs-codex'], ['not_signed_in', 'image', 'image-needs-codex'],
    ];
    for (const [code, task, kind] of table) assert.equal(machineErrorKind(code, task), kind, `${code}/${task}`);
  });

  test('a text run: detection shared, request sent, answer trimmed with its model label', async () => {
    let detections = 0;
    fake = installFakeNative({
      ai_cli_detect: () => { detections += 1; return tools(); },
      ai_cli_run: () => ({ text: '  Ba gợi ý  ', imagePath: null, cli: 'codex', model: 'gpt-5' }),
    });
    const first = await runMachineRequest({ task: 'text', prompt: 'Viết', order: ['codex'], timeoutMs: 1000.6 });
    assert.deepEqual(first, { text: 'Ba gợi ý', modelLabel: 'Codex · gpt-5' });
    await runMachineRequest({ task: 'text', prompt: 'Viết' });
    assert.equal(detections, 1);
    const run = fake.log.find((e) => e.command === 'ai_cli_run').args.request;
    assert.match(run.jobId, /^ai-[0-9a-z]+-\d+$/);
    assert.deepEqual({ ...run, jobId: 'x' }, { jobId: 'x', cli: 'codex', task: 'text', prompt: 'Viết', images: [], timeoutMs: 1001 });
  });

  test('a run that finds the tool signed out drops the shared detection', async () => {
    let detections = 0;
    fake = installFakeNative({
      ai_cli_detect: () => { detections += 1; return tools(); },
      ai_cli_run: () => { throw new CommandFailure('not_signed_in', 'Codex is not signed in'); },
    });
    const error = await failure(runMachineRequest({ task: 'text', prompt: 'p' }));
    assert.deepEqual([error.kind, error.detail], ['not-signed-in', 'Codex is not signed in']);
    await failure(runMachineRequest({ task: 'image', prompt: 'p', width: 10, height: 10 }))
      .then((e) => assert.equal(e.kind, 'image-needs-codex'));
    assert.equal(detections, 2);
  });

  test('a bad detection answer is a type error and is not kept', async () => {
    let answer = [{ id: 'gpt', path: null }];
    fake = installFakeNative({ ai_cli_detect: () => answer });
    const error = await failure(detectMachineTools());
    assert.ok(error instanceof TypeError);
    assert.equal(error.message, 'ai_cli_detect returned an unexpected answer');
    answer = tools();
    assert.equal((await detectMachineTools()).length, 2);
  });

  test('an answer of the wrong shape is "ai_cli_run returned an unexpected answer"', async () => {
    fake = installFakeNative({ ai_cli_detect: () => tools(), ai_cli_run: () => ({ text: 'x', cli: 'gpt' }) });
    const error = await failure(runMachineRequest({ task: 'text', prompt: 'p' }));
    assert.equal(error.message, 'ai_cli_run returned an unexpected answer');
    assert.equal(foldAiError(error, 'machine').kind, 'network');
  });

  test('input images must be JPEG, PNG or WebP, checked before anything is sent', async () => {
    fake = installFakeNative({});
    const error = await failure(runMachineRequest({ task: 'text', prompt: 'p', images: [{ mimeType: 'image/gif', base64: '' }] }));
    assert.deepEqual([error.kind, error.detail], ['unexpected', 'Images must be JPEG, PNG or WebP, got image/gif']);
    assert.equal(fake.log.length, 0);
  });

  test('cancelling calls ai_cli_cancel with the job id and ends as cancelled at once', async () => {
    fake = installFakeNative({
      ai_cli_detect: () => tools(),
      ai_cli_run: () => new Promise(() => {}),
      ai_cli_cancel: () => true,
    });
    const controller = new AbortController();
    const pending = runMachineRequest({ task: 'text', prompt: 'p', signal: controller.signal });
    for (let i = 0; i < 5; i += 1) await flush();
    controller.abort();
    const error = await failure(pending);
    assert.ok(error instanceof RequestCancelledError);
    await flush();
    const runId = fake.log.find((e) => e.command === 'ai_cli_run').args.request.jobId;
    assert.deepEqual(fake.log.find((e) => e.command === 'ai_cli_cancel').args, { jobId: runId });
  });

  test('a failing cancel is only logged', async () => {
    fake = installFakeNative({
      ai_cli_detect: () => tools(),
      ai_cli_run: () => new Promise(() => {}),
      ai_cli_cancel: () => { throw new CommandFailure('internal', 'AI job registry is poisoned'); },
    });
    const logged = [];
    const controller = new AbortController();
    const pending = runMachineRequest({ task: 'text', prompt: 'p', signal: controller.signal }, { log: { error: (m) => logged.push(m) } });
    for (let i = 0; i < 5; i += 1) await flush();
    controller.abort();
    await failure(pending);
    for (let i = 0; i < 5; i += 1) await flush();
    assert.deepEqual(logged, ['Could not stop the AI job']);
  });

  test('an image run: prompt suffix, the file read through its URL, base64 in pieces', async () => {
    const bytes = new Uint8Array(70_000).map((_, i) => i % 251);
    fake = installFakeNative({
      ai_cli_detect: () => tools({}, { path: null }),
      ai_cli_run: () => ({ text: '', imagePath: '/c/generated/x.PNG', cli: 'codex', model: null }),
    });
    const fetched = [];
    const result = await runMachineRequest(
      { task: 'image', prompt: 'Hoa', width: 1200.4, height: 799.6, transparent: true },
      { fetch: async (url) => { fetched.push(url); return new Response(bytes); } },
    );
    assert.equal(result.mimeType, 'image/png');
    assert.equal(result.modelLabel, 'Codex');
    assert.equal(result.base64, Buffer.from(bytes).toString('base64'));
    assert.deepEqual(fetched, [`nubo://localhost/asset/${encodeURIComponent('/c/generated/x.PNG')}`]);
    const sent = fake.log.find((e) => e.command === 'ai_cli_run').args.request;
    assert.equal(sent.prompt, imagePrompt('Hoa', 1200.4, 799.6, true));
    assert.equal(sent.prompt, 'Hoa\n\nThe image is about 1200 × 800 pixels (keep that aspect ratio). Make the background fully transparent (PNG with alpha) instead of any solid background colour.');
    assert.equal(sent.timeoutMs, 480_000);
  });

  test('image run failures', async () => {
    const cases = [
      [{ imagePath: null }, null, 'Codex returned no image'],
      [{ imagePath: '/c/generated/x.gif' }, null, 'The generated image has an unknown type: /c/generated/x.gif'],
      [{ imagePath: '/c/generated/x.jpg' }, 404, 'The generated image could not be read (HTTP 404)'],
    ];
    for (const [answer, status, detail] of cases) {
      fake?.restore();
      fake = installFakeNative({
        ai_cli_detect: () => tools(),
        ai_cli_run: () => ({ text: '', cli: 'codex', model: null, ...answer }),
      });
      const error = await failure(runMachineRequest(
        { task: 'image', prompt: 'p', width: 1, height: 1 },
        { fetch: async () => new Response('', { status }) },
      ));
      assert.deepEqual([error.kind, error.detail], ['invalid-response', detail]);
    }
  });

  test('an empty text result is "{label} returned no text"', async () => {
    fake = installFakeNative({ ai_cli_detect: () => tools(), ai_cli_run: () => ({ text: ' \n', imagePath: null, cli: 'claude', model: null }) });
    const error = await failure(runMachineRequest({ task: 'text', prompt: 'p', order: ['claude'] }));
    assert.deepEqual([error.kind, error.detail], ['invalid-response', 'Claude Code returned no text']);
  });

  test('base64 of pieces equals base64 of the whole', () => {
    const bytes = new Uint8Array(100_000).map((_, i) => (i * 7) % 256);
    assert.equal(bytesToBase64(bytes), Buffer.from(bytes).toString('base64'));
  });
});
