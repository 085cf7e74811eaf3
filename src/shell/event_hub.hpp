// The page's event hub, injected at document start into the top frame.
// window.__nuboShell = {listen(name, fn) -> unlisten, unlisten(name, fn), emit(name, payload)}.
// Events that arrive before the first listener of their name are kept (up to
// 256 per name) and handed to that listener.
#pragma once

namespace nubo::shell {

inline constexpr const char* kEventHubScript = R"JS((() => {
  if (window.__nuboShell) return;
  const listeners = new Map();
  const pending = new Map();
  const deliver = (fn, payload) => {
    try {
      fn(payload);
    } catch (error) {
      console.error(error);
    }
  };
  const hub = {
    listen(name, fn) {
      if (typeof fn !== 'function') throw new TypeError('listener must be a function');
      let set = listeners.get(name);
      if (!set) {
        set = new Set();
        listeners.set(name, set);
      }
      set.add(fn);
      const queued = pending.get(name);
      if (queued) {
        pending.delete(name);
        queueMicrotask(() => queued.forEach((payload) => deliver(fn, payload)));
      }
      return () => hub.unlisten(name, fn);
    },
    unlisten(name, fn) {
      const set = listeners.get(name);
      if (set) set.delete(fn);
    },
    emit(name, payload) {
      const set = listeners.get(name);
      if (!set || set.size === 0) {
        const queued = pending.get(name) || [];
        if (queued.length < 256) queued.push(payload);
        pending.set(name, queued);
        return;
      }
      for (const fn of [...set]) deliver(fn, payload);
    },
  };
  Object.defineProperty(window, '__nuboShell', { value: Object.freeze(hub), writable: false, configurable: false });
})();)JS";

// Runs in the page with the arguments `name` and `payload` (JSON text).
inline constexpr const char* kEmitFunctionBody =
    "if (window.__nuboShell) window.__nuboShell.emit(name, JSON.parse(payload));";

// The window belongs to the user: script in the page (in any frame) cannot
// move or resize it. WebKit applies window.moveTo/resizeTo of the main frame
// to the real window while the view is driven by automation, and keeps them
// as the view's window properties otherwise; here they do nothing at all.
// Injected at document start into every frame, before any page script runs,
// as properties that page script cannot put back.
inline constexpr const char* kWindowGeometryGuardScript = R"JS((() => {
  const keep = function () {};
  for (const name of ['moveTo', 'moveBy', 'resizeTo', 'resizeBy']) {
    try {
      Object.defineProperty(window, name, { value: keep, writable: false, enumerable: true, configurable: false });
    } catch {
      // Already fixed in this frame.
    }
  }
})();)JS";

}  // namespace nubo::shell
