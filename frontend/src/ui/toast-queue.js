// The toast queue: at most four notices; when a fifth arrives the oldest
// notice that is not an error goes (errors are never dropped for room).
import { createStore } from 'zustand/vanilla';

export const MAX_TOASTS = 4;
export const TOAST_DURATION = { success: 4000, warning: 6000, error: null };

let counter = 0;

/** The queue after adding `toast` (pure). */
export function pushToast(queue, toast) {
  const next = [...queue, toast];
  while (next.length > MAX_TOASTS) {
    const index = next.findIndex((t) => t.variant !== 'error');
    if (index < 0) break;
    next.splice(index, 1);
  }
  return next;
}

export function createToastStore() {
  return createStore((set, get) => ({
    toasts: [],
    show({ variant = 'success', title, message = null, action = null, details = null, locale = null }) {
      counter += 1;
      const toast = { id: `toast-${counter}`, variant, title: String(title ?? ''), message: message ?? null, action };
      // The technical text of a failure, shown under "Details" in the toast's language.
      if (details) Object.assign(toast, { details: String(details), locale });
      set({ toasts: pushToast(get().toasts, toast) });
      return toast.id;
    },
    dismiss: (id) => set({ toasts: get().toasts.filter((t) => t.id !== id) }),
    clear: () => set({ toasts: [] }),
  }));
}

export const toastStore = createToastStore();

/**
 * Where the toast column lies on the screen while it stands in an area of
 * the window ({left, top, right, bottom} in CSS pixels), else null: the
 * controls that float over that area (the canvas's toolbars) keep out of it.
 */
export const toastFootprint = createStore(() => ({ rect: null }));
