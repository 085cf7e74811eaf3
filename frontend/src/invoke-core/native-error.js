// The one error type of a failed backend command, and the rules that turn any
// rejection of the command channel into it.

export class NativeError extends Error {
  constructor(command, code, message) {
    super(message);
    this.name = 'NativeError';
    this.command = command;
    this.code = code;
  }
}

/** A value as JSON text for a message; values JSON cannot write as their text form. */
export function jsonText(value) {
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  if (typeof value === 'bigint') return String(value);
  try {
    const text = JSON.stringify(value);
    return text === undefined ? String(value) : text;
  } catch {
    return String(value);
  }
}

/** Writes a value for a message: a text as itself, anything else as JSON. */
export function describeValue(value) {
  return typeof value === 'string' ? value : jsonText(value);
}

/**
 * Converts whatever the command channel rejected with into a NativeError:
 * a NativeError passes unchanged; an object with a text `code` keeps its code
 * and message (the code when the message is not a text); anything else is a
 * contract violation.
 */
export function toNativeError(command, value) {
  if (value instanceof NativeError) return value;
  if (value !== null && typeof value === 'object' && typeof value.code === 'string') {
    const message = typeof value.message === 'string' ? value.message : value.code;
    return new NativeError(command, value.code, message);
  }
  return new NativeError(
    command,
    'contract_violation',
    `Unexpected error shape from ${command}: ${describeValue(value)}`,
  );
}

/** "{command}: {what is wrong}" */
export function contractViolation(command, what) {
  return new NativeError(command, 'contract_violation', `${command}: ${what}`);
}

/** "Unexpected result from {command}: {answer as JSON}" */
export function unexpectedResult(command, answer) {
  return new NativeError(
    command,
    'contract_violation',
    `Unexpected result from ${command}: ${jsonText(answer)}`,
  );
}

export function desktopOnly(command, message = `${command} is only available in the desktop app`) {
  return new NativeError(command, 'desktop_only', message);
}
