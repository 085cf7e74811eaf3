// How a page reaches the presentation: `render(document, spread, size)`
// answering an image URL (the rasterizer), or a live component
// ({document, spread}) drawing it (the spread renderer). The renderer areas
// register themselves here.

const slots = { render: null, Live: null };

export function setPresentationRenderer({ render, Live } = {}) {
  if (render !== undefined) slots.render = render;
  if (Live !== undefined) slots.Live = Live;
}

export const presentationRenderer = () => slots;

/** Whether anything can draw a page. */
export const canRenderPages = () => Boolean(slots.render || slots.Live);
