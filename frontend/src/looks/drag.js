// Dragging a look card: the payload goes on the data transfer under the
// window's one drag type (what the canvas reads on drop), and stays in
// memory while the drag runs, with the function that applies it; the card's
// picture is the drag image.

export const DRAG_PAYLOAD_TYPE = 'application/x-nubo-drag+json';

let current = null;

/** The payload of the running card drag (with its apply function), or null. */
export const currentCardDrag = () => current;

export function startCardDrag(dataTransfer, payload, image = null) {
  current = payload;
  try {
    dataTransfer.setData(DRAG_PAYLOAD_TYPE, JSON.stringify({ kind: payload.kind, data: payload.data ?? null }));
    if (payload.label) dataTransfer.setData('text/plain', String(payload.label));
    dataTransfer.effectAllowed = 'copy';
    if (image && image.complete && typeof dataTransfer.setDragImage === 'function') dataTransfer.setDragImage(image, 16, 16);
  } catch {
    // A data transfer that cannot be written still drops through the memory copy.
  }
}

export function endCardDrag() {
  current = null;
}
