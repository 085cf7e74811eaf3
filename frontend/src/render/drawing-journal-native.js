// The drawing journal's commands, each answer checked before the journal
// uses it: what the core holds (drawings that were painting when the window
// or the program stopped, and how it last stopped), the page's marks
// (drawings it starts to paint, drawings it painted, the album it has open),
// and drawings the user draws again.

import { call, isDesktopApp } from '../invoke-core/bridge.js';
import { NativeError, contractViolation, jsonText } from '../invoke-core/native-error.js';
import { isDrawingKey } from './drawing-key.js';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isText = (v) => typeof v === 'string';
const isAlbum = (v) => v === null || (isObject(v) && isText(v.path) && isText(v.name));

function requireDesktop(command) {
  if (!isDesktopApp()) throw new NativeError(command, 'desktop_only', `${command} is only available in the desktop app`);
}

/**
 * `drawing_journal_read`: {stopped: [{key, alt, name, alone}], ended: null |
 * {reason, album: {path, name} | null, drawings: [name]}}. The core tells an
 * end once.
 */
export async function readDrawingJournal(invoke = call) {
  const command = 'drawing_journal_read';
  requireDesktop(command);
  const answer = await invoke(command, {});
  const drawingOk = (d) => isObject(d) && isDrawingKey(d.key) && isDrawingKey(d.alt) && isText(d.name) && typeof d.alone === 'boolean';
  const endOk = (e) => e === null || (isObject(e) && isText(e.reason) && isAlbum(e.album) && Array.isArray(e.drawings) && e.drawings.every(isText));
  if (!isObject(answer) || !Array.isArray(answer.stopped) || !answer.stopped.every(drawingOk) || !endOk(answer.ended)) {
    throw contractViolation(command, `response is not { stopped, ended }: ${jsonText(answer).slice(0, 200)}`);
  }
  return {
    stopped: answer.stopped.map(({ key, alt, name, alone }) => ({ key, alt, name, alone })),
    ended: answer.ended && { reason: answer.ended.reason, album: answer.ended.album, drawings: answer.ended.drawings },
  };
}

/**
 * `drawing_journal_mark`: `painting` [{key, alt, name}] starts, `painted`
 * [key] ends, `album` ({path, name} or null; undefined leaves it) the album
 * the page has open. Answers once the core has it on disk.
 */
export async function markDrawings({ album, painting = [], painted = [] }, invoke = call) {
  const command = 'drawing_journal_mark';
  requireDesktop(command);
  const invalid = (message) => new NativeError(command, 'invalid_argument', message);
  if (!painting.every((d) => isObject(d) && isDrawingKey(d.key) && isDrawingKey(d.alt) && isText(d.name))) throw invalid('A drawing to mark is malformed');
  if (!painted.every(isDrawingKey)) throw invalid('A painted drawing key is malformed');
  if (album !== undefined && !isAlbum(album)) throw invalid('The album is not {path, name}');
  const request = {};
  if (album !== undefined) request.album = album && { path: album.path, name: album.name };
  if (painting.length > 0) request.painting = painting.map(({ key, alt, name }) => ({ key, alt, name }));
  if (painted.length > 0) request.painted = painted;
  const answer = await invoke(command, { request });
  if (answer !== null && answer !== undefined) throw contractViolation(command, `expected null, got ${jsonText(answer)}`);
  return null;
}

/** `drawing_journal_release`: the drawings of these keys (or sanitised keys) are no longer held. */
export async function releaseDrawings(keys, invoke = call) {
  const command = 'drawing_journal_release';
  requireDesktop(command);
  if (!Array.isArray(keys) || !keys.every(isDrawingKey)) throw new NativeError(command, 'invalid_argument', 'A drawing key is malformed');
  if (keys.length === 0) return null;
  const answer = await invoke(command, { keys });
  if (answer !== null && answer !== undefined) throw contractViolation(command, `expected null, got ${jsonText(answer)}`);
  return null;
}
