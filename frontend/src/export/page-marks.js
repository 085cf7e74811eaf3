// Crop and fold marks of a page file, stroked the same way by the page and
// by the page workers.

/**
 * Strokes `marks` ({strokePx, segments [{x1, y1, x2, y2}]}) in black,
 * centred on the pixel so that a 1 px stroke covers exactly one column or row.
 */
export function strokeMarks(ctx, marks) {
  ctx.strokeStyle = '#000000';
  ctx.lineWidth = marks.strokePx;
  ctx.beginPath();
  const half = marks.strokePx % 2 === 1 ? 0.5 : 0;
  for (const s of marks.segments) {
    const vertical = s.x1 === s.x2;
    ctx.moveTo(s.x1 + (vertical ? half : 0), s.y1 + (vertical ? 0 : half));
    ctx.lineTo(s.x2 + (vertical ? half : 0), s.y2 + (vertical ? 0 : half));
  }
  ctx.stroke();
}
