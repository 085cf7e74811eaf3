// Shape checks for command answers. Each wrapper checks its answer field by
// field and returns a fresh record of the checked fields; a mismatch is a
// NativeError "contract_violation".

import { NativeError, contractViolation, unexpectedResult } from './native-error.js';

export const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
export const isString = (v) => typeof v === 'string';
export const isBoolean = (v) => typeof v === 'boolean';
export const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);
export const isInteger = (v) => Number.isInteger(v);
export const isStringArray = (v) => Array.isArray(v) && v.every(isString);
export const isAbsolutePath = (v) => isString(v) && v.startsWith('/');
export const isSha256Hex = (v) => isString(v) && /^[0-9a-f]{64}$/.test(v);
export const isNullOr = (check) => (v) => v === null || check(v);
export const isOneOf = (...values) => (v) => values.includes(v);

/**
 * Checks an answer against a field table {name: check} and returns a fresh
 * record holding only those fields; any mismatch fails with
 * "Unexpected result from {command}: {answer}".
 */
export function expectRecord(command, answer, fields) {
  if (!isObject(answer)) throw unexpectedResult(command, answer);
  const out = {};
  for (const [name, check] of Object.entries(fields)) {
    if (!check(answer[name])) throw unexpectedResult(command, answer);
    out[name] = answer[name];
  }
  return out;
}

/** Like expectRecord, but each field's failure names what is wrong: "{command}: {field} is not …". */
export function expectFields(command, answer, fields) {
  if (!isObject(answer)) throw contractViolation(command, 'response is not an object');
  const out = {};
  for (const [name, [check, what]] of Object.entries(fields)) {
    if (!check(answer[name])) throw contractViolation(command, `${name} is not ${what}`);
    out[name] = answer[name];
  }
  return out;
}

export function expectBoolean(command, answer) {
  if (!isBoolean(answer)) throw contractViolation(command, 'response is not a boolean');
  return answer;
}

export function expectNull(command, answer) {
  if (answer !== null && answer !== undefined) throw contractViolation(command, 'response is not null');
  return null;
}

export function expectStringArray(command, answer, message = `${command} response is not a string array`) {
  if (!isStringArray(answer)) throw new NativeError(command, 'contract_violation', message);
  return [...answer];
}

function bytesOf(value) {
  if (value instanceof ArrayBuffer) return new Uint8Array(value.slice(0));
  if (value instanceof Uint8Array) return value;
  if (Array.isArray(value) && value.every((n) => Number.isInteger(n) && n >= 0 && n <= 255)) {
    return Uint8Array.from(value);
  }
  return null;
}

/**
 * Binary answers (`project_read_embedded`, `read_design_file`) may come as an
 * ArrayBuffer, a byte array or an array of numbers; answers a Uint8Array.
 */
export function expectBinary(command, answer) {
  const bytes = bytesOf(answer);
  if (!bytes) {
    throw new NativeError(command, 'contract_violation', `Unexpected result from ${command}: not binary data`);
  }
  return bytes;
}

/** Font files: the same forms, each number from 0 to 255. */
export function expectFontBytes(command, answer) {
  const bytes = bytesOf(answer);
  if (!bytes) throw contractViolation(command, 'response is not font bytes');
  return bytes;
}
