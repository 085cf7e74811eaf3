// The grade on the GPU through WebGL2: one hidden canvas, three programs
// (main grade, motion blur, soft blur), 2D textures for the photo and its
// helpers and RGBA16F 3D textures for the look and colour-sync tables. One
// render runs synchronously from upload to read-back; the result is copied
// into a fresh 2D canvas.

import { VERTEX_SHADER, MAIN_SHADER, MOTION_SHADER, SOFT_SHADER } from './grade-shaders.js';
import { gradePlan, VALUE_KEYS, SOFT_TAPS, FILM_TEXTURE_EDGE, fitLongEdge, imageSize } from './grade-plan.js';
import { cubeDomainTransform } from './cube.js';
import { lookRegistryVersion } from './lut-registry.js';
import { ColorPipelineError } from './errors.js';
import { createCanvas, scaledCanvas, releaseCanvas } from './grade-canvas.js';

const UNIT = {
  image: 0, lut: 1, detail: 2, mask: 3, motion: 4, sync: 5, leak: 6, dust: 7, softSrc: 8, softTex: 9,
};
const TEXTURES_2D = ['imageTexture', 'detailTexture', 'maskTexture', 'motionTexture', 'softSourceTexture', 'softTexture'];
/** Two triangles over the viewport: x, y, u, v; (0, 0) in texture space is the photo's top-left pixel. */
const QUAD = new Float32Array([-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, -1, 1, 0, 0, 1, -1, 1, 1, 1, 1, 1, 0]);
const IDENTITY_2 = new Float32Array([0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1]);
const emptyVolumeSlot = (unit) => ({ unit, texture: null, key: null, size: 2, scale: [1, 1, 1], offset: [0, 0, 0] });
const emptyFilmSlot = (unit) => ({ unit, texture: null, key: null, aspect: 1 });

export class GpuGrader {
  constructor() {
    this.initError = null;
    this.clear();
  }

  /** Forgets every GPU object (deleting them while the context still lives). */
  dropObjects() {
    const gl = this.gl;
    if (gl && !gl.isContextLost()) {
      for (const name of TEXTURES_2D) if (this[name]) gl.deleteTexture(this[name]);
      for (const slot of [this.lutSlot, this.syncSlot, this.leakSlot, this.dustSlot]) if (slot?.texture) gl.deleteTexture(slot.texture);
      if (this.transparentTexture) gl.deleteTexture(this.transparentTexture);
      for (const p of [this.program, this.blurProgram, this.softProgram]) if (p) gl.deleteProgram(p);
      if (this.motionFramebuffer) gl.deleteFramebuffer(this.motionFramebuffer);
      if (this.buffer) gl.deleteBuffer(this.buffer);
      if (this.vao) gl.deleteVertexArray(this.vao);
      gl.getExtension('WEBGL_lose_context')?.loseContext();
    }
    if (this.canvas) releaseCanvas(this.canvas);
    this.clear();
  }

  clear() {
    this.canvas = null;
    this.gl = null;
    this.program = null;
    this.blurProgram = null;
    this.softProgram = null;
    for (const name of TEXTURES_2D) this[name] = null;
    this.transparentTexture = null;
    this.motionFramebuffer = null;
    this.buffer = null;
    this.vao = null;
    this.lutSlot = emptyVolumeSlot(UNIT.lut);
    this.syncSlot = emptyVolumeSlot(UNIT.sync);
    this.leakSlot = emptyFilmSlot(UNIT.leak);
    this.dustSlot = emptyFilmSlot(UNIT.dust);
    this.locations = new Map();
    this.floatTargets = false;
  }

  get ready() {
    return Boolean(this.gl && !this.gl.isContextLost() && this.program && this.blurProgram && this.softProgram);
  }

  /** Sets up the context and programs unless a live set-up exists; answers false (with `initError`) on failure. */
  initContext() {
    if (this.ready) return true;
    if (!globalThis.document) {
      this.initError = 'No document';
      return false;
    }
    this.dropObjects();
    this.initError = null;
    const canvas = createCanvas(512, 512);
    canvas.addEventListener('webglcontextlost', (event) => {
      event.preventDefault();
      if (this.canvas === canvas) this.clear();
    });
    const gl = canvas.getContext('webgl2', { premultipliedAlpha: false, preserveDrawingBuffer: true, antialias: false });
    if (!gl) {
      this.initError = 'WebGL2 is not available';
      return false;
    }
    this.canvas = canvas;
    this.gl = gl;
    this.floatTargets = Boolean(gl.getExtension('EXT_color_buffer_float'));
    const compile = (type, source) => {
      const shader = gl.createShader(type);
      if (!shader) return null;
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS) && !gl.isContextLost()) {
        this.initError = `Shader compile failed: ${gl.getShaderInfoLog(shader)}`;
        gl.deleteShader(shader);
        return null;
      }
      return shader;
    };
    const vertex = compile(gl.VERTEX_SHADER, VERTEX_SHADER);
    const link = (source) => {
      const fragment = compile(gl.FRAGMENT_SHADER, source);
      const program = gl.createProgram();
      if (!program || !vertex || !fragment) {
        if (fragment) gl.deleteShader(fragment);
        if (program) gl.deleteProgram(program);
        return null;
      }
      gl.attachShader(program, vertex);
      gl.attachShader(program, fragment);
      gl.bindAttribLocation(program, 0, 'a_position');
      gl.bindAttribLocation(program, 1, 'a_texCoord');
      gl.linkProgram(program);
      gl.deleteShader(fragment);
      if (!gl.getProgramParameter(program, gl.LINK_STATUS) && !gl.isContextLost()) {
        this.initError = `Shader link failed: ${gl.getProgramInfoLog(program)}`;
        gl.deleteProgram(program);
        return null;
      }
      return program;
    };
    // All three are tried before the set-up reports a failure.
    this.program = link(MAIN_SHADER);
    this.blurProgram = link(MOTION_SHADER);
    this.softProgram = link(SOFT_SHADER);
    if (vertex) gl.deleteShader(vertex);
    if (!this.program || !this.blurProgram || !this.softProgram) {
      // A compile or link log wins over the generic text.
      if (!this.initError) this.initError = 'Shader compilation failed';
      return false;
    }
    this.vao = gl.createVertexArray();
    gl.bindVertexArray(this.vao);
    this.buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, this.buffer);
    gl.bufferData(gl.ARRAY_BUFFER, QUAD, gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 16, 0);
    gl.enableVertexAttribArray(1);
    gl.vertexAttribPointer(1, 2, gl.FLOAT, false, 16, 8);
    for (const name of TEXTURES_2D) this[name] = this.newTexture();
    this.transparentTexture = this.newTexture();
    for (const name of ['transparentTexture', 'softSourceTexture', 'softTexture', 'maskTexture']) {
      this.uploadTransparent(this[name], gl.NEAREST);
    }
    this.motionFramebuffer = gl.createFramebuffer();
    return !gl.isContextLost();
  }

  newTexture() {
    const gl = this.gl;
    const texture = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, texture);
    this.textureParams(gl.LINEAR);
    return texture;
  }

  textureParams(filter, minFilter = filter) {
    const gl = this.gl;
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, minFilter);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filter);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  }

  uploadTransparent(texture, filter = this.gl.LINEAR) {
    const gl = this.gl;
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    this.textureParams(filter);
  }

  /** The largest output edge: the least of the texture, renderbuffer and viewport limits; 0 without WebGL2. */
  maxOutputEdge() {
    if (!this.initContext()) return 0;
    const gl = this.gl;
    const dims = gl.getParameter(gl.MAX_VIEWPORT_DIMS);
    return Math.min(gl.getParameter(gl.MAX_TEXTURE_SIZE), gl.getParameter(gl.MAX_RENDERBUFFER_SIZE), dims[0], dims[1]);
  }

  uniforms(program) {
    let map = this.locations.get(program);
    if (!map) {
      map = new Map();
      this.locations.set(program, map);
    }
    return (name) => {
      if (!map.has(name)) map.set(name, this.gl.getUniformLocation(program, name));
      return map.get(name);
    };
  }

  bind(unit, texture, target = this.gl.TEXTURE_2D) {
    const gl = this.gl;
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(target, texture);
  }

  /** Uploads an image or canvas as RGBA8, not premultiplied, linear and clamped. */
  uploadImage(texture, unit, source) {
    const gl = this.gl;
    this.bind(unit, texture);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, source);
    this.textureParams(gl.LINEAR);
  }

  /** Loads a 3D table into a slot unless it holds it already; `entry` is {id, table} or null. */
  uploadVolume(slot, entry) {
    const gl = this.gl;
    const key = entry ? `${entry.id}#${lookRegistryVersion()}` : '#identity';
    if (!entry && slot.key !== null) {
      this.bind(slot.unit, slot.texture, gl.TEXTURE_3D);
      return;
    }
    if (slot.key !== key || !slot.texture) {
      if (!slot.texture) slot.texture = gl.createTexture();
      this.bind(slot.unit, slot.texture, gl.TEXTURE_3D);
      const size = entry ? entry.table.size : 2;
      const data = entry ? entry.table.data : IDENTITY_2;
      gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
      gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
      gl.texImage3D(gl.TEXTURE_3D, 0, gl.RGBA16F, size, size, size, 0, gl.RGBA, gl.FLOAT, data);
      for (const [p, v] of [[gl.TEXTURE_MIN_FILTER, gl.LINEAR], [gl.TEXTURE_MAG_FILTER, gl.LINEAR], [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE],
        [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_R, gl.CLAMP_TO_EDGE]]) gl.texParameteri(gl.TEXTURE_3D, p, v);
      const domain = cubeDomainTransform(entry?.table);
      Object.assign(slot, { key, size, scale: domain.scale, offset: domain.offset });
    } else {
      this.bind(slot.unit, slot.texture, gl.TEXTURE_3D);
    }
  }

  /** Binds a film texture {key, image} (or none) to its slot, uploading it when the overlay changed. */
  bindFilmTexture(slot, given) {
    const gl = this.gl;
    if (!slot.texture) {
      slot.texture = this.newTexture();
      this.uploadTransparent(slot.texture);
      slot.key = '#empty';
    }
    this.bind(slot.unit, slot.texture);
    if (!given || given.key === slot.key) return;
    const [w, h] = imageSize(given.image);
    if (!(w > 0 && h > 0)) throw new ColorPipelineError('too_large', `Film texture ${given.key} has no pixels`);
    let source = given.image;
    let scratch = null;
    if (Math.max(w, h) > FILM_TEXTURE_EDGE) {
      const [sw, sh] = fitLongEdge(w, h, FILM_TEXTURE_EDGE);
      scratch = scaledCanvas(given.image, sw, sh);
      if (!scratch) throw new ColorPipelineError('too_large', `Cannot allocate a ${sw}×${sh} canvas`);
      source = scratch;
    }
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, source);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.generateMipmap(gl.TEXTURE_2D);
    this.textureParams(gl.LINEAR, gl.LINEAR_MIPMAP_LINEAR);
    releaseCanvas(scratch);
    slot.key = given.key;
    slot.aspect = w / h;
  }

  /** A pass target of w × h on the shared framebuffer; too_large with `message` when it is incomplete. */
  passTarget(texture, unit, w, h, message) {
    const gl = this.gl;
    this.bind(unit, texture);
    if (this.floatTargets) gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, w, h, 0, gl.RGBA, gl.HALF_FLOAT, null);
    else gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
    this.textureParams(gl.LINEAR);
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.motionFramebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
    if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) {
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      throw new ColorPipelineError('too_large', message);
    }
    gl.viewport(0, 0, w, h);
  }

  /** The uniforms every program shares: colour sync and the subject mask. */
  commonUniforms(loc, plan) {
    const gl = this.gl;
    gl.uniform1i(loc('u_sync'), UNIT.sync);
    gl.uniform1f(loc('u_syncSize'), this.syncSlot.size);
    gl.uniform1f(loc('u_syncStrength'), plan.syncStrength);
    gl.uniform3fv(loc('u_syncScale'), this.syncSlot.scale);
    gl.uniform3fv(loc('u_syncOffset'), this.syncSlot.offset);
    gl.uniform1i(loc('u_mask'), UNIT.mask);
    gl.uniform1i(loc('u_maskMode'), plan.mask.mode);
    gl.uniform4fv(loc('u_ellipse'), plan.mask.ellipse);
  }

  /** One render; see `GradeRenderer.renderGraded` for the contract. */
  render(image, w, h, adjustments, mask, frameAspect, textures) {
    const wi = Math.round(w);
    const hi = Math.round(h);
    if (!this.initContext()) throw new ColorPipelineError('webgl_unavailable', this.initError ?? 'WebGL2 is not available');
    const gl = this.gl;
    if (gl.isContextLost()) throw new ColorPipelineError('context_lost', 'The GPU context was lost before grading');
    const m = this.maxOutputEdge();
    if (wi > m || hi > m) throw new ColorPipelineError('too_large', `Output ${wi}×${hi} exceeds the GPU limit of ${m} px`);
    const canvas = this.canvas;
    if (canvas.width !== wi || canvas.height !== hi) {
      canvas.width = wi;
      canvas.height = hi;
    }
    if (gl.isContextLost()) throw new ColorPipelineError('context_lost', 'The GPU context was lost while allocating the output buffer');
    if (gl.drawingBufferWidth !== wi || gl.drawingBufferHeight !== hi) {
      throw new ColorPipelineError('too_large', `GPU allocated ${gl.drawingBufferWidth}×${gl.drawingBufferHeight} for ${wi}×${hi}`);
    }
    const [srcWidth, srcHeight] = imageSize(image);
    const plan = gradePlan(adjustments, { width: wi, height: hi, srcWidth, srcHeight, frameAspect, mask, textures });
    gl.bindVertexArray(this.vao);

    // Inputs: the photo, the neighbourhood source, the subject matte, the sync table.
    this.uploadImage(this.imageTexture, UNIT.image, image);
    if (plan.detailCopy) {
      const copy = scaledCanvas(image, plan.detailCopy[0], plan.detailCopy[1]);
      if (!copy) throw new ColorPipelineError('too_large', `Cannot allocate a ${plan.detailCopy[0]}×${plan.detailCopy[1]} canvas`);
      this.uploadImage(this.detailTexture, UNIT.detail, copy);
      releaseCanvas(copy);
    } else {
      this.bind(UNIT.detail, this.imageTexture);
    }
    if (plan.subjectProtectionActive && mask?.kind === 'matte' && mask.image) this.uploadImage(this.maskTexture, UNIT.mask, mask.image);
    else this.uploadTransparent(this.maskTexture);
    this.bind(UNIT.mask, this.maskTexture);
    this.uploadVolume(this.syncSlot, plan.sync);

    // Motion blur pass.
    if (plan.motion) {
      const [pw, ph] = plan.motion.size;
      this.passTarget(this.motionTexture, UNIT.motion, pw, ph, `Motion blur pass ${pw}×${ph} could not be allocated`);
      this.bind(UNIT.detail, plan.detailCopy ? this.detailTexture : this.imageTexture);
      this.bind(UNIT.mask, this.maskTexture);
      this.bind(UNIT.sync, this.syncSlot.texture, gl.TEXTURE_3D);
      gl.useProgram(this.blurProgram);
      const loc = this.uniforms(this.blurProgram);
      this.commonUniforms(loc, plan);
      gl.uniform1i(loc('u_detail'), UNIT.detail);
      gl.uniform2fv(loc('u_motionVec'), plan.motion.vector);
      gl.uniform1f(loc('u_subjectProtect'), plan.mask.protection);
      gl.drawArrays(gl.TRIANGLES, 0, 6);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    }

    // Soft blur pass.
    if (plan.soft) {
      const [sw, sh] = plan.soft.size;
      const small = scaledCanvas(image, sw, sh);
      if (!small) throw new ColorPipelineError('too_large', `Soft blur pass ${sw}×${sh} could not be allocated`);
      this.uploadImage(this.softSourceTexture, UNIT.softSrc, small);
      releaseCanvas(small);
      this.passTarget(this.softTexture, UNIT.softTex, sw, sh, `Soft blur pass ${sw}×${sh} could not be allocated`);
      this.bind(UNIT.softSrc, this.softSourceTexture);
      this.bind(UNIT.sync, this.syncSlot.texture, gl.TEXTURE_3D);
      gl.useProgram(this.softProgram);
      const loc = this.uniforms(this.softProgram);
      this.commonUniforms(loc, plan);
      gl.uniform1i(loc('u_softSrc'), UNIT.softSrc);
      gl.uniform2fv(loc('u_softRadius'), plan.soft.radius);
      gl.uniform3fv(loc('u_softTaps'), new Float32Array(SOFT_TAPS.flat()));
      gl.drawArrays(gl.TRIANGLES, 0, 6);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    }

    // The main grade.
    this.uploadVolume(this.lutSlot, plan.look);
    this.bindFilmTexture(this.leakSlot, plan.leak);
    this.bindFilmTexture(this.dustSlot, plan.dust);
    this.bind(UNIT.image, this.imageTexture);
    this.bind(UNIT.detail, plan.detailCopy ? this.detailTexture : this.imageTexture);
    this.bind(UNIT.mask, this.maskTexture);
    this.bind(UNIT.motion, this.motionTexture);
    this.bind(UNIT.sync, this.syncSlot.texture, gl.TEXTURE_3D);
    this.bind(UNIT.softTex, this.softTexture);
    gl.useProgram(this.program);
    const loc = this.uniforms(this.program);
    this.commonUniforms(loc, plan);
    for (const [name, unit] of [['u_image', UNIT.image], ['u_lut', UNIT.lut], ['u_detail', UNIT.detail], ['u_motionTex', UNIT.motion],
      ['u_leakTex', UNIT.leak], ['u_dustTex', UNIT.dust], ['u_softTex', UNIT.softTex]]) gl.uniform1i(loc(name), unit);
    VALUE_KEYS.forEach((key, i) => gl.uniform1f(loc(`u_${key}`), plan.values[i]));
    gl.uniform2fv(loc('u_texelSize'), plan.texel);
    gl.uniform2fv(loc('u_grainCells'), plan.grainCells);
    gl.uniform1f(loc('u_cellsPerPixel'), plan.cellsPerPixel);
    gl.uniform1f(loc('u_lutSize'), this.lutSlot.size);
    gl.uniform3fv(loc('u_lutScale'), this.lutSlot.scale);
    gl.uniform3fv(loc('u_lutOffset'), this.lutSlot.offset);
    gl.uniform1f(loc('u_subjectProtect'), plan.mask.protection);
    gl.uniform2fv(loc('u_matteFeather'), plan.mask.feather);
    gl.uniform1f(loc('u_motionOn'), plan.motion ? 1 : 0);
    gl.uniform1f(loc('u_softOn'), plan.soft ? 1 : 0);
    gl.uniform1f(loc('u_hslOn'), plan.hsl ? 1 : 0);
    gl.uniform3fv(loc('u_hsl'), plan.hsl ?? new Float32Array(24));
    gl.uniform1f(loc('u_leakTexOn'), plan.leak ? 1 : 0);
    gl.uniform1f(loc('u_dustTexOn'), plan.dust ? 1 : 0);
    const rows = (xf) => [xf.slice(0, 3), xf.slice(3, 6)];
    const [leakS, leakT] = rows(plan.leak?.xf ?? [1, 0, 0, 0, 1, 0]);
    const [dustS, dustT] = rows(plan.dust?.xf ?? [1, 0, 0, 0, 1, 0]);
    const [frameS, frameT] = rows(plan.frameXf);
    gl.uniform3fv(loc('u_leakXfS'), leakS);
    gl.uniform3fv(loc('u_leakXfT'), leakT);
    gl.uniform3fv(loc('u_dustXfS'), dustS);
    gl.uniform3fv(loc('u_dustXfT'), dustT);
    gl.uniform3fv(loc('u_frameXfS'), frameS);
    gl.uniform3fv(loc('u_frameXfT'), frameT);
    gl.viewport(0, 0, wi, hi);
    gl.drawArrays(gl.TRIANGLES, 0, 6);
    if (gl.isContextLost()) throw new ColorPipelineError('context_lost', 'The GPU context was lost while grading');

    const out = createCanvas(wi, hi);
    const ctx = out?.getContext('2d');
    if (!ctx || out.width !== wi || out.height !== hi) throw new ColorPipelineError('too_large', `Cannot allocate a ${wi}×${hi} canvas`);
    ctx.drawImage(canvas, 0, 0);
    if (Math.max(wi, hi) > 4096 && !gl.isContextLost()) this.shrink();
    return out;
  }

  /** After a large output: every 2D texture and the hidden canvas go down to 1 × 1. */
  shrink() {
    for (const name of TEXTURES_2D) this.uploadTransparent(this[name]);
    this.canvas.width = 1;
    this.canvas.height = 1;
  }
}
