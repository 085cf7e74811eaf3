// Jobs on the paired studio Mac: start, poll until done or the deadline,
// cancel. Polls are 2 s apart during the first 30 s and 5 s apart after that;
// a poll that does not reach the Mac does not end the job.
import { AiError, RequestCancelledError } from '../invoke-core/ai/errors.js';
import { aiBridgeJobCancel, aiBridgeJobPoll, aiBridgeJobStart } from '../invoke-core/ai/bridge-commands.js';
import { NativeError } from '../invoke-core/native-error.js';

export const JOB_DEADLINE_MINUTES = Object.freeze({ layout: 6, image: 10 });
export const FAST_POLL_MS = 2000;
export const SLOW_POLL_MS = 5000;
export const FAST_POLL_WINDOW_MS = 30_000;
export const BRIDGE_TEXT_LIMIT = 600;
const JOB_ID = /^[A-Za-z0-9_-]{1,128}$/;
const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;
const IMAGE_TYPES = ['image/jpeg', 'image/png', 'image/webp'];

/** Appended to text jobs that do not ask for JSON: the answer comes back as {"text": …}. */
export const TEXT_IN_JSON_SENTENCE = 'Return your whole answer, exactly as you would otherwise write it, as the string value of the key "text" in one JSON object, and nothing else.';
export const TRANSPARENT_SENTENCE = 'Make the background fully transparent (PNG with alpha) instead of any solid background colour.';

export const BRIDGE_ENGINE_NAMES = Object.freeze({ claude: 'Claude Code', codex: 'Codex', gemini: 'Gemini' });

const BRIDGE_CODE_KINDS = {
  'invalid-request': 'http',
  'too-large': 'too-large',
  'cli-missing': 'cli-missing',
  'not-signed-in': 'not-signed-in',
  timeout: 'timeout',
  'invalid-response': 'invalid-response',
  quota: 'quota',
  cancelled: 'cancelled',
  'cli-failed': 'cli-failed',
  busy: 'busy',
  'job-not-found': 'cli-failed',
};

const BACKEND_KINDS = {
  not_signed_in: 'not-paired',
  desktop_only: 'desktop-only',
  unreachable: 'timeout',
  external_tool: 'network',
  file_too_large: 'too-large',
  cancelled: 'cancelled',
  invalid_argument: 'unexpected',
  decode_failed: 'unexpected',
};

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function parseObject(text) {
  try {
    const value = JSON.parse(text);
    return isObject(value) ? value : null;
  } catch {
    return null;
  }
}

/** The AiError of a bridge answer that is not a success, at `step` ("start", "poll"). */
export function bridgeHttpError(status, bodyText, step) {
  if (status === 401) {
    return new AiError('not-paired', `Nubo AI Bridge refused this Mac's pairing (${step})`, { provider: 'bridge', status });
  }
  const body = parseObject(bodyText ?? '');
  const code = body && (typeof body.code === 'string' ? body.code : typeof body.error === 'string' ? body.error : null);
  const words = [code, body && typeof body.detail === 'string' ? body.detail : null].filter(Boolean).join(': ');
  const detail = (words || `HTTP ${status}`).slice(0, BRIDGE_TEXT_LIMIT);
  let kind = code ? BRIDGE_CODE_KINDS[code] : undefined;
  if (!kind) {
    const empty = String(bodyText ?? '').trim() === '';
    kind = empty && status >= 500 ? 'network' : status >= 500 ? 'server' : 'http';
  }
  return new AiError(kind, detail, { provider: 'bridge', status });
}

/** The AiError of a failed bridge command (the native side's codes). */
export function bridgeNativeError(error) {
  const kind = BACKEND_KINDS[error.code] ?? 'native';
  return new AiError(kind, `${error.code}: ${error.message}`.slice(0, BRIDGE_TEXT_LIMIT), { provider: 'bridge', cause: error });
}

const reachedNot = (error) => error instanceof NativeError && (error.code === 'unreachable' || error.code === 'external_tool');

/** The model label of a finished job: engine name, a middle dot and the model when known. */
export function bridgeModelLabel(answer) {
  const engine = typeof answer.engine === 'string' ? answer.engine : answer.result?.engine;
  const model = typeof answer.model === 'string' ? answer.model : answer.result?.model;
  const name = BRIDGE_ENGINE_NAMES[engine] ?? 'Nubo AI Bridge';
  return typeof model === 'string' && model ? `${name} · ${model}` : name;
}

/** Reads a text answer: a JSON object, whole in JSON mode, else its trimmed `text`. */
export function readTextResult(result, json) {
  const value = typeof result === 'string' ? parseObject(result) : isObject(result) ? result : null;
  if (!value) throw new AiError('invalid-response', 'The studio Mac answered without a JSON object', { provider: 'bridge' });
  if (json) return value;
  const text = typeof value.text === 'string' ? value.text.trim() : '';
  if (!text) throw new AiError('invalid-response', 'The studio Mac answered without text', { provider: 'bridge' });
  return text;
}

/** Reads an image answer: {base64 (standard alphabet), mimeType JPEG, PNG or WebP}. */
export function readImageResult(result) {
  const value = typeof result === 'string' ? parseObject(result) : result;
  const base64 = isObject(value) && typeof value.base64 === 'string' ? value.base64.replace(/\s+/g, '') : '';
  if (!base64 || !BASE64.test(base64) || base64.length % 4 === 1 || !IMAGE_TYPES.includes(value.mimeType)) {
    throw new AiError('invalid-response', 'The studio Mac answered without a usable image', { provider: 'bridge' });
  }
  return { base64, mimeType: value.mimeType };
}

/** The job's prompt: the JSON sentence for plain text jobs, the transparency sentence for transparent images. */
export function bridgePrompt({ kind, prompt, json = false, transparent = false }) {
  if (kind === 'image') return transparent ? `${prompt}\n\n${TRANSPARENT_SENTENCE}` : prompt;
  return json ? prompt : `${prompt}\n\n${TEXT_IN_JSON_SENTENCE}`;
}

function sleep(ms, signal, setTimer, clearTimer) {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(new RequestCancelledError());
      return;
    }
    const onAbort = () => {
      clearTimer(timer);
      reject(new RequestCancelledError());
    };
    const timer = setTimer(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, Math.max(0, ms));
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

/**
 * Runs one job. `job`: {kind "layout"|"image", engine, prompt, images,
 * width, height, json, transparent, signal, onQueue(position|null)}.
 * `deps`: commands {start, poll, cancel}, now, setTimeout, clearTimeout, log.
 * Answers {value, model}: text (or the object in JSON mode) or {base64, mimeType}.
 */
export async function runBridgeJob(job, deps = {}) {
  const commands = deps.commands ?? { start: aiBridgeJobStart, poll: aiBridgeJobPoll, cancel: aiBridgeJobCancel };
  const now = deps.now ?? Date.now;
  const setTimer = deps.setTimeout ?? globalThis.setTimeout;
  const clearTimer = deps.clearTimeout ?? globalThis.clearTimeout;
  const log = deps.log ?? console;
  const { kind, signal } = job;
  const engine = kind === 'image' && job.engine === 'claude' ? 'auto' : (job.engine ?? 'auto');
  if (signal?.aborted) throw new RequestCancelledError();

  const request = { kind, engine, prompt: bridgePrompt(job), images: job.images ?? [] };
  if (kind === 'image') {
    request.width = job.width;
    request.height = job.height;
  }
  let started;
  try {
    started = await commands.start(request);
  } catch (error) {
    if (error instanceof NativeError) throw bridgeNativeError(error);
    throw error;
  }
  if (started.status < 200 || started.status > 299) throw bridgeHttpError(started.status, started.body, 'start');
  const head = parseObject(started.body);
  if (!head || head.ok === false || typeof head.jobId !== 'string' || !JOB_ID.test(head.jobId)) {
    throw new AiError('invalid-response', 'The studio Mac started a job without a usable id', { provider: 'bridge', status: started.status });
  }
  const jobId = head.jobId;
  const cancelJob = () => {
    Promise.resolve()
      .then(() => commands.cancel(jobId))
      .catch((error) => log.warn?.('Could not cancel the job on the studio Mac', jobId, error));
  };
  if (signal?.aborted) {
    cancelJob();
    throw new RequestCancelledError();
  }

  const minutes = JOB_DEADLINE_MINUTES[kind] ?? JOB_DEADLINE_MINUTES.layout;
  const begun = now();
  const deadline = begun + minutes * 60_000;
  let reached = true;
  try {
    for (;;) {
      const gap = now() - begun < FAST_POLL_WINDOW_MS ? FAST_POLL_MS : SLOW_POLL_MS;
      await sleep(Math.min(gap, deadline - now()), signal, setTimer, clearTimer);
      if (now() >= deadline) break;
      let answer;
      try {
        answer = await commands.poll(jobId);
      } catch (error) {
        if (signal?.aborted) throw new RequestCancelledError();
        if (reachedNot(error)) {
          reached = false;
          continue;
        }
        if (error instanceof NativeError) throw bridgeNativeError(error);
        throw error;
      }
      if (signal?.aborted) throw new RequestCancelledError();
      if (answer.status === 401 || answer.status === 404) throw bridgeHttpError(answer.status, answer.body, 'poll');
      const body = answer.status === 200 ? parseObject(answer.body) : null;
      if (!body) {
        reached = false;
        continue;
      }
      reached = true;
      if (body.status === 'done') {
        const value = kind === 'image' ? readImageResult(body.result) : readTextResult(body.result, job.json);
        return { value, model: bridgeModelLabel(body) };
      }
      if (body.status === 'failed') throw bridgeHttpError(answer.status >= 400 ? answer.status : 500, JSON.stringify(body), 'poll');
      if (body.status === 'cancelled') throw new RequestCancelledError();
      const position = body.queued === true && Number.isInteger(body.position) && body.position > 0 ? body.position : null;
      job.onQueue?.(position);
    }
  } catch (error) {
    if (error instanceof RequestCancelledError) cancelJob();
    throw error;
  }
  cancelJob();
  throw reached
    ? new AiError('timeout', `The job did not finish within ${minutes} minutes`, { provider: 'bridge' })
    : new AiError('network', `The studio Mac was not reached for ${minutes} minutes`, { provider: 'bridge' });
}
