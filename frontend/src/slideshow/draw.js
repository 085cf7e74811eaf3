// Draws a frame state (./timeline.js) with the pictures of a SlideRenderCache.

/**
 * Draws `state` on a 2D context of the cache's render size. `smoothing` is
 * the canvas's image smoothing quality for the pictures.
 */
export function drawSlideFrame(ctx, state, cache, { smoothing = 'high' } = {}) {
  const W = ctx.canvas.width;
  const H = ctx.canvas.height;
  ctx.save();
  ctx.globalAlpha = 1;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, W, H);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = smoothing;
  for (const layer of state.layers) {
    if (layer.kind === 'fill') {
      ctx.globalAlpha = layer.alpha;
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, W, H);
      continue;
    }
    const picture = cache.clip(layer.clipId);
    ctx.save();
    ctx.globalAlpha = layer.alpha;
    ctx.translate(W / 2 + layer.translateX * W, H / 2 + layer.translateY * H);
    ctx.scale(layer.scale, layer.scale);
    ctx.translate(-W / 2, -H / 2);
    if (picture) {
      const cw = picture.width;
      const ch = picture.height;
      const s = layer.motion.scale;
      const sw = cw / s;
      const sh = ch / s;
      const m = (cw - sw) / 2;
      const n = (ch - sh) / 2;
      ctx.drawImage(picture, m + layer.motion.panX * m, n + layer.motion.panY * n, sw, sh, 0, 0, W, H);
    }
    for (const text of layer.texts) {
      if (!(text.alpha > 0) || !(text.reveal > 0)) continue;
      const raster = cache.text(text.clipId, text.textId);
      if (!raster) continue;
      const w = raster.width * text.scale;
      const h = raster.height * text.scale;
      const cx = raster.x + raster.width / 2;
      const cy = raster.y + raster.height / 2 + text.dy * H;
      const shown = raster.canvas.width * text.reveal;
      if (shown * text.scale <= 0.5 && w * text.reveal <= 0.5) continue;
      ctx.globalAlpha = layer.alpha * text.alpha;
      ctx.drawImage(raster.canvas, 0, 0, shown, raster.canvas.height, cx - w / 2, cy - h / 2, w * text.reveal, h);
    }
    ctx.restore();
  }
  if (state.logoAlpha > 0) {
    const logo = cache.logo();
    if (logo) {
      ctx.globalAlpha = state.logoAlpha;
      ctx.drawImage(logo.canvas, logo.x, logo.y, logo.width, logo.height);
    }
  }
  ctx.restore();
}
