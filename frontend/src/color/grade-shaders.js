// GLSL sources of the grading programs: one vertex shader and three
// fragment programs (the main grade, the directional motion blur and the
// soft blur). The software grade (grade-software.js) computes the same steps
// with the same constants; keep the two in step.

export const VERTEX_SHADER = `#version 300 es
in vec2 a_position;
in vec2 a_texCoord;
out vec2 v_texCoord;
void main() {
  v_texCoord = a_texCoord;
  gl_Position = vec4(a_position, 0.0, 1.0);
}
`;

const HEADER = `#version 300 es
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp sampler3D;
in vec2 v_texCoord;
out vec4 outColor;
`;

// Colour sync and the subject mask: used by all three programs.
const COMMON = `
uniform sampler3D u_sync;
uniform float u_syncSize;
uniform float u_syncStrength;
uniform vec3 u_syncScale;
uniform vec3 u_syncOffset;
uniform sampler2D u_mask;
uniform int u_maskMode;
uniform vec4 u_ellipse;

float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

vec3 syncColor(vec3 c) {
  if (u_syncStrength <= 0.0) return c;
  vec3 p = clamp(c * u_syncScale + u_syncOffset, 0.0, 1.0);
  vec3 coord = p * (u_syncSize - 1.0) / u_syncSize + 0.5 / u_syncSize;
  return mix(c, texture(u_sync, coord).rgb, u_syncStrength);
}

float subjectAt(vec2 uv) {
  if (u_maskMode == 2) {
    vec2 d = (uv - u_ellipse.xy) / max(u_ellipse.zw, vec2(0.0001));
    return 1.0 - smoothstep(0.72, 1.08, length(d));
  }
  if (u_maskMode == 1) return texture(u_mask, uv).a;
  return 0.0;
}
`;

export const MOTION_SHADER = `${HEADER}${COMMON}
uniform sampler2D u_detail;
uniform vec2 u_motionVec;
uniform float u_subjectProtect;
void main() {
  vec2 uv = v_texCoord;
  vec3 sum = vec3(0.0);
  float total = 0.0;
  for (int i = 0; i <= 128; i++) {
    float s = float(i) / 128.0 * 2.0 - 1.0;
    vec2 p = uv + u_motionVec * s;
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) continue;
    vec3 c = syncColor(texture(u_detail, p).rgb);
    float l = luma(c);
    float w = (1.0 - 0.22 * abs(s)) * (1.0 + 0.45 * l * l);
    if (u_subjectProtect > 0.0) w *= 1.0 - 0.98 * u_subjectProtect * subjectAt(p);
    sum += c * c * w;
    total += w;
  }
  vec3 result = total <= 0.0001 ? syncColor(texture(u_detail, uv).rgb) : sqrt(clamp(sum / total, 0.0, 1.0));
  outColor = vec4(result, 1.0);
}
`;

export const SOFT_SHADER = `${HEADER}${COMMON}
uniform sampler2D u_softSrc;
uniform vec2 u_softRadius;
uniform vec3 u_softTaps[64];
void main() {
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 64; i++) {
    vec3 tap = u_softTaps[i];
    vec2 p = clamp(v_texCoord + tap.xy * u_softRadius, 0.0, 1.0);
    sum += syncColor(texture(u_softSrc, p).rgb) * tap.z;
  }
  outColor = vec4(clamp(sum, 0.0, 1.0), 1.0);
}
`;

export const MAIN_SHADER = `${HEADER}${COMMON}
uniform sampler2D u_image;
uniform sampler3D u_lut;
uniform sampler2D u_detail;
uniform sampler2D u_motionTex;
uniform sampler2D u_leakTex;
uniform sampler2D u_dustTex;
uniform sampler2D u_softTex;

uniform vec2 u_texelSize;
uniform vec2 u_grainCells;
uniform float u_cellsPerPixel;
uniform float u_lutSize;
uniform vec3 u_lutScale;
uniform vec3 u_lutOffset;
uniform float u_subjectProtect;
uniform vec2 u_matteFeather;
uniform float u_motionOn;
uniform float u_softOn;
uniform float u_hslOn;
uniform vec3 u_hsl[8];
uniform float u_leakTexOn;
uniform float u_dustTexOn;
uniform vec3 u_leakXfS;
uniform vec3 u_leakXfT;
uniform vec3 u_dustXfS;
uniform vec3 u_dustXfT;
uniform vec3 u_frameXfS;
uniform vec3 u_frameXfT;

uniform float u_exposure;
uniform float u_contrast;
uniform float u_highlights;
uniform float u_shadows;
uniform float u_whites;
uniform float u_blacks;
uniform float u_temperature;
uniform float u_tint;
uniform float u_vibrance;
uniform float u_saturation;
uniform float u_clarity;
uniform float u_dehaze;
uniform float u_vignette;
uniform float u_grain;
uniform float u_halation;
uniform float u_skinSmoothing;
uniform float u_skinToneWarmth;
uniform float u_skinProtection;
uniform float u_lutIntensity;
uniform float u_shoulder;
uniform float u_chromatic;
uniform float u_filmBlur;
uniform float u_halationSpread;
uniform float u_grainSize;
uniform float u_grainColor;
uniform float u_paperTexture;
uniform float u_dustScratches;
uniform float u_lightLeak;
uniform float u_lightLeakAngle;

const float CENTRES[8] = float[8](29.0, 60.0, 105.0, 142.0, 195.0, 262.0, 300.0, 335.0);

float detectSkinMask(vec3 c) {
  float y = luma(c);
  float cb = 0.5 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b;
  float cr = 0.5 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b;
  float chroma = clamp(1.0 - max(abs(cb - 0.43) / 0.11, abs(cr - 0.58) / 0.12), 0.0, 1.0);
  float lumaScore = smoothstep(0.12, 0.25, y) * (1.0 - smoothstep(0.88, 0.98, y));
  float warm = (c.b <= c.g && c.r >= 0.92 * c.g) ? 1.0 : 0.0;
  return chroma * lumaScore * mix(0.4, 1.0, warm);
}

float hash2(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

float valueNoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  float a = hash2(i);
  float b = hash2(i + vec2(1.0, 0.0));
  float c = hash2(i + vec2(0.0, 1.0));
  float d = hash2(i + vec2(1.0, 1.0));
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

vec3 filmTextures(vec2 cell) {
  vec3 v = vec3(0.0);
  if (u_grain > 0.005) {
    vec2 gp = cell / (1.0 + u_grainSize / 100.0 * 1.65);
    float mono = valueNoise(gp) - 0.5;
    vec3 g = vec3(mono);
    if (u_grainColor > 0.005) {
      vec3 coloured = vec3(mono, valueNoise(gp + vec2(37.2, 19.8)) - 0.5, valueNoise(gp + vec2(73.6, 53.4)) - 0.5);
      g = mix(g, coloured, clamp(u_grainColor / 100.0, 0.0, 1.0));
    }
    v += g * u_grain / 100.0 * 0.14;
  }
  if (u_paperTexture > 0.005) {
    float fine = valueNoise(0.32 * cell) - 0.5;
    float weave = valueNoise(0.08 * cell + vec2(11.3, 27.1)) - 0.5;
    float p = (0.62 * fine + 0.38 * weave) * u_paperTexture / 100.0 * 0.11;
    v += vec3(p, 0.96 * p, 0.88 * p);
  }
  if (u_dustScratches > 0.005 && u_dustTexOn < 0.5) {
    float speck = smoothstep(0.84, 0.96, valueNoise(0.45 * cell + vec2(91.7, 43.2))) * 0.32;
    float lineX = valueNoise(vec2(0.65 * cell.x, 0.015 * cell.y + 17.4));
    float lineMask = valueNoise(0.04 * cell + vec2(5.2, 61.8));
    float scratch = smoothstep(0.88, 0.97, lineX) * smoothstep(0.55, 0.85, lineMask) * 0.24;
    float e = (speck + scratch) * u_dustScratches / 100.0;
    v += vec3(e, 0.95 * e, 0.88 * e);
  }
  return v;
}

float insideUnit(vec2 p) {
  return (p.x >= -0.0001 && p.x <= 1.0001 && p.y >= -0.0001 && p.y <= 1.0001) ? 1.0 : 0.0;
}

vec3 srgbDecode(vec3 v) {
  vec3 lo = v / 12.92;
  vec3 hi = pow((v + 0.055) / 1.055, vec3(2.4));
  return mix(hi, lo, step(v, vec3(0.04045)));
}

vec3 srgbEncode(vec3 x) {
  x = max(x, vec3(0.0));
  vec3 lo = 12.92 * x;
  vec3 hi = 1.055 * pow(x, vec3(1.0 / 2.4)) - 0.055;
  return vec3(x.r <= 0.0031308 ? lo.r : hi.r, x.g <= 0.0031308 ? lo.g : hi.g, x.b <= 0.0031308 ? lo.b : hi.b);
}

vec3 linToOklab(vec3 c) {
  float l = 0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b;
  float m = 0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b;
  float s = 0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b;
  l = pow(max(l, 0.0), 1.0 / 3.0);
  m = pow(max(m, 0.0), 1.0 / 3.0);
  s = pow(max(s, 0.0), 1.0 / 3.0);
  return vec3(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
              1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
              0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s);
}

vec3 oklabToLin(vec3 lab) {
  float l = lab.x + 0.3963377774 * lab.y + 0.2158037573 * lab.z;
  float m = lab.x - 0.1055613458 * lab.y - 0.0638541728 * lab.z;
  float s = lab.x - 0.0894841775 * lab.y - 1.2914855480 * lab.z;
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  return vec3(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
              -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
              -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s);
}

vec3 oklchToLin(float L, float C, float h) { return oklabToLin(vec3(L, C * cos(h), C * sin(h))); }

bool inSrgbGamut(vec3 lin) {
  return all(greaterThanEqual(lin, vec3(-0.0001))) && all(lessThanEqual(lin, vec3(1.0001)));
}

vec3 applyHsl(vec3 c) {
  vec3 lab = linToOklab(srgbDecode(c));
  float chroma = length(lab.yz);
  float gate = smoothstep(0.0, 0.04, chroma);
  if (gate <= 0.0) return c;
  float hue = degrees(atan(lab.z, lab.y));
  if (hue < 0.0) hue += 360.0;
  if (hue >= 360.0) hue -= 360.0;
  float hh = hue < CENTRES[0] ? hue + 360.0 : hue;
  int i0 = 7;
  float t = 0.0;
  for (int i = 0; i < 8; i++) {
    float c0 = CENTRES[i];
    float c1 = i == 7 ? CENTRES[0] + 360.0 : CENTRES[i + 1];
    if (hh >= c0 && hh < c1) { i0 = i; t = (hh - c0) / (c1 - c0); break; }
  }
  vec3 d = mix(u_hsl[i0], u_hsl[(i0 + 1) % 8], t) * gate;
  if (all(lessThan(abs(d), vec3(0.0001)))) return c;
  float h = radians(hue + 25.0 * d.x);
  float C = d.y < 0.0 ? max(0.0, chroma * (1.0 + d.y)) : chroma * (1.0 + 0.55 * d.y);
  float L = d.z < 0.0 ? clamp(lab.x * (1.0 + 0.3 * d.z), 0.0, 1.0) : clamp(lab.x + (1.0 - lab.x) * 0.3 * d.z, 0.0, 1.0);
  vec3 lin = oklchToLin(L, C, h);
  if (!inSrgbGamut(lin)) {
    float lo = 0.0;
    float hi = C;
    for (int k = 0; k < 12; k++) {
      float mid = (lo + hi) * 0.5;
      if (inSrgbGamut(oklchToLin(L, mid, h))) lo = mid; else hi = mid;
    }
    lin = oklchToLin(L, lo, h);
  }
  return clamp(srgbEncode(lin), 0.0, 1.0);
}

vec3 readPhoto(vec2 uv) { return syncColor(texture(u_image, uv).rgb); }
vec3 readDetail(vec2 uv) { return syncColor(texture(u_detail, uv).rgb); }

const vec2 NEIGHBOURS[8] = vec2[8](vec2(1.5, 0.0), vec2(-1.5, 0.0), vec2(0.0, 1.5), vec2(0.0, -1.5),
                                   vec2(1.2, 1.2), vec2(-1.2, 1.2), vec2(1.2, -1.2), vec2(-1.2, -1.2));

void main() {
  vec2 uv = v_texCoord;
  vec4 photo = texture(u_image, uv);
  vec3 c = syncColor(photo.rgb);

  if (u_chromatic > 0.005) {
    vec2 d = uv - vec2(0.5);
    float edge = smoothstep(0.18, 0.95, length(d) / 0.70710678) * u_chromatic / 100.0;
    vec2 shift = d * u_texelSize * 14.0 * edge;
    c.r = readPhoto(clamp(uv + shift, 0.0, 1.0)).r;
    c.b = readPhoto(clamp(uv - shift, 0.0, 1.0)).b;
  }

  if (u_softOn > 0.5) c = texture(u_softTex, vec2(uv.x, 1.0 - uv.y)).rgb;

  float skin = detectSkinMask(c);

  if (u_skinSmoothing > 0.005 || abs(u_clarity) > 0.005 || u_halation > 0.005 || u_filmBlur > 0.005) {
    vec3 bilateral = c * 0.28;
    float weight = 0.28;
    vec3 sum = c;
    vec3 samples[8];
    for (int i = 0; i < 8; i++) {
      vec3 s = readDetail(uv + NEIGHBOURS[i] * 1.8 * u_texelSize);
      samples[i] = s;
      vec3 diff = s - c;
      float w = exp(-36.0 * dot(diff, diff)) * 0.09;
      bilateral += s * w;
      weight += w;
      sum += s;
    }
    vec3 localMean = sum / 9.0;
    vec3 bleed = vec3(0.0);
    if (u_halation > 0.005) {
      bool reread = u_halationSpread > 0.005;
      float scale = 1.8 * (1.0 + 1.6 * u_halationSpread / 100.0);
      for (int i = 0; i < 8; i++) {
        vec3 s = reread ? readDetail(uv + NEIGHBOURS[i] * scale * u_texelSize) : samples[i];
        if (luma(s) >= 0.72) bleed += max(vec3(0.0), s - 0.72);
      }
    }
    c = mix(c, bilateral / max(0.0001, weight), u_skinSmoothing / 100.0 * skin * 0.85);
    if (abs(u_clarity) > 0.005) {
      float l = luma(c);
      float m = 4.0 * l * (1.0 - l);
      c = clamp(c + (c - localMean) * u_clarity / 100.0 * 0.45 * m * (1.0 - 0.5 * skin), 0.0, 1.0);
    }
    if (u_filmBlur > 0.005) c = mix(c, mix(localMean, max(c, localMean), 0.35), u_filmBlur / 100.0 * 0.55);
    if (u_halation > 0.005) c = clamp(c + bleed / 8.0 * vec3(1.0, 0.32, 0.12) * u_halation / 100.0 * 1.25, 0.0, 1.0);
  }

  if (u_motionOn > 0.5) {
    vec3 streak = texture(u_motionTex, vec2(uv.x, 1.0 - uv.y)).rgb;
    float keep = 0.0;
    if (u_subjectProtect > 0.0) {
      float m = subjectAt(uv);
      if (u_maskMode == 1) {
        float ring = 0.0;
        for (int k = 0; k < 8; k++) {
          float a = float(k) * 0.785398;
          ring += subjectAt(uv + vec2(cos(a), sin(a)) * u_matteFeather);
        }
        m = (2.0 * m + ring) / 10.0;
      }
      keep = u_subjectProtect * m;
    }
    c = mix(streak, c, keep);
  }

  if (abs(u_skinToneWarmth) > 0.005 && skin > 0.01) {
    float k = u_skinToneWarmth / 50.0 * skin * 0.06;
    c = clamp(c + vec3(1.1 * k, 0.35 * k, -0.4 * k), 0.0, 1.0);
  }

  c = c * exp2(u_exposure);
  float t = u_temperature / 100.0 * 0.14;
  float n = u_tint / 100.0 * 0.10;
  c = clamp(c + vec3(t, -n, -t), 0.0, 1.0);

  if (abs(u_dehaze) > 0.005) {
    float d = u_dehaze / 100.0 * 0.25;
    c = clamp((c - 0.35 * d) / max(0.2, 1.0 - 0.35 * d), 0.0, 1.0);
  }

  {
    float L = luma(c);
    float hi = clamp(L, 0.0, 1.0);
    float lo = clamp(1.0 - L, 0.0, 1.0);
    float delta = u_shadows / 100.0 * 0.28 * pow(lo, 1.8) + u_highlights / 100.0 * 0.28 * pow(hi, 1.8)
      + u_blacks / 100.0 * 0.20 * pow(lo, 3.2) + u_whites / 100.0 * 0.20 * pow(hi, 3.2);
    c = clamp(c + delta, 0.0, 1.0);
  }

  c = clamp((c - 0.5) * (1.0 + u_contrast / 100.0 * 0.55) + 0.5, 0.0, 1.0);

  if (u_shoulder > 0.005) {
    float k = u_shoulder / 100.0 * 0.65;
    vec3 over = max(vec3(0.0), c - 0.62);
    vec3 compressed = min(c, vec3(0.62)) + over / (1.0 + over * 2.2 * k / max(0.05, 1.0 - 0.62));
    c = clamp(mix(c, compressed, k), 0.0, 1.0);
  }

  if (u_hslOn > 0.5) c = applyHsl(c);

  {
    float L = luma(c);
    float spread = max(c.r, max(c.g, c.b)) - min(c.r, min(c.g, c.b));
    float boost = u_vibrance / 100.0 * (1.0 - spread) * (1.0 - 0.45 * skin);
    float f = max(0.0, 1.0 + u_saturation / 100.0 + boost);
    c = clamp(mix(vec3(L), c, f), 0.0, 1.0);
  }

  if (u_lutIntensity > 0.005) {
    vec3 p = clamp(clamp(c, 0.0, 1.0) * u_lutScale + u_lutOffset, 0.0, 1.0);
    vec3 coord = p * (u_lutSize - 1.0) / u_lutSize + 0.5 / u_lutSize;
    vec3 graded = texture(u_lut, coord).rgb;
    float protect = u_skinProtection / 100.0 * skin * 0.65;
    c = mix(c, graded, clamp(u_lutIntensity / 100.0 * (1.0 - protect), 0.0, 1.0));
  }

  if (abs(u_vignette) > 0.005) {
    vec2 d = uv - 0.5;
    float q = 2.2 * dot(d, d);
    c = clamp(c * (1.0 - u_vignette / 100.0 * smoothstep(0.15, 0.95, q) * 0.68), 0.0, 1.0);
  }

  if (u_grain > 0.005 || u_paperTexture > 0.005 || (u_dustScratches > 0.005 && u_dustTexOn < 0.5)) {
    vec2 cell = uv * u_grainCells;
    float k = u_cellsPerPixel;
    vec3 value = vec3(0.0);
    if (k <= 1.0) {
      value = filmTextures(cell);
    } else {
      int n = int(min(8.0, ceil(k)));
      for (int y = 0; y < 8; y++) {
        if (y >= n) break;
        for (int x = 0; x < 8; x++) {
          if (x >= n) break;
          value += filmTextures(cell + ((vec2(float(x), float(y)) + 0.5) / float(n) - 0.5) * k);
        }
      }
      value /= float(n * n);
    }
    c = clamp(c + value, 0.0, 1.0);
  }

  vec3 pos = vec3(uv, 1.0);
  // Film textures stay inside the frame window (a subject popping out of its frame gets none).
  float inWindow = insideUnit(vec2(dot(u_frameXfS, pos), dot(u_frameXfT, pos)));
  if (u_dustScratches > 0.005 && u_dustTexOn > 0.5) {
    vec2 st = vec2(dot(u_dustXfS, pos), dot(u_dustXfT, pos));
    vec3 dust = texture(u_dustTex, st).rgb * insideUnit(st) * inWindow;
    c = clamp(1.0 - (1.0 - c) * (1.0 - dust * u_dustScratches / 100.0), 0.0, 1.0);
  }

  if (u_lightLeak > 0.005) {
    if (u_leakTexOn > 0.5) {
      vec2 st = vec2(dot(u_leakXfS, pos), dot(u_leakXfT, pos));
      vec3 leak = texture(u_leakTex, st).rgb * insideUnit(st) * inWindow;
      c = clamp(1.0 - (1.0 - c) * (1.0 - leak * u_lightLeak / 100.0), 0.0, 1.0);
    } else {
      vec2 f = vec2(dot(u_frameXfS, pos), dot(u_frameXfT, pos));
      float theta = u_lightLeakAngle * 0.01745329252;
      vec2 q = f - 0.5;
      float edge = q.x * cos(theta) + q.y * sin(theta) + 0.5;
      float cross = -q.x * sin(theta) + q.y * cos(theta) + 0.5;
      float wave = 0.5 + 0.5 * sin(5.2 * cross + 0.8);
      float mask = pow(clamp(1.0 - edge * (1.15 + 0.35 * wave), 0.0, 1.0), 1.85);
      vec3 colour = mix(vec3(1.0, 0.26, 0.08), vec3(1.0, 0.72, 0.22), clamp(1.8 * edge, 0.0, 1.0));
      float amount = u_lightLeak / 100.0 * mask * 0.78 * insideUnit(f);
      c = clamp(1.0 - (1.0 - c) * (1.0 - colour * amount), 0.0, 1.0);
    }
  }

  outColor = vec4(c, photo.a);
}
`;

/** Samples a 3D table at the middle of a 2³ texture: a linear filter gives one half. */
export const PROBE_3D_SHADER = `${HEADER}
uniform sampler3D u_probe;
void main() { outColor = texture(u_probe, vec3(0.5)); }
`;
