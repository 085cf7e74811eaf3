// The four AI providers as the tools see them: generateText, generateImage
// and, for Nubo AI, runProxy. Every failure comes out as an AiError naming
// the provider.
import { AiError, foldAiError } from '../invoke-core/ai/errors.js';
import { geminiGenerateImage, geminiGenerateText } from '../invoke-core/ai/gemini.js';
import { imagePrompt, INPUT_IMAGE_TYPES, runMachineRequest } from '../invoke-core/ai/machine.js';
import { runBridgeJob } from './bridge-jobs.js';
import { createHostedRunner } from './hosted.js';

const queueReporters = new WeakMap();

/** Lets a run hear the queue position of the bridge job started with `signal`. */
export function reportQueueTo(signal, report) {
  if (signal) queueReporters.set(signal, report);
}

function checkImages(images, provider) {
  for (const image of images ?? []) {
    if (!INPUT_IMAGE_TYPES.includes(image?.mimeType)) {
      throw new AiError('unexpected', `Images must be JPEG, PNG or WebP, got ${image?.mimeType}`, { provider });
    }
  }
}

async function guarded(provider, work) {
  try {
    return await work();
  } catch (error) {
    const folded = foldAiError(error, provider);
    if (folded.provider === null) folded.provider = provider;
    throw folded;
  }
}

/**
 * The provider `prefs.provider` over its transport. `deps` (tests): hosted
 * (a hosted runner), machine (run request), gemini {text, image}, bridge
 * (run job).
 */
export function createAiProvider(prefs, deps = {}) {
  const id = prefs.provider;
  if (id === 'nubo') {
    const hosted = deps.hosted ?? createHostedRunner(deps.hostedDeps);
    return {
      id,
      label: 'Nubo AI',
      generateText: () => guarded(id, async () => {
        throw new AiError('refused', 'Nubo AI Proxy supports structured album actions only', { provider: id });
      }),
      generateImage: () => guarded(id, async () => {
        throw new AiError('refused', 'Nubo AI Proxy generates vector SVG ornaments only', { provider: id });
      }),
      runProxy: (action, input, signal) => guarded(id, () => hosted.run(action, input, { signal })),
    };
  }
  if (id === 'machine') {
    const run = deps.machine ?? ((request) => runMachineRequest(request));
    return {
      id,
      generateText: (prompt, { images = [], json = false, signal } = {}) => guarded(id, async () => {
        checkImages(images, id);
        const answer = await run({ task: 'text', prompt, images, json, order: prefs.machineOrder, signal });
        return { value: answer.text, provider: id, model: answer.modelLabel };
      }),
      generateImage: (prompt, { width, height, transparent = false, images = [], signal } = {}) => guarded(id, async () => {
        checkImages(images, id);
        const answer = await run({ task: 'image', prompt, images, width, height, transparent, order: prefs.machineOrder, signal });
        return { value: { base64: answer.base64, mimeType: answer.mimeType }, provider: id, model: answer.modelLabel };
      }),
    };
  }
  if (id === 'gemini') {
    const text = deps.gemini?.text ?? geminiGenerateText;
    const image = deps.gemini?.image ?? geminiGenerateImage;
    return {
      id,
      generateText: (prompt, { images = [], json = false, signal } = {}) => guarded(id, async () => {
        checkImages(images, id);
        const value = await text(prefs.geminiTextModel, prompt, { images, json, signal });
        return { value, provider: id, model: prefs.geminiTextModel };
      }),
      generateImage: (prompt, { width, height, transparent = false, images = [], signal } = {}) => guarded(id, async () => {
        checkImages(images, id);
        const value = await image(prefs.geminiImageModel, imagePrompt(prompt, width, height, transparent), { images, signal });
        return { value, provider: id, model: prefs.geminiImageModel };
      }),
    };
  }
  if (id === 'bridge') {
    const run = deps.bridge ?? ((job) => runBridgeJob(job));
    const onQueue = (signal) => (position) => queueReporters.get(signal)?.(position);
    return {
      id,
      generateText: (prompt, { images = [], json = false, signal } = {}) => guarded(id, async () => {
        checkImages(images, id);
        const answer = await run({ kind: 'layout', engine: prefs.bridgeEngine, prompt, images, json, signal, onQueue: onQueue(signal) });
        return { value: answer.value, provider: id, model: answer.model };
      }),
      generateImage: (prompt, { width, height, transparent = false, images = [], signal } = {}) => guarded(id, async () => {
        checkImages(images, id);
        const answer = await run({ kind: 'image', engine: prefs.bridgeEngine, prompt, images, width, height, transparent, signal, onQueue: onQueue(signal) });
        return { value: answer.value, provider: id, model: answer.model };
      }),
    };
  }
  throw new Error(`Unknown AI provider ${id}`);
}
