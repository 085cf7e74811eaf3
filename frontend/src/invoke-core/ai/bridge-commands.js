// Wrappers of the AI bridge commands (pairing, status and jobs on a paired
// bridge). The jobs themselves are run by the assistant.

import { call } from '../bridge.js';
import { contractViolation } from '../native-error.js';
import { isBoolean, isInteger, isNumber, isObject, isString } from '../validators.js';

function httpAnswer(command, answer) {
  if (!isObject(answer)) throw contractViolation(command, 'response is not an object');
  if (!isInteger(answer.status)) throw contractViolation(command, 'status is not an integer');
  if (!isString(answer.body)) throw contractViolation(command, 'body is not a string');
  return { status: answer.status, body: answer.body };
}

export async function aiBridgePair(baseUrl, code) {
  const command = 'ai_bridge_pair';
  const answer = await call(command, { request: { baseUrl, code } });
  if (!isObject(answer)) throw contractViolation(command, 'response is not an object');
  if (!isBoolean(answer.paired)) throw contractViolation(command, 'paired is not a boolean');
  if (!isNumber(answer.status)) throw contractViolation(command, 'status is not a number');
  if (!isString(answer.baseUrl)) throw contractViolation(command, 'baseUrl is not a string');
  return { paired: answer.paired, status: answer.status, baseUrl: answer.baseUrl };
}

export async function aiBridgePairing() {
  const command = 'ai_bridge_pairing';
  const answer = await call(command, {});
  if (answer === null) return null;
  if (!isObject(answer)) throw contractViolation(command, 'response is not an object or null');
  if (!isString(answer.baseUrl)) throw contractViolation(command, 'baseUrl is not a string');
  return { baseUrl: answer.baseUrl };
}

export async function aiBridgeUnpair() {
  const command = 'ai_bridge_unpair';
  const answer = await call(command, {});
  if (!isBoolean(answer)) throw contractViolation(command, 'response is not a boolean');
  return answer;
}

export async function aiBridgeStatus() {
  return httpAnswer('ai_bridge_status', await call('ai_bridge_status', {}));
}

/** Starts a job: {kind "layout"|"image", engine, prompt, images, width?, height?}. */
export async function aiBridgeJobStart(job) {
  const request = {
    kind: job.kind,
    engine: job.engine,
    prompt: job.prompt,
    images: (job.images ?? []).map((i) => ({ mimeType: i.mimeType, base64: i.base64 })),
  };
  if (job.kind === 'image') {
    request.width = Math.round(job.width);
    request.height = Math.round(job.height);
  }
  return httpAnswer('ai_bridge_job_start', await call('ai_bridge_job_start', { request }));
}

export async function aiBridgeJobPoll(jobId) {
  return httpAnswer('ai_bridge_job_poll', await call('ai_bridge_job_poll', { jobId }));
}

export async function aiBridgeJobCancel(jobId) {
  return httpAnswer('ai_bridge_job_cancel', await call('ai_bridge_job_cancel', { jobId }));
}
