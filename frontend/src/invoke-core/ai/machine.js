// The AI command-line tools on this computer (provider "machine"): Codex and
// Claude Code, run by the native core through `ai_cli_detect`, `ai_cli_run`
// and `ai_cli_cancel`.

import { call, fileUrl } from '../bridge.js';
import { NativeError } from '../native-error.js';
import { expectBoolean, isBoolean, isNullOr, isObject, isString } from '../validators.js';
import { AiError, RequestCancelledError } from './errors.js';
import { raceAbort, throwIfCancelled } from './timeout.js';

export const MACHINE_TOOLS = Object.freeze({ codex: 'Codex', claude: 'Claude Code' });
export const DEFAULT_MACHINE_ORDER = Object.freeze(['codex', 'claude']);
export const MACHINE_TEXT_TIMEOUT_MS = 240_000;
export const MACHINE_IMAGE_TIMEOUT_MS = 480_000;
export const INPUT_IMAGE_TYPES = Object.freeze(['image/jpeg', 'image/png', 'image/webp']);
const BASE64_PIECE = 32_768;

const label = (id) => MACHINE_TOOLS[id] ?? id;

function validDetection(answer) {
  return (
    Array.isArray(answer) &&
    answer.every(
      (t) =>
        isObject(t) &&
        (t.id === 'codex' || t.id === 'claude') &&
        isNullOr(isString)(t.path) &&
        isNullOr(isString)(t.version) &&
        isBoolean(t.signedIn) &&
        isString(t.detail),
    )
  );
}

let sharedDetection = null;
let runCounter = 0;

/** Forgets the shared detection (a forced re-check, a run that found a tool missing). */
export function dropMachineDetection() {
  sharedDetection = null;
}

/**
 * Detects the tools; one detection is shared by all requests until it fails
 * or is dropped. `force` starts a new one.
 */
export function detectMachineTools({ force = false, invoke = call } = {}) {
  if (force) sharedDetection = null;
  if (!sharedDetection) {
    const pending = (async () => {
      return aiCliCommands(invoke).detect();
    })();
    sharedDetection = pending;
    pending.catch(() => {
      if (sharedDetection === pending) sharedDetection = null;
    });
  }
  return sharedDetection;
}

/** Unknown entries dropped, missing ones appended in the order codex, claude. */
export function normaliseMachineOrder(order) {
  const known = Array.isArray(order) ? order.filter((id, i) => id in MACHINE_TOOLS && order.indexOf(id) === i) : [];
  for (const id of DEFAULT_MACHINE_ORDER) if (!known.includes(id)) known.push(id);
  return known;
}

/** The tool for a text request: the first installed and signed-in tool in the order. */
export function chooseTextTool(tools, order) {
  const installed = normaliseMachineOrder(order)
    .map((id) => tools.find((t) => t.id === id))
    .filter((t) => t && t.path);
  if (installed.length === 0) {
    throw new AiError('cli-missing', 'Neither Codex nor Claude Code is installed on this computer', {
      provider: 'machine',
    });
  }
  const ready = installed.find((t) => t.signedIn);
  if (ready) return ready;
  throw new AiError(
    'not-signed-in',
    installed.map((t) => `${label(t.id)}: ${t.detail}`).join('; '),
    { provider: 'machine' },
  );
}

/** Images always use Codex. */
export function chooseImageTool(tools) {
  const codex = tools.find((t) => t.id === 'codex');
  if (!codex || !codex.path) {
    throw new AiError('image-needs-codex', 'Codex is not installed', { provider: 'machine' });
  }
  if (!codex.signedIn) {
    throw new AiError('image-needs-codex', `Codex: ${codex.detail}`, { provider: 'machine' });
  }
  return codex;
}

/** "ai-{time in ms, base 36}-{n}", n counting the runs of the page from 1. */
export function nextMachineJobId(now = Date.now()) {
  runCounter += 1;
  return `ai-${now.toString(36)}-${runCounter}`;
}

const CODE_KINDS = {
  not_found: 'cli-missing',
  not_signed_in: 'not-signed-in',
  usage_limit: 'quota',
  unreachable: 'timeout',
  cancelled: 'cancelled',
  desktop_only: 'desktop-only',
  decode_failed: 'invalid-response',
  file_too_large: 'invalid-response',
};

/** Backend code of a failed run → AI error kind. */
export function machineErrorKind(code, task) {
  const kind = CODE_KINDS[code] ?? 'cli-failed';
  if ((kind === 'cli-missing' || kind === 'not-signed-in') && task === 'image') return 'image-needs-codex';
  return kind;
}

function checkRunAnswer(answer) {
  if (
    !isObject(answer) ||
    !isString(answer.text) ||
    !isNullOr(isString)(answer.imagePath) ||
    !(answer.cli === 'codex' || answer.cli === 'claude') ||
    !isNullOr(isString)(answer.model)
  ) {
    throw new TypeError('ai_cli_run returned an unexpected answer');
  }
  return { text: answer.text, imagePath: answer.imagePath, cli: answer.cli, model: answer.model };
}

/** The tool commands over a command channel, each answer checked. */
export function aiCliCommands(invoke = call) {
  return {
    /** `ai_cli_detect`: [{id, path, version, signedIn, detail}]. */
    async detect() {
      const answer = await invoke('ai_cli_detect', {});
      if (!validDetection(answer)) throw new TypeError('ai_cli_detect returned an unexpected answer');
      return answer.map((t) => ({ id: t.id, path: t.path, version: t.version, signedIn: t.signedIn, detail: t.detail }));
    },
    /** `ai_cli_run` {jobId, cli, task, prompt, images, timeoutMs}: {text, imagePath, cli, model}. */
    async run({ jobId, cli, task, prompt, images, timeoutMs }) {
      return checkRunAnswer(await invoke('ai_cli_run', { request: { jobId, cli, task, prompt, images, timeoutMs } }));
    },
    /** `ai_cli_cancel`: whether a run of that id was known. */
    async cancel(jobId) {
      return expectBoolean('ai_cli_cancel', await invoke('ai_cli_cancel', { jobId }));
    },
  };
}

export function imagePrompt(prompt, width, height, transparent) {
  let text = `${prompt}\n\nThe image is about ${Math.round(width)} × ${Math.round(height)} pixels (keep that aspect ratio).`;
  if (transparent) {
    text += ' Make the background fully transparent (PNG with alpha) instead of any solid background colour.';
  }
  return text;
}

const IMAGE_TYPES = { png: 'image/png', jpg: 'image/jpeg', webp: 'image/webp' };

export function bytesToBase64(bytes) {
  let out = '';
  for (let i = 0; i < bytes.length; i += BASE64_PIECE) {
    out += String.fromCharCode.apply(null, bytes.subarray(i, i + BASE64_PIECE));
  }
  return btoa(out);
}

/** Reads a generated image through its file URL; answers {base64, mimeType}. */
export async function readGeneratedImage(path, fetcher = globalThis.fetch) {
  const ext = /\.([A-Za-z0-9]+)$/.exec(path)?.[1]?.toLowerCase();
  const mimeType = IMAGE_TYPES[ext];
  if (!mimeType) {
    throw new AiError('invalid-response', `The generated image has an unknown type: ${path}`, { provider: 'machine' });
  }
  const response = await fetcher(fileUrl(path));
  if (!response.ok) {
    throw new AiError('invalid-response', `The generated image could not be read (HTTP ${response.status})`, {
      provider: 'machine',
    });
  }
  const bytes = new Uint8Array(await response.arrayBuffer());
  return { base64: bytesToBase64(bytes), mimeType };
}

/**
 * Runs one request on the local tools. `request`: {task "text"|"image",
 * prompt, images [{mimeType, base64}], order, width, height, transparent,
 * timeoutMs, signal}. Text answers {text, modelLabel}; images answer
 * {base64, mimeType, modelLabel}.
 */
export async function runMachineRequest(request, deps = {}) {
  const invoke = deps.invoke ?? call;
  const log = deps.log ?? console;
  const { task, signal } = request;
  const images = request.images ?? [];
  for (const image of images) {
    if (!INPUT_IMAGE_TYPES.includes(image.mimeType)) {
      throw new AiError('unexpected', `Images must be JPEG, PNG or WebP, got ${image.mimeType}`, {
        provider: 'machine',
      });
    }
  }
  throwIfCancelled(signal);
  const tools = await raceAbort(detectMachineTools({ invoke }), signal).catch((error) => {
    if (error?.name === 'AbortError') throw new RequestCancelledError();
    throw error;
  });
  const tool = task === 'image' ? chooseImageTool(tools) : chooseTextTool(tools, request.order);
  throwIfCancelled(signal);

  const jobId = nextMachineJobId(deps.now?.());
  const timeoutMs = Math.round(
    request.timeoutMs ?? (task === 'image' ? MACHINE_IMAGE_TIMEOUT_MS : MACHINE_TEXT_TIMEOUT_MS),
  );
  const prompt = task === 'image'
    ? imagePrompt(request.prompt, request.width, request.height, request.transparent)
    : request.prompt;
  const cancel = () => {
    Promise.resolve()
      .then(() => aiCliCommands(invoke).cancel(jobId))
      .catch((error) => log.error?.('Could not stop the AI job', jobId, error));
  };
  signal?.addEventListener('abort', cancel, { once: true });
  let answer;
  try {
    answer = await raceAbort(
      Promise.resolve().then(() => aiCliCommands(invoke).run({ jobId, cli: tool.id, task, prompt, images, timeoutMs })),
      signal,
    );
  } catch (error) {
    if (error?.name === 'AbortError' || signal?.aborted) throw new RequestCancelledError();
    if (error instanceof NativeError) {
      const kind = machineErrorKind(error.code, task);
      if (error.code === 'not_found' || error.code === 'not_signed_in') dropMachineDetection();
      throw new AiError(kind, error.message, { provider: 'machine', cause: error });
    }
    throw error;
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
  const modelLabel = answer.model ? `${label(answer.cli)} · ${answer.model}` : label(answer.cli);
  if (task === 'image') {
    if (!answer.imagePath) {
      throw new AiError('invalid-response', 'Codex returned no image', { provider: 'machine' });
    }
    throwIfCancelled(signal);
    const image = await readGeneratedImage(answer.imagePath, deps.fetch ?? globalThis.fetch);
    return { ...image, modelLabel };
  }
  const text = answer.text.trim();
  if (text === '') {
    throw new AiError('invalid-response', `${label(answer.cli)} returned no text`, { provider: 'machine' });
  }
  return { text, modelLabel };
}

