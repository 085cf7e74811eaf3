// The social workspace's words, Vietnamese and English.

// "{s}" stands for "s" unless the count ({n}, else {r}) is 1.
const fill = (text, values) => {
  const count = values.n ?? values.r;
  const all = { s: Number(count) === 1 ? '' : 's', ...values };
  return text.replace(/\{(\w+)\}/g, (m, k) => (k in all ? String(all[k]) : m));
};

const vi = {
  created: 'Đã tạo {label}',
  postLabel: 'Bài {n}',
  images: '{n} ảnh',
  customSize: 'Kích thước tự chọn',
  createdFromPhoto: 'Đã tạo một bài từ ảnh',
  createdFromPhotos: 'Đã tạo {n} bài từ ảnh',
  facebookPhotos: 'Facebook {n} ảnh',
  instagramGrid: 'Lưới Instagram {r} hàng',
  layoutChanged: 'Đã đổi bố cục bài',
  changedTo: 'Đã đổi sang {name}',
  appliedLayout: 'Đã áp bố cục {n} ảnh',
  extraFramesKept: 'Giữ nguyên vị trí {n} khung ảnh thừa',
  postDeleted: 'Đã xoá bài',
  postsDeleted: 'Đã xoá {n} bài',
  photoFrame: 'Khung ảnh {n}',
  sizeError: 'Nhập số nguyên từ {min} đến {max} px',
  noPostYet: 'Chưa có bài nào',
  choosePostType: 'Chọn loại bài',
  quick: { 'ig-portrait': 'Dọc 4:5', 'ig-square': 'Vuông 1:1', 'ig-story': 'Story 9:16' },
  posts: '{n} bài',
  newPost: 'Bài mới',
  duplicate: 'Nhân bản bài',
  deletePost: 'Xoá bài',
  deleteOne: 'Xoá bài này?',
  deleteMany: 'Xoá {n} bài?',
  deleteMessage: '{names} sẽ bị xoá cùng mọi ảnh trong đó. Ctrl+Z để hoàn tác.',
  deleteConfirm: 'Xoá',
  cancel: 'Huỷ',
  open: 'Mở',
  addImage: 'Thêm ảnh vào carousel',
  removeImage: 'Bỏ ảnh này khỏi carousel',
  makeSingle: 'Chuyển thành ảnh đơn (giữ ảnh đầu)',
  makeCarousel: 'Chuyển thành carousel',
  connect: 'Nối các ảnh',
  split: 'Tách thành các ảnh riêng',
  moveLeft: 'Dời ảnh sang trái',
  moveRight: 'Dời ảnh sang phải',
  strip: 'Dải bài đăng',
};

const en = {
  created: 'Created {label}',
  postLabel: 'Post {n}',
  images: '{n} image{s}',
  customSize: 'Custom size',
  createdFromPhoto: 'Created a post from the photo',
  createdFromPhotos: 'Created {n} post{s} from photos',
  facebookPhotos: 'Facebook {n} photo{s}',
  instagramGrid: 'Instagram grid {r} {rows}',
  layoutChanged: 'Post layout changed',
  changedTo: 'Changed to {name}',
  appliedLayout: 'Applied a {n}-photo layout',
  extraFramesKept: '{n} extra photo frame{s} kept in place',
  postDeleted: 'Post deleted',
  postsDeleted: '{n} post{s} deleted',
  photoFrame: 'Photo frame {n}',
  sizeError: 'Enter a whole number from {min} to {max} px',
  noPostYet: 'No post yet',
  choosePostType: 'Choose a post type',
  quick: { 'ig-portrait': 'Portrait 4:5', 'ig-square': 'Square 1:1', 'ig-story': 'Story 9:16' },
  posts: '{n} post{s}',
  newPost: 'New post',
  duplicate: 'Duplicate post',
  deletePost: 'Delete post',
  deleteOne: 'Delete this post?',
  deleteMany: 'Delete {n} post{s}?',
  deleteMessage: '{names} will be deleted with every image in it. Ctrl+Z undoes it.',
  deleteConfirm: 'Delete',
  cancel: 'Cancel',
  open: 'Open',
  addImage: 'Add an image to the carousel',
  removeImage: 'Remove this image from the carousel',
  makeSingle: 'Make it a single image (keeps the first)',
  makeCarousel: 'Make it a carousel',
  connect: 'Connect the images',
  split: 'Split into separate images',
  moveLeft: 'Move image left',
  moveRight: 'Move image right',
  strip: 'Post strip',
};

export const socialTexts = { vi, en };
export const socialTextsFor = (locale) => (locale === 'en' ? en : vi);
export { fill as fillSocial };
