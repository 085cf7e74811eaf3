// Drag payloads inside the window: {kind, data} with a preview label, carried
// by HTML drag and drop under one type. Browser panels set them when a tile
// starts dragging; the canvas reads them on drop. While a drag runs the page
// cannot read the data (only its types), so the payload of a drag that
// started in this window is also kept in memory until the drag ends.
//
// Kinds: "assets" {assetIds} (photos from the photo grids), "browser-card"
// (a look card), "user-template" {templateId}, "template" (catalog entries).

export const DRAG_PAYLOAD_TYPE = 'application/x-nubo-drag+json';

let current = null;

/** Starts a drag with a payload {kind, data, label?}. */
export function setDragPayload(dataTransfer, payload) {
  current = payload;
  try {
    dataTransfer.setData(DRAG_PAYLOAD_TYPE, JSON.stringify({ kind: payload.kind, data: payload.data ?? null }));
    if (payload.label) dataTransfer.setData('text/plain', String(payload.label));
    dataTransfer.effectAllowed = 'copy';
  } catch {
    // a data transfer that cannot be written still drops through the memory copy
  }
}

/** The payload kind a running drag carries (during dragover), or null. */
export function draggedKind(dataTransfer) {
  const types = [...(dataTransfer?.types ?? [])];
  if (!types.includes(DRAG_PAYLOAD_TYPE)) return null;
  return current?.kind ?? 'unknown';
}

/** The payload of a drop: from the data transfer, else the one kept in memory. */
export function readDragPayload(dataTransfer) {
  try {
    const text = dataTransfer?.getData(DRAG_PAYLOAD_TYPE);
    if (text) {
      const value = JSON.parse(text);
      if (value && typeof value.kind === 'string') return value;
    }
  } catch {
    // fall back to the memory copy
  }
  return current;
}

/** The drag ended (dropped or not). */
export function endDrag() {
  current = null;
}
