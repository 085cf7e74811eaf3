// The library's import check refuses a picture file with a text of its own
// ("The SVG contains disallowed element <script>; remove it and import
// again"). Read here as what a person is told: what the drawing contains
// that Nubo Album does not take, or what else is wrong with the file. The
// ornament import and the template archive import each put it into their
// own sentence, with the file's name.

// The check's reasons for refusing an SVG, by what a person is told to remove.
const UNSAFE_REASONS = [
  [/^a DOCTYPE that declares entities or an internal subset$/u, 'doctypeSubset'],
  [/^a malformed DOCTYPE$/u, 'doctype'],
  [/^a DOCTYPE or XML declaration$/u, 'declaration'],
  [/^a processing instruction$/u, 'instruction'],
  [/^disallowed element <(.*)>$/u, 'element'],
  [/^an event handler attribute$/u, 'handler'],
  [/^an external or scripted href$/u, 'href'],
  [/^an unsafe attribute value$/u, 'value'],
  [/^(?:unsafe CSS inside <style>|unsafe CSS or script inside CDATA|markup inside <style>)$/u, 'css'],
  [/^a comment that an HTML parser reads differently$/u, 'comment'],
];

const WHAT = {
  en: {
    doctypeSubset: 'definitions in square brackets (“[ … ]”) in its DOCTYPE line',
    doctype: 'a DOCTYPE line that is not in the usual form',
    declaration: 'a declaration that starts with “<!”',
    instruction: 'a processing instruction (“<?…?>”)',
    element: (name) => `a <${name}> element`,
    handler: 'an event handler (an attribute such as onclick or onload)',
    href: 'a link to another file, a web address or an embedded file (href)',
    value: 'an attribute that points outside the drawing or runs a script',
    css: 'a style sheet that loads other files or runs a script',
    comment: 'a comment with “--” inside it',
  },
  vi: {
    doctypeSubset: 'các định nghĩa trong ngoặc vuông (“[ … ]”) ở dòng DOCTYPE',
    doctype: 'một dòng DOCTYPE không ở dạng thông thường',
    declaration: 'một khai báo bắt đầu bằng “<!”',
    instruction: 'một chỉ thị xử lý (“<?…?>”)',
    element: (name) => `phần tử <${name}>`,
    handler: 'một trình xử lý sự kiện (thuộc tính như onclick hoặc onload)',
    href: 'một liên kết tới tệp khác, địa chỉ web hoặc tệp nhúng (href)',
    value: 'một thuộc tính trỏ ra ngoài hình vẽ hoặc chạy mã',
    css: 'một bảng kiểu tải tệp khác hoặc chạy mã',
    comment: 'một chú thích có “--” bên trong',
  },
};

// The check's own texts for a file that is not a picture it can read.
const NO_SIZE = /^The SVG has neither width\/height nor a viewBox$/u;
const NOT_IMAGE = /^(?:The SVG is not UTF-8 text|The file has no <svg> element|The <svg> tag is not closed|Unsupported image content \(.*\); use PNG, JPEG, WebP or SVG|Cannot (?:decode|read) the image: .*)$/su;

/**
 * What the import check's refusal says about one file, from its code and its
 * text (without the file's name before it), in `locale`:
 * {kind: "unsafe", what} with `what` a phrase naming what to remove;
 * {kind: "unsafeOther"} for an unsafe part it gives no name to;
 * {kind: "cutOff"} for a drawing that ends inside a tag, comment or value;
 * {kind: "noSize"} for a drawing without width, height or viewBox;
 * {kind: "notImage"} for a file that is no PNG, JPEG, WebP or SVG it can read.
 * Null for any other text (the file's size, say, which each import bounds
 * in its own way).
 */
export function probeRefusal(code, text, locale = 'vi') {
  const t = typeof text === 'string' ? text : '';
  if (code === 'decode_failed') {
    if (NO_SIZE.test(t)) return { kind: 'noSize' };
    return NOT_IMAGE.test(t) ? { kind: 'notImage' } : null;
  }
  if (code !== 'invalid_argument') return null;
  const reason = /^The SVG contains (.*); remove it and import again$/su.exec(t)?.[1];
  if (reason === undefined) return null;
  if (/^an unclosed /u.test(reason)) return { kind: 'cutOff' };
  const what = WHAT[locale === 'en' ? 'en' : 'vi'];
  for (const [pattern, key] of UNSAFE_REASONS) {
    const m = pattern.exec(reason);
    if (m) return { kind: 'unsafe', what: key === 'element' ? what.element(m[1]) : what[key] };
  }
  return { kind: 'unsafeOther' };
}
