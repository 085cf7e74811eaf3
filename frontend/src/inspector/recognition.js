// The Inspector's two vision features: finding the subject of photos (a
// cut-out PNG written by `extract_subject_cutout`) and reading the text of a
// lettering image (`recognize_text_in_image`). A failure changes nothing.

import { failureDetails } from '../ui/failure.js';
import { createStore } from 'zustand/vanilla';
import { call, fileUrl } from '../invoke-core/bridge.js';
import { contractViolation } from '../invoke-core/native-error.js';
import { isObject, isString } from '../invoke-core/validators.js';
import { isImageElement } from '../document/commands/layers.js';

export const isLetteringImage = isImageElement;
export const MAX_RECOGNITION_SIDE = 4096;

/** The services the Inspector calls; tests give fakes. */
export const defaultVisionServices = {
  invoke: (command, args) => call(command, args),
  displayUrl: (path) => fileUrl(path),
};

/** The two vision commands over a command channel (`services.invoke`), each answer checked. */
export function visionCommands(invoke = call) {
  return {
    /** `extract_subject_cutout`: {cutoutPath, …} of the cut-out PNG written for a photo. */
    async extractSubjectCutout(imagePath) {
      const command = 'extract_subject_cutout';
      const answer = await invoke(command, { imagePath });
      if (!isObject(answer) || !isString(answer.cutoutPath)) throw contractViolation(command, 'response has no cutoutPath');
      return answer;
    },
    /** `recognize_text_in_image`: {text, lines, dominantColor, …} of a PNG given as base64. */
    async recognizeText(pngBase64) {
      const command = 'recognize_text_in_image';
      const answer = await invoke(command, { request: { pngBase64 } });
      if (!isObject(answer) || !isString(answer.text) || !Array.isArray(answer.lines)) throw contractViolation(command, 'response is not { text, lines }');
      if (!(answer.dominantColor === null || answer.dominantColor === undefined || isString(answer.dominantColor))) {
        throw contractViolation(command, 'dominantColor is not a string or null');
      }
      return answer;
    },
  };
}

/** A command that sets fields of one photo (asset) in one step. */
export function assetFieldsCommand(document, assetId, fields) {
  const old = document.assets?.find((a) => a.id === assetId);
  if (!old) throw Object.assign(new Error(`Photo ${assetId} does not exist`), { code: 'assetNotFound' });
  return {
    label: 'historyEditPhotos',
    apply: (d) => ({ ...d, assets: d.assets.map((a) => (a.id === assetId ? { ...a, ...fields } : a)) }),
    revert: (d) => ({ ...d, assets: d.assets.map((a) => (a.id === assetId ? old : a)) }),
  };
}

/**
 * The subject search: which photos are in progress (a store for the screens)
 * and `find(targets)` over the photo layers' assets.
 */
export function createSubjectSearch({ documentStore, services = defaultVisionServices, notify, texts }) {
  const busy = createStore(() => ({ assets: [] }));
  const setBusy = (fn) => busy.setState({ assets: fn(busy.getState().assets) });

  async function find(targets) {
    const t = texts();
    const doc = documentStore.getState().document;
    const assets = [...new Set(targets.map((n) => n.assetId).filter(Boolean))].map((id) => doc.assets.find((a) => a.id === id)).filter(Boolean);
    const force = assets.length > 0 && assets.every((a) => a.subjectCutoutUrl);
    const running = busy.getState().assets;
    const candidates = assets.filter((a) => (force || !a.subjectCutoutUrl) && !running.includes(a.id));
    if (candidates.length === 0) return 0;
    setBusy((list) => [...list, ...candidates.map((a) => a.id)]);
    let found = 0;
    try {
      for (const asset of candidates) {
        try {
          const source = asset.proxyPath || asset.originalPath;
          if (!source) throw Object.assign(new Error(t.noProxy(asset.name ?? asset.id)), { shown: true });
          const answer = await visionCommands(services.invoke).extractSubjectCutout(source);
          if (answer.cutoutPath === '') {
            throw Object.assign(new Error(t.noCutoutFile), { shown: true });
          }
          const url = services.displayUrl(answer.cutoutPath);
          await documentStore.getState().executeBackground((d) => assetFieldsCommand(d, asset.id, { subjectCutoutUrl: url }));
          found += 1;
        } catch (error) {
          if (error?.name === 'AbortError' || error?.code === 'cancelled') continue;
          notify.error(t.subjectFailed, error);
        }
      }
    } finally {
      const ids = new Set(candidates.map((a) => a.id));
      setBusy((list) => list.filter((id) => !ids.has(id)));
    }
    if (found > 0) notify.success(t.subjectFoundIn(found));
    return found;
  }

  return { busy, find, isBusy: (ids) => ids.some((id) => busy.getState().assets.includes(id)) };
}

/** Loads an image address into an element. */
export function loadImage(src) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => reject(Object.assign(new Error('The image could not be loaded'), { code: 'image_unloadable' }));
    img.src = src;
  });
}

/** Draws the image with high smoothing, its longer side at most 4096 px, as base64 PNG; answers {base64, width, height}. */
export function imageToPngBase64(img, limit = MAX_RECOGNITION_SIDE) {
  const w = img.naturalWidth || img.width;
  const h = img.naturalHeight || img.height;
  if (!(w > 0 && h > 0)) throw Object.assign(new Error('The image has no size'), { code: 'image_unloadable' });
  const k = Math.min(1, limit / Math.max(w, h));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(w * k));
  canvas.height = Math.max(1, Math.round(h * k));
  const g = canvas.getContext('2d');
  g.imageSmoothingEnabled = true;
  g.imageSmoothingQuality = 'high';
  g.drawImage(img, 0, 0, canvas.width, canvas.height);
  const data = canvas.toDataURL('image/png');
  return { base64: data.slice(data.indexOf(',') + 1), width: canvas.width, height: canvas.height };
}

/** The message of a recognition failure. */
export function recognitionError(error, t) {
  const code = error?.code;
  if (code === 'desktop_only') return t.ocrDesktop;
  if (code === 'helper_unavailable') return t.ocrHelper;
  if (code === 'image_unloadable') return t.ocrNoImage;
  if (code === 'layer_changed' || code === 'nodeNotFound') return t.ocrChanged;
  return t.ocrFailed;
}

const TOLD_CODES = new Set(['desktop_only', 'helper_unavailable', 'image_unloadable', 'layer_changed', 'nodeNotFound']);

/** The technical text of a recognition failure for Details: null where the sentence says it all. */
export function recognitionDetails(error) {
  return TOLD_CODES.has(error?.code) ? null : failureDetails(error);
}
