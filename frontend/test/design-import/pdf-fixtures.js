// Small PDF files written object by object (with a correct cross-reference
// table), for the PDF import tests; `qpdf` and `pdfinfo` check what they say.

const DRAWING = [
  '1 1 1 rg 0 0 1700.79 1190.55 re f',
  '0.93 0.88 0.82 rg 60 60 1580.79 1070.55 re f',
  '0.55 0.27 0.33 rg 120 640 700 480 re f',
  '0.2 0.35 0.55 rg 900 120 680 420 re f',
  // A circle from four curves.
  '0.85 0.65 0.2 rg 1240 820 m 1240 930.46 1150.46 1020 1040 1020 c 929.54 1020 840 930.46 840 820 c',
  '840 709.54 929.54 620 1040 620 c 1150.46 620 1240 709.54 1240 820 c f',
  '0.1 0.1 0.1 RG 8 w 120 400 m 820 160 l S',
  'BT /F1 96 Tf 0.15 0.15 0.15 rg 140 260 Td (Lan & Minh 2026) Tj ET',
].join('\n');

/**
 * A one-page PDF (or none) as bytes.
 * @param {{mediaBox?: number[]|null, cropBox?: number[], rotate?: number, pages?: number, content?: string, boxOnPages?: boolean}} o
 */
export const makePdf = (o) => pdfOfObjects(pdfObjects(o));

/** The object bodies of `makePdf`'s file, in order (catalog, pages, page, content, font). */
export function pdfObjects({ mediaBox = [0, 0, 1700.79, 1190.55], cropBox, rotate, pages = 1, content = DRAWING, boxOnPages = false } = {}) {
  const box = (name, b) => (b ? ` /${name} [${b.join(' ')}]` : '');
  const objects = [];
  objects.push('<< /Type /Catalog /Pages 2 0 R >>');
  const kids = pages > 0 ? '[3 0 R]' : '[]';
  // The media box may be inherited from the page tree.
  objects.push(`<< /Type /Pages /Kids ${kids} /Count ${pages}${boxOnPages ? box('MediaBox', mediaBox) : ''} >>`);
  const pageBoxes = `${boxOnPages ? '' : box('MediaBox', mediaBox)}${box('CropBox', cropBox)}${rotate ? ` /Rotate ${rotate}` : ''}`;
  objects.push(`<< /Type /Page /Parent 2 0 R${pageBoxes} /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>`);
  objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  objects.push('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  return objects;
}

/**
 * A PDF whose objects are the given bodies (object 1 first, the catalog
 * unless `root` says otherwise), with a cross-reference table whose offsets
 * are `offsetShift` bytes off (0: correct).
 */
export function pdfOfObjects(objects, { root = 1, offsetShift = 0 } = {}) {
  let text = '%PDF-1.4\n%\xe2\xe3\xcf\xd3\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(text.length);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) text += `${String(at + offsetShift).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root ${root} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
}
