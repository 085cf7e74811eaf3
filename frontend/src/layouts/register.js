// Plugs photo layouts and auto design into the canvas: the editor actions and
// the drop of a layout card onto the page.
import { registerDropHandler, registerEditorAction } from '../canvas/actions.js';
import { registerLayoutEditorActions as registerWith } from './actions.js';

export const LAYOUT_DRAG_KIND = 'photo-layout';

/** Registers the layout and auto-design actions; answers the remover. */
export function registerLayoutEditorActions() {
  return registerWith(registerEditorAction);
}

/** A layout card dropped on the page applies its layout to the open spread. */
export function registerLayoutDrops() {
  return registerDropHandler(LAYOUT_DRAG_KIND, (ctx, payload) => {
    if (payload?.data?.layout) ctx.actions.applyLayoutPreset(payload.data.layout);
  });
}
