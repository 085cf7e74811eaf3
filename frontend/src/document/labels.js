// History labels: the name of every kind of edit, shown in the Undo and Redo
// buttons and in the history list.

export const HISTORY_LABELS = Object.freeze({
  historyAddSpread: { en: 'Add spread', vi: 'Thêm trang đôi' },
  historyRemoveSpread: { en: 'Delete spread', vi: 'Xóa trang đôi' },
  historyReorderSpread: { en: 'Reorder spreads', vi: 'Đổi thứ tự trang' },
  historyDuplicateSpread: { en: 'Duplicate spread', vi: 'Nhân đôi trang' },
  historyAddLayers: { en: 'Add layers', vi: 'Thêm lớp' },
  historyRemoveLayers: { en: 'Delete layers', vi: 'Xóa lớp' },
  historyTransformLayers: { en: 'Move / resize layers', vi: 'Di chuyển / đổi cỡ lớp' },
  historyEditLayers: { en: 'Edit layer properties', vi: 'Sửa thuộc tính lớp' },
  historyReorderLayers: { en: 'Reorder layers', vi: 'Đổi thứ tự lớp' },
  historyGroupLayers: { en: 'Group layers', vi: 'Nhóm lớp' },
  historyUngroupLayers: { en: 'Ungroup layers', vi: 'Tách nhóm lớp' },
  historyEditSpread: { en: 'Edit spread', vi: 'Sửa trang' },
  historyEditGuides: { en: 'Edit guides', vi: 'Sửa đường gióng' },
  historyEditPageSetup: { en: 'Change page setup', vi: 'Đổi khổ trang' },
  historyRenameLayer: { en: 'Rename layer', vi: 'Đổi tên lớp' },
  historyLayerVisibility: { en: 'Show or hide layer', vi: 'Ẩn hoặc hiện lớp' },
  historyLayerLock: { en: 'Lock or unlock layer', vi: 'Khóa hoặc mở khóa lớp' },
  historyAddSocialPost: { en: 'Add post', vi: 'Thêm bài đăng' },
  historyRemoveSocialPost: { en: 'Delete post', vi: 'Xóa bài đăng' },
  historyReorderSocialPosts: { en: 'Reorder posts', vi: 'Sắp xếp bài đăng' },
  historyDuplicateSocialPost: { en: 'Duplicate post', vi: 'Nhân bản bài đăng' },
  historyEditSocialPost: { en: 'Edit post', vi: 'Sửa bài đăng' },
  historyResizeSocialPost: { en: 'Change post size', vi: 'Đổi khổ bài đăng' },
  historyApplyLayout: { en: 'Apply layout', vi: 'Áp bố cục' },
  historyApplyTemplate: { en: 'Apply template', vi: 'Áp mẫu thiết kế' },
  historyAutoDesign: { en: 'Auto design', vi: 'Tự dàn trang' },
  historyEditProjectInfo: { en: 'Edit project info', vi: 'Sửa thông tin dự án' },
  historyEditPhotos: { en: 'Edit photo info', vi: 'Sửa thông tin ảnh' },
  historyImportPhotos: { en: 'Import photos', vi: 'Nhập ảnh' },
  historyEditText: { en: 'Edit text', vi: 'Sửa chữ' },
  historyAdjustPhoto: { en: 'Adjust photo colour', vi: 'Chỉnh màu ảnh' },
  historyColorSync: { en: 'Sync colours', vi: 'Đồng bộ màu' },
  historyFillText: { en: 'Fill names and date', vi: 'Điền tên và ngày cưới' },
  historyTextContrast: { en: 'Light or dark text', vi: 'Đổi màu chữ sáng/tối' },
  historySlideshowEdit: { en: 'Edit slideshow', vi: 'Sửa trình chiếu' },
  historySlideshowClips: { en: 'Edit slideshow clips', vi: 'Sửa cảnh trình chiếu' },
  historySlideshowText: { en: 'Edit slideshow text', vi: 'Sửa chữ trình chiếu' },
  historySlideshowMusic: { en: 'Edit slideshow music', vi: 'Sửa nhạc trình chiếu' },
});

const BUTTON_TEXTS = Object.freeze({
  undo: { en: ['Undo', 'Undo: {label}'], vi: ['Hoàn tác', 'Hoàn tác: {label}'] },
  redo: { en: ['Redo', 'Redo: {label}'], vi: ['Làm lại', 'Làm lại: {label}'] },
});

/** The text of a history label key; an unknown key is shown as written. */
export function historyLabelText(label, locale = 'vi') {
  const texts = HISTORY_LABELS[label];
  if (!texts) return label;
  return locale === 'en' ? texts.en : texts.vi;
}

/**
 * The Undo or Redo button text: "Undo: {label}" with a label, "Undo" without.
 * @param {'undo' | 'redo'} which
 */
export function historyButtonText(which, label, locale = 'vi') {
  const [plain, withLabel] = BUTTON_TEXTS[which][locale === 'en' ? 'en' : 'vi'];
  if (label == null || label === '') return plain;
  return withLabel.replace('{label}', historyLabelText(label, locale));
}
