// Album genres ("Album type") with their planning settings, and the genre a
// set of photos suggests by the names of the folders they come from.

export const GENRES = Object.freeze([
  { id: 'pre-wedding', label: 'Pre-wedding', timeGapMinutes: 20, edgePhotosPerSpread: 1, protectDetailShots: false, templateCategories: ['wedding', 'editorial', 'magazine', 'minimal'] },
  { id: 'wedding-reportage', label: 'Wedding day', timeGapMinutes: 12, edgePhotosPerSpread: 2, protectDetailShots: true, templateCategories: ['wedding', 'editorial', 'minimal'] },
  { id: 'engagement', label: 'Engagement', timeGapMinutes: 10, edgePhotosPerSpread: 2, protectDetailShots: true, templateCategories: ['wedding', 'editorial', 'minimal'] },
  { id: 'baby', label: 'Baby', timeGapMinutes: 20, edgePhotosPerSpread: 1, protectDetailShots: true, templateCategories: ['baby', 'family', 'minimal'] },
  { id: 'family', label: 'Family', timeGapMinutes: 20, edgePhotosPerSpread: 2, protectDetailShots: false, templateCategories: ['family', 'baby', 'minimal'] },
  { id: 'fashion', label: 'Fashion', timeGapMinutes: 30, edgePhotosPerSpread: 1, protectDetailShots: false, templateCategories: ['fashion', 'magazine', 'editorial'] },
  { id: 'yearbook', label: 'Yearbook', timeGapMinutes: 15, edgePhotosPerSpread: 3, protectDetailShots: false, templateCategories: ['minimal', 'magazine', 'editorial'] },
].map((g) => Object.freeze(g)));

export const DEFAULT_GENRE = 'pre-wedding';

export const genreById = (id) => GENRES.find((g) => g.id === id) ?? null;

// Keywords of folder names, tested genre by genre in this order.
const KEYWORDS = [
  ['engagement', ['an hoi', 'dam hoi', 'le hoi', 'dam ngo', 'dinh hon', 'engagement']],
  ['wedding-reportage', ['phong su cuoi', 'phong su', 'psc', 'le cuoi', 'tiec cuoi', 'xe hoa', 'vu quy', 'tan hon', 'gia tien', 'wedding day', 'reportage']],
  ['baby', ['em be', 'be yeu', 'so sinh', 'thoi noi', 'day thang', 'baby', 'newborn']],
  ['family', ['gia dinh', 'family']],
  ['fashion', ['thoi trang', 'fashion', 'lookbook', 'look book']],
  ['yearbook', ['ky yeu', 'tot nghiep', 'yearbook', 'graduation']],
  ['pre-wedding', ['pre wedding', 'prewedding', 'album cuoi', 'anh cuoi', 'chup cuoi', 'ngoai canh']],
];

/** A folder name folded for keyword matching: no marks, "đ" as "d", lower case, other runs as one space. */
export function foldFolderName(name) {
  return String(name)
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .replace(/[đĐ]/g, 'd')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();
}

function genreOfFolder(name) {
  const padded = ` ${foldFolderName(name)} `;
  for (const [genre, words] of KEYWORDS) if (words.some((w) => padded.includes(` ${w} `))) return genre;
  return null;
}

/** The genre the photos' folders (parent, then grandparent) suggest; "pre-wedding" when none does. */
export function detectAlbumGenre(originalPaths) {
  const counts = new Map();
  for (const path of originalPaths ?? []) {
    if (typeof path !== 'string') continue;
    const parts = path.split(/[\\/]+/).filter(Boolean);
    const folders = [parts[parts.length - 2], parts[parts.length - 3]].filter((f) => f !== undefined);
    for (const folder of folders) {
      const genre = genreOfFolder(folder);
      if (genre) {
        counts.set(genre, (counts.get(genre) ?? 0) + 1);
        break;
      }
    }
  }
  let best = null;
  for (const g of GENRES) {
    const n = counts.get(g.id) ?? 0;
    if (n > 0 && (best === null || n > counts.get(best))) best = g.id;
  }
  return best ?? DEFAULT_GENRE;
}
