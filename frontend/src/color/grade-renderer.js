// The one grading renderer of the page (`gradeRenderer`). At its first use
// it checks what the web view's GPU can do (a WebGL2 context, a linear
// RGBA16F 3D table, a float render target, and a small grade read back and
// compared with the software grade) and picks the GPU or the software grade
// for the page. Either engine computes every step with the same numbers;
// "webgl_unavailable" is raised only when neither can run.

import { GpuGrader } from './grade-gpu.js';
import { VERTEX_SHADER, PROBE_3D_SHADER } from './grade-shaders.js';
import { gradeImageData } from './grade-software.js';
import { gradePlan, imageSize, fitLongEdge, FILM_TEXTURE_EDGE } from './grade-plan.js';
import { registerCubeLut } from './lut-registry.js';
import { ColorPipelineError } from './errors.js';
import { createCanvas, pixelsOf, releaseCanvas } from './grade-canvas.js';

/** The largest output edge of the software grade (the 2D canvas limit of both engines). */
export const SOFTWARE_MAX_EDGE = 16384;
/** The largest channel difference (of 255) the GPU may show against software in the start-up check. */
export const READBACK_TOLERANCE = 3;

/** The check's grade: tone, HSL, a look table and a vignette. */
const CHECK_GRADE = Object.freeze({
  exposure: 0.25, contrast: 18, shadows: 20, highlights: -15, temperature: 12, saturation: 10,
  hslRedSat: 35, hslBlueHue: -40, lutId: 'fuji-pro-400h', lutIntensity: 80, vignette: 25,
});

/** A 16 × 8 fixture: a grey ramp, colour ramps and skin tones. */
function checkFixture() {
  const w = 16;
  const h = 8;
  const data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y += 1) {
    for (let x = 0; x < w; x += 1) {
      const t = Math.round((x / (w - 1)) * 255);
      const rows = [[t, t, t], [t, 255 - t, 40], [30, t, 255 - t], [224, 172, 150], [t, 128, 200], [198, 134, 103], [255 - t, t, t], [90, 60, t]];
      data.set([...rows[y], 255], (y * w + x) * 4);
    }
  }
  return { width: w, height: h, data };
}

function largestDiff(a, b) {
  let worst = 0;
  for (let i = 0; i < a.length; i += 1) if (i % 4 !== 3) worst = Math.max(worst, Math.abs(a[i] - b[i]));
  return worst;
}

/** Samples the middle of a 2³ RGBA16F table through a linear filter; answers the value read (0..255). */
function probeLinearHalfFloat3d(gl) {
  const program = gl.createProgram();
  const shaders = [[gl.VERTEX_SHADER, VERTEX_SHADER], [gl.FRAGMENT_SHADER, PROBE_3D_SHADER]].map(([type, source]) => {
    const s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    gl.attachShader(program, s);
    return s;
  });
  gl.bindAttribLocation(program, 0, 'a_position');
  gl.bindAttribLocation(program, 1, 'a_texCoord');
  gl.linkProgram(program);
  const texture = gl.createTexture();
  const target = gl.createTexture();
  const fb = gl.createFramebuffer();
  try {
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return -1;
    gl.activeTexture(gl.TEXTURE0 + 10);
    gl.bindTexture(gl.TEXTURE_3D, texture);
    const corners = new Float32Array(32);
    for (let i = 0; i < 8; i += 1) corners.set([i & 1, i & 1, i & 1, 1], i * 4);
    gl.texImage3D(gl.TEXTURE_3D, 0, gl.RGBA16F, 2, 2, 2, 0, gl.RGBA, gl.FLOAT, corners);
    gl.texParameteri(gl.TEXTURE_3D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_3D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.activeTexture(gl.TEXTURE0 + 11);
    gl.bindTexture(gl.TEXTURE_2D, target);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);
    gl.viewport(0, 0, 1, 1);
    gl.useProgram(program);
    gl.uniform1i(gl.getUniformLocation(program, 'u_probe'), 10);
    gl.drawArrays(gl.TRIANGLES, 0, 6);
    const px = new Uint8Array(4);
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
    return gl.getError() === gl.NO_ERROR ? px[0] : -1;
  } finally {
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.deleteFramebuffer(fb);
    gl.deleteTexture(texture);
    gl.deleteTexture(target);
    shaders.forEach((s) => gl.deleteShader(s));
    gl.deleteProgram(program);
  }
}

/** Whether an RGBA16F texture can be rendered into. */
function probeFloatTarget(gl) {
  if (!gl.getExtension('EXT_color_buffer_float')) return false;
  const texture = gl.createTexture();
  const fb = gl.createFramebuffer();
  try {
    gl.activeTexture(gl.TEXTURE0 + 11);
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, 4, 4, 0, gl.RGBA, gl.HALF_FLOAT, null);
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
    return gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE && gl.getError() === gl.NO_ERROR;
  } finally {
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.deleteFramebuffer(fb);
    gl.deleteTexture(texture);
  }
}

export class GradeRenderer {
  constructor() {
    this.gpu = new GpuGrader();
    this.mode = 'auto';
    this.chosen = undefined;
    this.table = null;
  }

  // The GPU objects, for callers that need them (context loss tests, diagnostics).
  get canvas() { return this.gpu.canvas; }
  get gl() { return this.gpu.gl; }
  get program() { return this.gpu.program; }
  get blurProgram() { return this.gpu.blurProgram; }
  get softProgram() { return this.gpu.softProgram; }
  get lutSlot() { return this.gpu.lutSlot; }
  get syncSlot() { return this.gpu.syncSlot; }
  get leakSlot() { return this.gpu.leakSlot; }
  get dustSlot() { return this.gpu.dustSlot; }
  get initError() { return this.gpu.initError; }

  /** "auto" (check, then choose), "gpu" or "software": for tests and benchmarks. */
  setEngine(mode) {
    this.mode = mode;
    this.chosen = undefined;
  }

  /** The engine of the page: "gpu", "software", or null when neither can run. Checks on first use. */
  engine() {
    if (this.chosen !== undefined) return this.chosen;
    if (!globalThis.document) {
      this.gpu.initError = 'No document';
      this.table = { engine: null, reason: 'No document' };
      this.chosen = null;
      return null;
    }
    if (this.mode === 'software') {
      this.chosen = 'software';
      this.table = { engine: 'software', reason: 'chosen' };
      return this.chosen;
    }
    this.table = this.checkGpu();
    this.chosen = this.mode === 'gpu' || this.table.gpuUsable ? 'gpu' : 'software';
    this.table.engine = this.chosen;
    if (this.chosen === 'software') console.warn(`Photo grading runs in software: ${this.table.reason}`);
    return this.chosen;
  }

  /** What the check found: the engine chosen, why, the GPU's limits and probes. */
  capabilities() {
    this.engine();
    return { ...this.table };
  }

  checkGpu() {
    const gpu = this.gpu;
    const table = { gpuUsable: false, webgl2: false, reason: null };
    if (!gpu.initContext()) {
      table.reason = gpu.initError;
      return table;
    }
    const gl = gpu.gl;
    const debug = gl.getExtension('WEBGL_debug_renderer_info');
    Object.assign(table, {
      webgl2: true,
      version: gl.getParameter(gl.VERSION),
      renderer: debug ? gl.getParameter(debug.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER),
      maxTextureSize: gl.getParameter(gl.MAX_TEXTURE_SIZE),
      max3dTextureSize: gl.getParameter(gl.MAX_3D_TEXTURE_SIZE),
      maxRenderbufferSize: gl.getParameter(gl.MAX_RENDERBUFFER_SIZE),
      maxViewportDims: [...gl.getParameter(gl.MAX_VIEWPORT_DIMS)],
      maxOutputEdge: gpu.maxOutputEdge(),
      extColorBufferFloat: Boolean(gl.getExtension('EXT_color_buffer_float')),
      floatLinear: Boolean(gl.getExtension('OES_texture_float_linear')),
    });
    const middle = probeLinearHalfFloat3d(gl);
    table.halfFloat3dSample = middle;
    table.linearHalfFloat3d = Math.abs(middle - 127.5) <= 3;
    table.floatTarget = probeFloatTarget(gl);
    if (!table.linearHalfFloat3d) {
      table.reason = `an RGBA16F 3D table does not filter linearly (read ${middle})`;
      return table;
    }
    if (!table.floatTarget) {
      table.reason = 'no RGBA16F render target';
      return table;
    }
    try {
      const fixture = checkFixture();
      const source = createCanvas(fixture.width, fixture.height);
      source.getContext('2d').putImageData(new ImageData(fixture.data, fixture.width, fixture.height), 0, 0);
      const pixels = pixelsOf(source);
      const out = gpu.render(source, fixture.width, fixture.height, CHECK_GRADE, null, undefined, {});
      const gpuPixels = pixelsOf(out);
      releaseCanvas(out);
      releaseCanvas(source);
      const soft = gradeImageData(pixels, CHECK_GRADE);
      table.readbackMaxDiff = largestDiff(gpuPixels.data, soft.data);
    } catch (error) {
      table.reason = `the check grade failed: ${error.message}`;
      return table;
    }
    if (table.readbackMaxDiff > READBACK_TOLERANCE) {
      table.reason = `the GPU grade is ${table.readbackMaxDiff}/255 away from software`;
      return table;
    }
    table.gpuUsable = true;
    table.reason = 'all checks passed';
    return table;
  }

  /**
   * Grades `image` (an image element or canvas) into a new 2D canvas of
   * round(width) × round(height). `mask` is a subject mask or null,
   * `frameAspect` the aspect the frame shows (else the photo's own),
   * `textures` a film texture set. A lost GPU context is retried once.
   */
  renderGraded(image, width, height, adjustments, mask = null, frameAspect = undefined, textures = {}) {
    const wi = Math.round(width);
    const hi = Math.round(height);
    if (!(wi >= 1 && hi >= 1)) throw new ColorPipelineError('too_large', `Invalid output size ${width}×${height}`);
    const engine = this.engine();
    if (!engine) throw new ColorPipelineError('webgl_unavailable', this.gpu.initError ?? 'WebGL2 is not available');
    if (engine === 'software') return this.renderSoftware(image, wi, hi, adjustments, mask, frameAspect, textures);
    try {
      try {
        return this.gpu.render(image, wi, hi, adjustments, mask, frameAspect, textures);
      } catch (error) {
        if (error?.code !== 'context_lost') throw error;
        this.gpu.dropObjects();
        return this.gpu.render(image, wi, hi, adjustments, mask, frameAspect, textures);
      }
    } catch (error) {
      // A GPU that can no longer set up (after a loss, say) hands the page to software.
      if (error?.code !== 'webgl_unavailable' || this.mode !== 'auto') throw error;
      console.warn(`Photo grading moves to software: ${error.message}`);
      this.chosen = 'software';
      this.table = { ...this.table, engine: 'software', reason: error.message };
      return this.renderSoftware(image, wi, hi, adjustments, mask, frameAspect, textures);
    }
  }

  renderSoftware(image, wi, hi, adjustments, mask, frameAspect, textures) {
    if (wi > SOFTWARE_MAX_EDGE || hi > SOFTWARE_MAX_EDGE) {
      throw new ColorPipelineError('too_large', `Output ${wi}×${hi} exceeds the limit of ${SOFTWARE_MAX_EDGE} px`);
    }
    const [sw, sh] = imageSize(image);
    const needPixels = (img, w, h) => {
      const px = pixelsOf(img, w, h);
      if (!px) throw new ColorPipelineError('too_large', `Cannot allocate a ${w}×${h} canvas`);
      return px;
    };
    // The plan resolves the tables first, so an unknown id fails before any pixel work.
    const plan = gradePlan(adjustments, { width: wi, height: hi, srcWidth: sw, srcHeight: sh, frameAspect, mask, textures });
    const source = needPixels(image, sw, sh);
    // The source pixels are this call's own copy: a per-pixel grade may write over them.
    const options = { width: wi, height: hi, frameAspect, textures: { frame: textures?.frame }, inPlace: true };
    if (plan.detailCopy) options.detail = needPixels(image, ...plan.detailCopy);
    if (plan.soft) options.softSource = needPixels(image, ...plan.soft.size);
    if (mask?.kind === 'matte') options.mask = { kind: 'matte', image: plan.subjectProtectionActive && mask.image ? needPixels(mask.image) : null };
    else options.mask = mask;
    for (const kind of ['leak', 'dust']) {
      const given = plan[kind];
      if (!given) continue;
      const [w, h] = imageSize(given.image);
      if (!(w > 0 && h > 0)) throw new ColorPipelineError('too_large', `Film texture ${given.key} has no pixels`);
      options.textures[kind] = { key: given.key, image: needPixels(given.image, ...fitLongEdge(w, h, FILM_TEXTURE_EDGE)) };
    }
    const out = gradeImageData(source, adjustments, options);
    const canvas = createCanvas(wi, hi);
    const ctx = canvas?.getContext('2d');
    if (!ctx || canvas.width !== wi || canvas.height !== hi) throw new ColorPipelineError('too_large', `Cannot allocate a ${wi}×${hi} canvas`);
    ctx.putImageData(new ImageData(out.data, wi, hi), 0, 0);
    return canvas;
  }

  /** Drops every GPU object; the next render sets up again. */
  resetLostContext() {
    this.gpu.dropObjects();
  }

  /** The largest output edge in pixels: the GPU's limit, the software limit, or 0 when neither runs. */
  maxOutputEdge() {
    const engine = this.engine();
    if (engine === 'gpu') return this.gpu.maxOutputEdge();
    return engine === 'software' ? SOFTWARE_MAX_EDGE : 0;
  }

  /** Registers a custom `.cube` table with the look registry. */
  registerCustomCubeLut(id, cubeText) {
    return registerCubeLut(id, cubeText);
  }
}

/** The page's one renderer. */
export const gradeRenderer = new GradeRenderer();
