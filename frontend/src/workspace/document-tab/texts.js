// Texts of the Document tab beside those of the Preferences table.
export const documentTabTexts = {
  vi: { pageSetup: 'Khổ trang', pageSetupHint: 'Đổi khổ trang, DPI khi xuất, tràn lề và vùng an toàn của album đang mở.', preset: 'Khổ có sẵn', apply: 'Áp dụng', revert: 'Hoàn tác thay đổi', cancel: 'Hủy', coupleHint: 'Tên và ngày cưới trong các lớp chữ và lịch cưới đổi theo.' },
  en: { pageSetup: 'Page setup', pageSetupHint: 'Page size, export DPI, bleed and safe zone of the open album.', preset: 'Preset size', apply: 'Apply', revert: 'Revert', cancel: 'Cancel', coupleHint: 'Bound names and dates in text layers and wedding calendars follow.' },
};
