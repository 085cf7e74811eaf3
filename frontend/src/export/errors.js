// User texts of export errors, with the layer they point to when there is one.
// Errors are told apart by their `name` (the class name), so the rasterizer's
// and the PSD writer's classes need not be imported here.

import { refusedSizeMb, sizeLimitMb } from '../i18n/sizes.js';
import { exportTexts } from './texts.js';
import { describeFailure, failureDetails } from '../ui/failure.js';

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

// The core names an editor that started and gave up at the head of its message.
const EDITOR_CLOSED = /^(.+?) started but closed at once \(/u;

/** The sentence of a failed opening in the PSD editor: none installed, one that closed at once (named), or the general one. */
function editorSentence(error, texts) {
  if (error.code === 'not_found') return texts.notFoundPhotoshop;
  const closed = error.code === 'external_tool' ? EDITOR_CLOSED.exec(String(error.message ?? '')) : null;
  return closed ? texts.editorClosed({ name: closed[1] }) : texts[error.code];
}

/**
 * {message, details, jump: {spreadId, nodeId} or null} of an export error, in
 * the locale: `message` is the sentence a person reads, `details` the
 * technical text for the Details disclosure (null when the sentence says it
 * all). `document` finds the layer an effect error names.
 */
export function exportErrorMessage(error, locale, document) {
  const t = exportTexts(locale).errors;
  const list = Array.isArray(error) ? error : error?.name === 'ExportErrors' && Array.isArray(error.errors) ? error.errors : null;
  if (list) {
    const parts = list.map((e) => exportErrorMessage(e, locale, document));
    const details = parts.map((p) => p.details).filter(Boolean);
    return { message: parts.map((p) => p.message).join(' · '), details: details.length ? details.join('\n') : null, jump: parts.find((p) => p.jump)?.jump ?? null };
  }
  if (!error || typeof error !== 'object') return { message: typeof error === 'string' && error ? error : t.unknown, details: null, jump: null };

  switch (error.name) {
    case 'PsdTooLargeError': {
      const bytes = Number(error.bytes ?? error.estimatedBytes ?? 0);
      const limitBytes = Number(error.limitBytes ?? 2 ** 32);
      return { message: t.psdTooLarge({ mb: refusedSizeMb(bytes), limit: sizeLimitMb(limitBytes) }), details: null, jump: null };
    }
    case 'PsdSurfaceError':
      return { message: t.psdSurface, details: null, jump: null };
    case 'RenderError': {
      if (error.code === 'effectTooLarge' && error.nodeId) {
        const hit = findLayer(document, error.nodeId);
        const spreadId = error.spreadId ?? hit?.spread.id ?? null;
        return { message: t.effectTooLarge({ name: hit?.node.name || error.nodeId }), details: null, jump: spreadId ? { spreadId, nodeId: error.nodeId } : null };
      }
      return { message: t.renderFailed, details: `${error.code ?? 'render'}: ${error.message ?? ''}`, jump: null };
    }
    case 'FontReadyError': {
      const faces = Array.isArray(error.faces) ? error.faces.map(faceText).join(', ') : '';
      return { message: t.fontReady({ faces }), details: null, jump: null };
    }
    case 'FontSentinelError':
      return { message: t.fontSentinel({ family: error.family ?? '' }), details: null, jump: null };
    case 'NativeError': {
      const own = error.command === 'open_in_photoshop' ? editorSentence(error, t.native) : t.native[error.code];
      const described = describeFailure(error, { locale, sentences: () => own });
      return { message: described.message, details: described.details, jump: null };
    }
    default:
      // The run's own texts are already in the window's language; anything
      // else thrown on the way (the browser, the renderer) is technical.
      if (error.shown === true && error.message) return { message: error.message, details: null, jump: null };
      return { message: t.unknown, details: failureDetails(error), jump: null };
  }
}
