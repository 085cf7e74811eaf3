// Switching a text bitmap (an imported Photoshop text, catalog or assistant
// lettering) to live text: fonts resolved and loaded, the live box measured
// and placed where the bitmap was, and how far it may sit from it.

/**
 * @returns {Promise<{node, bitmapBox, liveBox, deviation}>}
 * @throws {LiveTextSwitchError}
 */
export async function planLiveTextSwitch(document, spreadId, nodeId) { // eslint-disable-line no-unused-vars
  throw new Error('Switching to live text is not built yet');
}
