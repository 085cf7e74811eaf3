// A drawing that stopped the window (it alone was being painted when the
// window stopped answering or the program was ended) is not taken in again:
// the ornament import, a template and the assistant's drawn answers each ask
// `refuseStoppedDrawing` once they have sanitised it, and say why in the
// window's language. Pure apart from the window's drawing journal.

import { stoppedDrawing } from './element-svg.js';

/** The refusal: `code` "stoppedWindow", `subject` the drawing's name as the import knows it. */
export class StoppedDrawingError extends Error {
  constructor(subject = '', key = '') {
    super(`The drawing was the one being painted when the window stopped (${key})`);
    this.name = 'StoppedDrawingError';
    this.code = 'stoppedWindow';
    this.subject = subject;
  }
}

/**
 * Throws StoppedDrawingError when the drawing of `markup` (sanitised as
 * `result`) is the one that stopped the window; a drawing that was only
 * painting beside it is taken in (the user draws it again one at a time).
 */
export function refuseStoppedDrawing(markup, result, subject = '') {
  const held = stoppedDrawing(markup, result);
  if (held?.alone) throw new StoppedDrawingError(subject, held.key);
}

const TEXTS = {
  en: {
    title: (name) => (name ? `“${name}” was not added: this drawing stopped the window` : 'This drawing stopped the window'),
    message: 'The last time Nubo Album painted this drawing, the window stopped answering or was closed, so it is not taken in again. Use a PNG of it, or simplify it in a vector editor.',
  },
  vi: {
    title: (name) => (name ? `Chưa thêm “${name}”: hình vẽ này đã làm cửa sổ dừng` : 'Hình vẽ này đã làm cửa sổ dừng'),
    message: 'Lần trước khi Nubo Album vẽ hình này, cửa sổ đã ngừng phản hồi hoặc bị đóng, nên hình không được thêm lại. Hãy dùng bản PNG của nó, hoặc đơn giản hóa nó trong một trình vẽ vector.',
  },
};

/** {title, message} of the refusal in `locale` ("vi" or "en"); `name` the file or layer, if any. */
export function stoppedDrawingTexts(name = '', locale = 'vi') {
  const t = TEXTS[locale === 'en' ? 'en' : 'vi'];
  return { title: t.title(name), message: t.message };
}
