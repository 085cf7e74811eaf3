// User texts of export errors, with the layer they point to when there is one.
// Errors are told apart by their `name` (the class name), so the rasterizer's
// and the PSD writer's classes need not be imported here.

import { exportTexts } from './texts.js';

/** Several errors of one step, reported together. */
export class ExportErrors extends Error {
  constructor(errors) {
    super(errors.map((e) => e?.message ?? String(e)).join(' · '));
    this.name = 'ExportErrors';
    this.code = 'several';
    this.errors = errors;
  }
}

function findLayer(document, nodeId) {
  for (const spread of Array.isArray(document?.spreads) ? document.spreads : []) {
    for (const node of Array.isArray(spread.nodes) ? spread.nodes : []) {
      if (node.id === nodeId) return { spread, node };
    }
  }
  return null;
}

function faceText(face) {
  if (typeof face === 'string') return face;
  return `"${face?.family ?? ''}" ${face?.weight ?? 400}${face?.italic || face?.style === 'italic' ? ' italic' : ''}`;
}

/**
 * {message, jump: {spreadId, nodeId} or null} of an export error, in the
 * locale. `document` finds the layer an effect error names.
 */
export function exportErrorMessage(error, locale, document) {
  const t = exportTexts(locale).errors;
  const list = Array.isArray(error) ? error : error?.name === 'ExportErrors' && Array.isArray(error.errors) ? error.errors : null;
  if (list) {
    const parts = list.map((e) => exportErrorMessage(e, locale, document));
    return { message: parts.map((p) => p.message).join(' · '), jump: parts.find((p) => p.jump)?.jump ?? null };
  }
  if (!error || typeof error !== 'object') return { message: typeof error === 'string' && error ? error : t.unknown, jump: null };

  switch (error.name) {
    case 'PsdTooLargeError': {
      const bytes = Number(error.bytes ?? error.estimatedBytes ?? 0);
      const limitBytes = Number(error.limitBytes ?? 2 ** 32);
      return { message: t.psdTooLarge({ mb: Math.ceil(bytes / 2 ** 20), limit: Math.round(limitBytes / 2 ** 20) }), jump: null };
    }
    case 'PsdSurfaceError':
      return { message: t.psdSurface, jump: null };
    case 'RenderError': {
      if (error.code === 'effectTooLarge' && error.nodeId) {
        const hit = findLayer(document, error.nodeId);
        const spreadId = error.spreadId ?? hit?.spread.id ?? null;
        return { message: t.effectTooLarge({ name: hit?.node.name || error.nodeId }), jump: spreadId ? { spreadId, nodeId: error.nodeId } : null };
      }
      return { message: `${t.renderFailed} (${error.code ?? 'render'}: ${error.message ?? ''})`, jump: null };
    }
    case 'FontReadyError': {
      const faces = Array.isArray(error.faces) ? error.faces.map(faceText).join(', ') : '';
      return { message: t.fontReady({ faces }), jump: null };
    }
    case 'FontSentinelError':
      return { message: t.fontSentinel({ family: error.family ?? '' }), jump: null };
    case 'NativeError': {
      let text = t.native[error.code] ?? t.native.other;
      if (error.code === 'not_found' && error.command === 'open_in_photoshop') text = t.native.notFoundPhotoshop;
      return { message: `${text} (${error.code}: ${error.message})`, jump: null };
    }
    default:
      return { message: error.message || t.unknown, jump: null };
  }
}
