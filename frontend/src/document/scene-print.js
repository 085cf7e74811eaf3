// The scene print an analysis stores with a photo (`saliency.sceneVector`):
// base64 of 69 bytes, a version byte, the print's revision, 64 signed
// components and the photo's mean L*a*b* colour. Pure; loads in node.

const FINGERPRINT_BYTES = 69;

function decodeBase64(text) {
  try {
    const bin = atob(text);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i += 1) out[i] = bin.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

const signed = (b) => (b > 127 ? b - 256 : b);

/** A scene fingerprint {revision, components, lab} or null when it is not a 69-byte version-1 print. */
export function parseSceneVector(text) {
  if (typeof text !== 'string' || text === '') return null;
  const bytes = decodeBase64(text);
  if (!bytes || bytes.length !== FINGERPRINT_BYTES || bytes[0] !== 1) return null;
  const components = new Int16Array(64);
  for (let i = 0; i < 64; i += 1) components[i] = signed(bytes[2 + i]);
  return { revision: bytes[1], components, lab: [(bytes[66] * 100) / 255, signed(bytes[67]), signed(bytes[68])] };
}
