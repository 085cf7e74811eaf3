// The flattened image of a PSD decoded straight into a picture at most `edge`
// pixels on its longer side: each channel's rows are unpacked one at a time
// and summed into the smaller picture, so a 120-megapixel canvas never sits
// in memory at full size.

/**
 * @param {Uint8Array} bytes the file
 * @param {{widthPx, heightPx, channels, large, imageDataAt, mergedAlpha}} found the limit check's answer
 * @param {number} edge
 * @returns {{width, height, data: Uint8ClampedArray}|null} RGBA, or null when the file stores it compressed otherwise
 * @throws {Error} when the image data is cut short or malformed
 */
export function decodeCompositePreview(bytes, found, edge) {
  const { widthPx: W, heightPx: H, channels, large } = found;
  let at = found.imageDataAt;
  if (at === null || at + 2 > bytes.length) throw new Error('the file ends before the flattened image');
  const compression = (bytes[at] << 8) | bytes[at + 1];
  at += 2;
  if (compression !== 0 && compression !== 1) return null;
  const scale = Math.min(1, edge / Math.max(W, H));
  const dw = Math.max(1, Math.round(W * scale));
  const dh = Math.max(1, Math.round(H * scale));
  // Source columns [columnStart[dx], columnStart[dx + 1]) make preview column dx.
  const columnStart = new Uint32Array(dw + 1);
  const columnCount = new Uint32Array(dw);
  for (let x = W - 1; x >= 0; x -= 1) {
    const dx = Math.min(dw - 1, Math.floor((x * dw) / W));
    columnStart[dx] = x;
    columnCount[dx] += 1;
  }
  columnStart[dw] = W;
  const rowOf = new Uint32Array(H);
  const rowCount = new Uint32Array(dh);
  for (let y = 0; y < H; y += 1) {
    rowOf[y] = Math.min(dh - 1, Math.floor((y * dh) / H));
    rowCount[rowOf[y]] += 1;
  }
  const used = Math.min(channels, found.mergedAlpha ? 4 : 3);
  const out = new Uint8ClampedArray(dw * dh * 4);
  if (used < 4) for (let i = 3; i < out.length; i += 4) out[i] = 255;
  const sums = new Uint32Array(dw * dh);
  // The rows of one preview row are added up per source column as they are
  // unpacked, and the columns are summed into the preview once per preview row.
  const columns = new Uint32Array(W);
  let counts = null;
  const countSize = large ? 4 : 2;
  if (compression === 1) {
    const n = channels * H;
    if (at + n * countSize > bytes.length) throw new Error('the file ends inside the flattened image');
    counts = { at };
    at += n * countSize;
  }
  const rowLength = (index) => {
    const p = counts.at + index * countSize;
    return countSize === 4 ? ((bytes[p] << 24) >>> 0) + (bytes[p + 1] << 16) + (bytes[p + 2] << 8) + bytes[p + 3] : (bytes[p] << 8) | bytes[p + 1];
  };
  const addColumns = (dy) => {
    const base = dy * dw;
    for (let dx = 0; dx < dw; dx += 1) {
      let sum = 0;
      for (let x = columnStart[dx], end = columnStart[dx + 1]; x < end; x += 1) sum += columns[x];
      sums[base + dx] += sum;
    }
    columns.fill(0);
  };
  for (let ch = 0; ch < used; ch += 1) {
    sums.fill(0);
    columns.fill(0);
    for (let y = 0; y < H; y += 1) {
      if (compression === 0) {
        if (at + W > bytes.length) throw new Error('the file ends inside the flattened image');
        for (let x = 0; x < W; x += 1) columns[x] += bytes[at + x];
        at += W;
      } else {
        const length = rowLength(ch * H + y);
        const end = at + length;
        if (end > bytes.length) throw new Error('the file ends inside the flattened image');
        let x = 0;
        let p = at;
        while (p < end && x < W) {
          const header = bytes[p++];
          if (header < 128) {
            const n = Math.min(header + 1, W - x, end - p);
            for (let k = 0; k < n; k += 1) columns[x + k] += bytes[p + k];
            x += n;
            p += header + 1;
          } else if (header > 128) {
            const n = Math.min(257 - header, W - x);
            const value = bytes[p++];
            if (value !== 0) for (let k = x; k < x + n; k += 1) columns[k] += value;
            x += n;
          }
        }
        at = end;
      }
      if (y + 1 === H || rowOf[y + 1] !== rowOf[y]) addColumns(rowOf[y]);
    }
    for (let dy = 0; dy < dh; dy += 1) {
      for (let dx = 0; dx < dw; dx += 1) {
        out[(dy * dw + dx) * 4 + ch] = sums[dy * dw + dx] / (rowCount[dy] * columnCount[dx]);
      }
    }
  }
  if (used === 4) {
    // A transparent flattened image is stored matted over white. Averaging
    // the matted values and then removing the matte with the averaged alpha
    // weighs each colour by its alpha, as an average of such pixels should.
    for (let i = 0; i < out.length; i += 4) {
      const a = out[i + 3];
      if (a === 255) continue;
      for (let c = 0; c < 3; c += 1) out[i + c] = a === 0 ? 0 : ((out[i + c] - 255 + a) * 255) / a;
    }
  }
  return { width: dw, height: dh, data: out };
}
