// The handler stack: per command id, the handlers in registration order. Only
// the most recently registered one runs, so a screen that mounts later takes a
// command over from an earlier one and gives it back when it unmounts.

import { lookupCommand } from './registry.js';

const stacks = new Map();
const watchers = new Set();

function changed(id) {
  for (const watcher of [...watchers]) watcher(id);
}

/** Pushes a handler; answers the function that removes it again. */
export function registerCommandHandler(id, handler) {
  lookupCommand(id);
  if (typeof handler !== 'function') throw new Error(`The handler of ${id} is not a function`);
  if (!stacks.has(id)) stacks.set(id, []);
  stacks.get(id).push(handler);
  changed(id);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    const stack = stacks.get(id);
    if (!stack) return;
    const at = stack.lastIndexOf(handler);
    if (at >= 0) stack.splice(at, 1);
    if (stack.length === 0) stacks.delete(id);
    changed(id);
  };
}

export function hasCommandHandler(id) {
  return (stacks.get(id)?.length ?? 0) > 0;
}

/**
 * Runs the top handler of an id with an optional argument; answers whether a
 * handler ran. The handler's exception (or a returned promise's rejection) is
 * passed to `onError`, or thrown when none is given.
 */
export function runCommand(id, argument, onError) {
  const stack = stacks.get(id);
  if (!stack || stack.length === 0) return false;
  const handler = stack[stack.length - 1];
  try {
    const result = argument === undefined ? handler() : handler(argument);
    if (result && typeof result.then === 'function' && onError) result.then(undefined, onError);
  } catch (error) {
    if (!onError) throw error;
    onError(error);
  }
  return true;
}

/** Calls `listener(id)` whenever a handler is registered or removed (menus enable and disable). */
export function subscribeCommandHandlers(listener) {
  watchers.add(listener);
  return () => watchers.delete(listener);
}

/** Drops every handler (tests). */
export function resetCommandHandlers() {
  stacks.clear();
}
