// Folding for searches that ignore case and Vietnamese diacritics: Unicode
// NFD, combining marks removed, "đ"/"Đ" to "d"/"D", lower case.

export const foldText = (text) =>
  String(text).normalize('NFD').replace(/\p{M}+/gu, '').replace(/đ/g, 'd').replace(/Đ/g, 'D').toLowerCase();
