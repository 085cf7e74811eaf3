// The film overlay images shipped with the application (light leaks, dust and
// scratches, borders). The grade reads leaks and dust as textures; the spread
// renderer draws borders from the same rows. Pure data and helpers: loads in
// node without a DOM.

const OVERLAY_DIR = '/vault-assets/overlays/';
const PREVIEW_DIR = '/vault-assets/overlays-preview/';

const row = (id, kind, name, en, vi, width, height) =>
  Object.freeze({ id, kind, name, label: Object.freeze({ en, vi }), width, height });

/** Every overlay, in the order the pickers list them. */
export const filmOverlays = Object.freeze([
  row('ovl-607a46c4dbc9', 'leak', 'cyan', 'Cyan', 'Xanh ngọc', 800, 1200),
  row('ovl-9ec832782d85', 'leak', 'redLeft', 'Red, left', 'Đỏ bên trái', 800, 1200),
  row('ovl-7bd7deef76f6', 'leak', 'red', 'Red', 'Đỏ', 800, 1200),
  row('ovl-ad7553902f05', 'leak', 'redRight', 'Red, right', 'Đỏ bên phải', 800, 1200),
  row('ovl-d42b7b8a48f2', 'leak', 'aura', 'Aura', 'Hào quang', 1600, 2000),
  row('ovl-7ecc79f13e1a', 'leak', 'warmClassic', 'Warm classic', 'Ấm cổ điển', 1600, 2000),
  row('ovl-48ece965f8b4', 'leak', 'lensFlare', 'Lens flare', 'Lóa ống kính', 1600, 2000),
  row('ovl-76241cf069e9', 'leak', 'ember', 'Ember', 'Than hồng', 2400, 3000),
  row('ovl-08ae02df13ce', 'leak', 'haloid', 'Haloid', 'Quầng bạc', 2400, 3000),
  row('ovl-e1b4cce2ee80', 'leak', 'lumen', 'Lumen', 'Ánh dịu', 2400, 3000),
  row('ovl-ca31712c74b2', 'leak', 'streak', 'Streak', 'Vệt sáng', 2400, 3000),
  row('ovl-acfce6b6d416', 'dust', 'emulsion', 'Emulsion dust & scratches', 'Bụi & xước nhũ tương', 1600, 2000),
  row('ovl-8c35eaef10aa', 'border', 'rebate', 'Film rebate', 'Mép phim', 2400, 3000),
  row('ovl-f95850f1da3e', 'border', 'instant1', 'Instant film 1', 'Phim lấy liền 1', 2400, 3000),
  row('ovl-33e9ac934faa', 'border', 'instant2', 'Instant film 2', 'Phim lấy liền 2', 2400, 3000),
  row('ovl-6138519e5838', 'border', 'contactSheet', 'Contact sheet', 'Tờ in thử', 2400, 3000),
  row('ovl-f7aa396d47c2', 'border', 'colorLab', 'Colour lab', 'Viền phòng lab màu', 2400, 3000),
  row('ovl-7eee0322a4ca', 'border', 'filmGate', 'Film gate', 'Khung cửa phim', 2400, 3000),
  row('ovl-2b08f7c8d7cb', 'border', 'oxide', 'Oxide emulsion', 'Viền nhũ tương', 2400, 3000),
  row('ovl-149eeaa9abf6', 'border', 'mediumFormat', 'Medium format', 'Phim khổ trung', 2400, 3000),
  row('ovl-e66fd9ef2c60', 'border', 'darkroomProof', 'Darkroom proof', 'Bản in phòng tối', 2400, 3000),
  row('ovl-1703b7ab61a1', 'border', 'fineArtRebate', 'Fine-art rebate', 'Mép phim mỹ thuật', 2400, 3000),
]);

const byId = new Map(filmOverlays.map((o) => [o.id, o]));
const OVERLAY_ID = /^ovl-([0-9a-f]{12})$/;

/** The row of `id` when it exists and is of `kind`; a stored id of another kind counts as absent. */
export function findFilmOverlay(id, kind) {
  const found = typeof id === 'string' ? byId.get(id) : undefined;
  return found && found.kind === kind ? found : null;
}

/** Overlays of one kind ("leak", "dust" or "border"). */
export const filmOverlaysOfKind = (kind) => filmOverlays.filter((o) => o.kind === kind);

/** The full-size image of an overlay id ("/vault-assets/overlays/<12 hex>.png"); null for a malformed id. */
export function filmOverlayUrl(id) {
  const m = OVERLAY_ID.exec(String(id ?? ''));
  return m ? `${OVERLAY_DIR}${m[1]}.png` : null;
}

/**
 * The small preview of an overlay: an id, or any URL under the overlay folder
 * ending in ".png" or ".webp", maps to the preview folder with ".webp".
 * Anything else answers null.
 */
export function filmOverlayPreviewUrl(idOrUrl) {
  const text = String(idOrUrl ?? '');
  const m = OVERLAY_ID.exec(text);
  if (m) return `${PREVIEW_DIR}${m[1]}.webp`;
  if (text.startsWith(OVERLAY_DIR)) {
    const rest = text.slice(OVERLAY_DIR.length);
    const stem = rest.replace(/\.(png|webp)$/i, '');
    if (stem !== rest && stem.length > 0 && !stem.includes('/')) return `${PREVIEW_DIR}${stem}.webp`;
  }
  return null;
}
