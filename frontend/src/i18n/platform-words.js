// Texts of the product name macOS services. On Linux they name the desktop's
// own: one replacement table, applied in both languages. Screen tables pass
// their texts through `linuxText` (or a whole table through `linuxTable`);
// a test checks that no shipped text keeps a macOS word.

const REPLACEMENTS = {
  en: [
    [/\bmacOS menu bar\b/g, 'menu bar'],
    [/\bthe macOS Keychain\b/g, 'the system keyring'],
    [/\bmacOS Keychain\b/g, 'system keyring'],
    [/\bKeychain\b/g, 'keyring'],
    [/\bmacOS Trash\b/g, 'Trash'],
    [/\bmacOS Vision\b/g, 'on-device vision'],
    [/\bShow in Finder\b/g, 'Show in folder'],
    [/\bReveal in Finder\b/g, 'Show in folder'],
    [/\bthe Finder\b/g, 'the file manager'],
    [/\bFinder\b/g, 'file manager'],
    [/\bPut Back\b/g, 'Restore'],
    [/\bthis Mac\b/g, 'this computer'],
    [/⌘/g, 'Ctrl+'],
  ],
  vi: [
    [/thanh menu macOS/g, 'thanh menu'],
    [/Keychain của macOS/g, 'kho khóa hệ thống'],
    [/Keychain/g, 'kho khóa hệ thống'],
    [/Thùng rác macOS/g, 'Thùng rác'],
    [/macOS Vision/g, 'thị giác máy trên thiết bị'],
    [/Hiện trong Finder/g, 'Hiện trong thư mục'],
    [/Finder/g, 'trình quản lý tệp'],
    [/máy Mac này/g, 'máy tính này'],
    [/⌘/g, 'Ctrl+'],
  ],
};

/** Words that must not appear in a shipped text (tests). */
export const MAC_WORDS = /macOS|Keychain|Finder|\bMac\b|⌘|⌥/;

export function linuxText(text, locale) {
  let out = text;
  for (const [pattern, replacement] of REPLACEMENTS[locale] ?? REPLACEMENTS.en) {
    out = out.replace(pattern, replacement);
  }
  return out;
}

/** Applies the table to every text of a nested {vi, en} table (functions stay). */
export function linuxTable(table) {
  const walk = (value, locale) => {
    if (typeof value === 'string') return linuxText(value, locale);
    if (Array.isArray(value)) return value.map((v) => walk(v, locale));
    if (value && typeof value === 'object') {
      return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, walk(v, locale)]));
    }
    return value;
  };
  return { vi: walk(table.vi, 'vi'), en: walk(table.en, 'en') };
}
