// The CRT filter's WGSL: the parameter block, the shared functions and every
// pass's fragment entry point. The post-process chain puts its prelude
// (prism_postfx, prism_linear, PrismPostFxVertex) in front of it.
//
// The signal passes work at four times the colour subcarrier (4fsc): one
// texture row per scan line, the carrier advancing a quarter cycle a sample,
// so every carrier value is +-1 or 0. Signal values stay gamma-encoded, as
// video signals are; only linear filters act on them.
#include "port/crt/crt.h"

namespace port::crt {

namespace {

// Split in pieces: some compilers limit the length of one literal.
constexpr const char kBlock[] = R"(
struct Crt {
  beam : vec4f,
  shape : vec4f,
  mask : vec4f,
  glow : vec4f,
  conv_rg : vec4f,
  conv_b : vec4f,
  gamma : vec4f,
  dcopy : vec4f,
  dcopy2 : vec4f,
  sig0 : vec4f,
  sig1 : vec4f,
  sig2 : vec4f,
  sig3 : vec4f,
  sig4 : vec4f,
  sigr : vec4f,
  k_y : array<vec4f, 9>,
  k_ca : array<vec4f, 9>,
  k_cb : array<vec4f, 9>,
  k_sep : array<vec4f, 9>,
  k_trap : array<vec4f, 9>,
  k_dc : array<vec4f, 9>,
  k_dy : array<vec4f, 9>,
};
@group(0) @binding(1) var<uniform> crt : Crt;
@group(0) @binding(3) var tex0 : texture_2d<f32>;
@group(0) @binding(4) var tex1 : texture_2d<f32>;
@group(0) @binding(5) var tex2 : texture_2d<f32>;

const K_Y = 0u;
const K_CA = 1u;
const K_CB = 2u;
const K_SEP = 3u;
const K_TRAP = 4u;
const K_DC = 5u;
const K_DY = 6u;
const TAU = 6.2831853;

fn kernel_row(k : u32, row : i32) -> vec4f {
  switch k {
    case 0u: { return crt.k_y[row]; }
    case 1u: { return crt.k_ca[row]; }
    case 2u: { return crt.k_cb[row]; }
    case 3u: { return crt.k_sep[row]; }
    case 4u: { return crt.k_trap[row]; }
    case 5u: { return crt.k_dc[row]; }
    default: { return crt.k_dy[row]; }
  }
}

// The tap of offset n (-16 .. 16) of a kernel.
fn tap(k : u32, n : i32) -> f32 {
  let i = clamp(n, -16, 16) + 16;
  return kernel_row(k, i / 4)[i % 4];
}

fn radius(r : f32) -> i32 { return clamp(i32(r), 0, 16); }

fn rgb_to_yiq(c : vec3f) -> vec3f {
  return vec3f(0.299 * c.r + 0.587 * c.g + 0.114 * c.b,
               0.5959 * c.r - 0.2746 * c.g - 0.3213 * c.b,
               0.2115 * c.r - 0.5227 * c.g + 0.3112 * c.b);
}

fn yiq_to_rgb(c : vec3f) -> vec3f {
  return vec3f(c.x + 0.9563 * c.y + 0.6210 * c.z,
               c.x - 0.2721 * c.y - 0.6474 * c.z,
               c.x - 1.1070 * c.y + 1.7046 * c.z);
}

fn hash3(a : u32, b : u32, c : u32) -> u32 {
  var h = (a * 0x8da6b343u) ^ (b * 0xd8163841u) ^ (c * 0xcb1ab31fu);
  h ^= h >> 16u;
  h *= 0x7feb352du;
  h ^= h >> 15u;
  h *= 0x846ca68bu;
  h ^= h >> 16u;
  return h;
}

fn uniform01(h : u32) -> f32 { return f32(h >> 8u) / 16777216.0; }

// The chroma of a signal q samples late, seen at this sample's carrier phase.
fn quarter_turn(iq : vec2f, q : i32) -> vec2f {
  switch q & 3 {
    case 1: { return vec2f(-iq.y, iq.x); }
    case 2: { return -iq; }
    case 3: { return vec2f(iq.y, -iq.x); }
    default: { return iq; }
  }
}

// The subcarrier phase of a texture row, in quarter cycles.
fn row_phase(row : i32) -> i32 {
  let k = i32(crt.sig1.x) & 3;
  if (crt.sig1.z > 0.5) {
    var field = k;
    if ((k & 1) != (row & 1)) { field = k - 1; }
    return (field + 2 * (row >> 1)) & 3;
  }
  return (2 * row + 2 * k) & 3;
}

fn carrier(x : i32, q : i32) -> vec2f {
  switch (x + q) & 3 {
    case 1: { return vec2f(0.0, 1.0); }
    case 2: { return vec2f(-1.0, 0.0); }
    case 3: { return vec2f(0.0, -1.0); }
    default: { return vec2f(1.0, 0.0); }
  }
}

// Past a line's end, the nearest sample of the same carrier phase.
fn fold(x : i32, w : i32) -> i32 {
  if (x < 0) { return x + 4 * ((3 - x) / 4); }
  if (x >= w) { return x - 4 * ((x - w + 4) / 4); }
  return x;
}

fn texel(x : i32, y : i32) -> vec4f { return textureLoad(tex0, vec2i(x, y), 0); }
fn sample0(uv : vec2f) -> vec3f { return textureSampleLevel(tex0, prism_linear, uv, 0.0).rgb; }

fn pixel(in : PrismPostFxVertex) -> vec2i { return vec2i(floor(in.position.xy)); }
)";

// The step dy is one EFB line in uv, and rows counts the texture rows in such a line: 1440 rows
// for 480 lines give 3, averaged at offsets -1, 0 and 1 row around the middle of the line above
// and below. The cap of 8 bounds the cost at high resolutions. The line itself is a single sample,
// so extra rendered detail survives. The three weights are used as given, and the clamp holds a
// sum above 1. It must come before the power, which needs a non-negative base; black is selected
// directly.
constexpr const char kDisplayCopy[] = R"(
// The console's display copy: the vertical filter over the EFB line above,
// the line itself and the line below (counted in EFB lines, so it follows the
// render resolution), then the display-copy gamma.
@fragment fn dcopy_filter(in : PrismPostFxVertex) -> @location(0) vec4f {
  let h = f32(textureDimensions(tex0).y);
  let dy = 1.0 / max(crt.dcopy2.y, 1.0);
  let rows = i32(clamp(round(dy * h), 1.0, 8.0));
  let row_step = 1.0 / h;
  var above = vec3f(0.0);
  var below = vec3f(0.0);
  for (var j = 0; j < rows; j++) {
    let o = (f32(j) - 0.5 * f32(rows - 1)) * row_step;
    above += sample0(vec2f(in.uv.x, in.uv.y - dy + o));
    below += sample0(vec2f(in.uv.x, in.uv.y + dy + o));
  }
  above /= f32(rows);
  below /= f32(rows);
  let here = sample0(in.uv);
  let c = clamp(above * crt.dcopy.x + here * crt.dcopy.y + below * crt.dcopy.z, vec3f(0.0), vec3f(1.0));
  let g = 1.0 / max(crt.dcopy2.x, 0.001);
  return vec4f(select(pow(c, vec3f(g)), vec3f(0.0), c <= vec3f(0.0)), 1.0);
}
)";

constexpr const char kSignal[] = R"(
// The console's video encoder input: the picture resampled to the NTSC line,
// as Y, I, Q.
@fragment fn ntsc_encode(in : PrismPostFxVertex) -> @location(0) vec4f {
  let size_in = vec2f(textureDimensions(tex0));
  let size_out = prism_postfx.output_size;
  let n = vec2i(clamp(ceil(size_in / size_out * 0.5), vec2f(1.0), vec2f(4.0, 8.0)));
  let base = floor(in.position.xy);
  var acc = vec3f(0.0);
  for (var j = 0; j < n.y; j++) {
    for (var i = 0; i < n.x; i++) {
      let o = vec2f((f32(i) + 0.5) / f32(n.x), (f32(j) + 0.5) / f32(n.y));
      acc += sample0((base + o) / size_out);
    }
  }
  acc /= f32(n.x * n.y);
  return vec4f(rgb_to_yiq(clamp(acc, vec3f(0.0), vec3f(1.0))), 1.0);
}

// The encoder's band limits (and, for RF, the tuner's response on the
// modulated signal: a complex kernel on the I/Q pair) at sample p.
fn band_limited(p : vec2i, w : i32) -> vec3f {
  let r = radius(crt.sigr.x);
  var luma = 0.0;
  var chroma = vec2f(0.0);
  for (var k = -r; k <= r; k++) {
    let t = texel(clamp(p.x - k, 0, w - 1), p.y).xyz;
    luma += tap(K_Y, k) * t.x;
    chroma += tap(K_CA, k) * t.yz + tap(K_CB, k) * vec2f(-t.z, t.y);
  }
  return vec3f(luma, chroma);
}

// Band limits; for RF also the multipath ghost, hum, interference and snow.
@fragment fn ntsc_filter(in : PrismPostFxVertex) -> @location(0) vec4f {
  let dims = vec2i(textureDimensions(tex0));
  let p = pixel(in);
  var s = band_limited(p, dims.x);
  if (crt.sig2.y > 0.0) {
    let d = i32(crt.sig2.z);
    let echo = band_limited(vec2i(p.x - d, p.y), dims.x);
    s += crt.sig2.y * vec3f(echo.x, quarter_turn(echo.yz, ((d % 4) + 4) % 4));
  }
  s *= 1.0 - crt.sig3.x * (0.5 + 0.5 * sin(TAU * (f32(p.y) / f32(dims.y) + crt.sig3.y)));
  if (crt.sig3.z > 0.0) {
    s.x += crt.sig3.z * sin(TAU * (f32(p.x) * 0.113 + f32(p.y) * 0.31 + crt.sig3.w));
  }
  if (crt.sig2.x > 0.0) {
    let seed = u32(crt.sig1.w);
    let a = uniform01(hash3(u32(p.x), u32(p.y), seed));
    let b = uniform01(hash3(u32(p.x) + 7919u, u32(p.y), seed ^ 0x5bd1e995u));
    s.x += crt.sig2.x * (a + b - 1.0) * 2.449;
  }
  return vec4f(s, 1.0);
}

// A sample as the TV receives it: luma and the modulated chroma, kept apart
// (the filters are linear, so both parts are filtered alike).
fn composite(x : i32, row : i32, w : i32) -> vec2f {
  let t = texel(fold(x, w), row);
  return vec2f(t.x, dot(t.yz, carrier(x, row_phase(row))));
}

fn combed(x : i32, row : i32, w : i32, h : i32) -> vec2f {
  let sep = i32(crt.sig1.y + 0.5);
  let here = composite(x, row, w);
  if (sep == 0) { return here; }
  let s = i32(crt.sig0.w);
  var up = row - s;
  var down = row + s;
  if (up < 0) { up = down; }
  if (down >= h) { down = up; }
  if (sep == 1) { return 0.5 * (here - composite(x, up, w)); }
  return 0.25 * (2.0 * here - composite(x, up, w) - composite(x, down, w));
}

// The TV's Y/C separation, then the chroma demodulated by the burst-locked
// carrier (to be low-passed by ntsc_decode).
@fragment fn ntsc_separate(in : PrismPostFxVertex) -> @location(0) vec4f {
  let dims = vec2i(textureDimensions(tex0));
  let p = pixel(in);
  let here = composite(p.x, p.y, dims.x);
  var luma = here.x;
  var chroma = here.y;
  if (crt.sig0.x > 1.5) {
    let r = radius(crt.sigr.y);
    var c = vec2f(0.0);
    var t = vec2f(0.0);
    for (var k = -r; k <= r; k++) {
      let v = combed(p.x - k, p.y, dims.x, dims.y);
      c += tap(K_SEP, k) * v;
      t += tap(K_TRAP, k) * v;
    }
    let a = crt.sig0.y;
    luma = (here.x - t.x) + a * (here.y - t.y);
    chroma = c.y + a * c.x;
  }
  return vec4f(luma, 2.0 * chroma * carrier(p.x, row_phase(p.y)), 1.0);
}

// The TV's luma channel (with peaking) and chroma low-pass, then Y'IQ to R'G'B'.
@fragment fn ntsc_decode(in : PrismPostFxVertex) -> @location(0) vec4f {
  let w = i32(textureDimensions(tex0).x);
  let p = pixel(in);
  var luma = 0.0;
  let ry = radius(crt.sigr.w);
  for (var k = -ry; k <= ry; k++) { luma += tap(K_DY, k) * texel(fold(p.x - k, w), p.y).x; }
  var iq = vec2f(0.0);
  let rc = radius(crt.sigr.z);
  for (var k = -rc; k <= rc; k++) { iq += tap(K_DC, k) * texel(fold(p.x - k, w), p.y).yz; }
  luma = crt.sig4.x + crt.sig4.y * luma;
  iq *= crt.sig4.y * crt.sig0.z;
  return vec4f(clamp(yiq_to_rgb(vec3f(luma, iq)), vec3f(0.0), vec3f(1.0)), 1.0);
}
)";

// crt_linearize decodes each sample before averaging, since light adds linearly: half white and
// half black at gamma 2.4 gives 0.5, while averaging first would give about 0.19. Its jitter
// depends only on the row and sig1.w, so a whole line shifts together, by at most 0.9 game pixels
// times sig2.w. A 4:3 source makes the divisor 640. crt_hsoft takes ceil(2.5 sigma) texels each
// way, 2 for sigma 0.45, and copies the texel for tiny sigmas, where the Gaussian's division would
// break down. blur9 is one half of a separable blur, so the horizontal and vertical passes belong
// together.
constexpr const char kTube[] = R"(
// The picture averaged over each scan-line band, decoded to linear light.
@fragment fn crt_linearize(in : PrismPostFxVertex) -> @location(0) vec4f {
  let size_in = vec2f(textureDimensions(tex0));
  let size_out = prism_postfx.output_size;
  let n = vec2i(clamp(ceil(size_in / size_out * 0.5), vec2f(1.0), vec2f(4.0, 8.0)));
  var base = floor(in.position.xy) / size_out;
  if (crt.sig2.w > 0.0) {
    // The TV's horizontal sync locks a little off on every line of every
    // field, plus a slow wobble; in game pixels.
    let row = u32(floor(in.position.y));
    let h = uniform01(hash3(row, u32(crt.sig1.w), 0x68e31da4u)) - 0.5;
    let wobble = sin(f32(row) * 0.045 + crt.sig1.w * 0.37);
    let src = prism_postfx.source_size;
    base.x += crt.sig2.w * (1.2 * h + 0.3 * wobble) / (480.0 * src.x / max(src.y, 1.0));
  }
  var acc = vec3f(0.0);
  for (var j = 0; j < n.y; j++) {
    for (var i = 0; i < n.x; i++) {
      let o = vec2f((f32(i) + 0.5) / f32(n.x), (f32(j) + 0.5) / f32(n.y)) / size_out;
      acc += pow(max(sample0(base + o), vec3f(1e-6)), vec3f(crt.gamma.x));
    }
  }
  return vec4f(acc / f32(n.x * n.y), 1.0);
}

// The beam's horizontal spot size.
@fragment fn crt_hsoft(in : PrismPostFxVertex) -> @location(0) vec4f {
  let p = pixel(in);
  let sigma = crt.beam.w;
  if (sigma < 0.05) { return texel(p.x, p.y); }
  let w = i32(textureDimensions(tex0).x);
  let r = clamp(i32(ceil(2.5 * sigma)), 1, 6);
  var acc = vec3f(0.0);
  var total = 0.0;
  for (var k = -r; k <= r; k++) {
    let g = exp(-0.5 * f32(k * k) / (sigma * sigma));
    acc += g * texel(clamp(p.x + k, 0, w - 1), p.y).rgb;
    total += g;
  }
  return vec4f(acc / total, 1.0);
}

fn blur9(uv : vec2f, dir : vec2f) -> vec4f {
  var acc = vec3f(0.0);
  var total = 0.0;
  for (var k = -4; k <= 4; k++) {
    let g = exp(-0.5 * f32(k * k) / (1.8 * 1.8));
    acc += g * sample0(uv + dir * f32(k));
    total += g;
  }
  return vec4f(acc / total, 1.0);
}

@fragment fn crt_blur_h(in : PrismPostFxVertex) -> @location(0) vec4f {
  return blur9(in.uv, vec2f(1.0 / prism_postfx.output_size.x, 0.0));
}

@fragment fn crt_blur_v(in : PrismPostFxVertex) -> @location(0) vec4f {
  return blur9(in.uv, vec2f(0.0, 1.0 / prism_postfx.output_size.y));
}
)";

// beam_weight has unit area, so a wider beam spreads light without adding any. With 480 lines on a
// 1440-pixel viewport, fp is 1/3 and box 1/108. Beams wider than 0.5 reach further, so scan then
// adds four lines instead of two. In apply_mask, colour 0.5 under stripes (peak about 3.66) limits
// the strength to 0.376, and its brightest phosphor lands on 1. Wide glow comes after the mask so
// that it also fills the dark gaps. The screen edge is faded before gamma encoding, in linear
// light.
constexpr const char kFinal[] = R"(
// Gamma(1 + x) for 0 <= x <= 1 (Abramowitz and Stegun 6.1.36).
fn gamma1p(x : f32) -> f32 {
  return 1.0 + x * (-0.577191652 + x * (0.988205891 + x * (-0.897056937 + x * (0.918206857 +
         x * (-0.756704078 + x * (0.482199394 + x * (-0.193527818 + x * 0.035868343)))))));
}

// The beam profile exp(-0.5 |d/s|^p) at d line spacings from a line of value
// c, its width and exponent growing with brightness, with unit area; `box`
// is the output pixel's variance, which keeps thin lines from aliasing.
fn beam_weight(d : f32, c : vec3f, box : f32) -> vec3f {
  let lc = log2(clamp(c, vec3f(1e-5), vec3f(1.0)));
  let s = mix(vec3f(crt.beam.x), vec3f(crt.beam.y), exp2(lc * crt.beam.z));
  let pw = mix(vec3f(crt.shape.x), vec3f(crt.shape.y), exp2(lc * crt.shape.z));
  let s2 = s * s + box;
  let se = sqrt(s2);
  let pe = mix(pw, vec3f(2.0), box / s2);
  let ip = 1.0 / pe;
  let norm = 2.0 * se * exp2(ip) * vec3f(gamma1p(ip.x), gamma1p(ip.y), gamma1p(ip.z));
  return exp(-0.5 * pow(max(vec3f(abs(d)) / se, vec3f(1e-6)), pe)) / norm;
}

// The scan lines around uv, for a gun offset by `off` (game pixels, lines).
fn scan(uv : vec2f, off : vec2f, box : f32) -> vec3f {
  let dims = vec2f(textureDimensions(tex0));
  let lines = dims.y;
  var spacing = 1.0;
  var field = 0.0;
  if (crt.mask.w > 0.5) {
    spacing = 2.0;
    field = crt.sig4.z;
  }
  let yf = (uv.y * lines - 0.5 + off.y - field) / spacing;
  let l0 = floor(yf);
  let d0 = yf - l0;
  let x = uv.x + off.x / dims.x;
  var first = 0;
  var last = 1;
  if (crt.beam.y > 0.5) {
    first = -1;
    last = 2;
  }
  var acc = vec3f(0.0);
  for (var k = first; k <= last; k++) {
    let row = (l0 + f32(k)) * spacing + field;
    if (row < 0.0 || row > lines - 1.0) { continue; }
    let c = sample0(vec2f(x, (row + 0.5) / lines));
    acc += c * beam_weight(d0 - f32(k), c, box);
  }
  return acc;
}

// The fraction of [t0, t1] covered by [a, b) repeated every period.
fn coverage(t0 : f32, t1 : f32, a : f32, b : f32) -> f32 {
  let f0 = floor(t0) * (b - a) + clamp(fract(t0) - a, 0.0, b - a);
  let f1 = floor(t1) * (b - a) + clamp(fract(t1) - a, 0.0, b - a);
  return (f1 - f0) / (t1 - t0);
}

// Red, green and blue stripes box-filtered over the pixel, mean 1 a channel.
fn stripes(x : f32, t : f32) -> vec3f {
  let g = 0.03;
  let t0 = (x - 0.5) / t;
  let t1 = (x + 0.5) / t;
  return vec3f(coverage(t0, t1, g, 1.0 / 3.0 - g), coverage(t0, t1, 1.0 / 3.0 + g, 2.0 / 3.0 - g),
               coverage(t0, t1, 2.0 / 3.0 + g, 1.0 - g)) / (1.0 / 3.0 - 2.0 * g);
}

fn mask_rows(y : f32, h : f32, gap : f32) -> f32 {
  return coverage((y - 0.5) / h, (y + 0.5) / h, gap * 0.5, 1.0 - gap * 0.5) / (1.0 - gap);
}

// The phosphor mask at a surface pixel, brightness-compensated: a phosphor
// cannot emit more than full drive, so bright channels lose mask contrast
// until the brightest phosphor just reaches 1, keeping a third of it.
fn apply_mask(colour : vec3f, at : vec2f) -> vec3f {
  let t = max(crt.mask.y, 1.0);
  let kind = i32(floor(crt.mask.x + 0.5));
  let stripe = 1.0 / (1.0 / 3.0 - 0.06);
  var m = vec3f(1.0);
  var peak = 2.0;
  if (kind == 0) {
    m = stripes(at.x, t);
    peak = stripe;
  } else if (kind == 1) {
    var y = at.y;
    if ((i32(floor(at.x / t)) & 1) == 1) { y += 0.5 * t; }
    m = stripes(at.x, t) * mask_rows(y, t, 0.3);
    peak = stripe / 0.7;
  } else if (kind == 2) {
    let h = 0.6 * t;
    var x = at.x;
    if ((i32(floor(at.y / h)) & 1) == 1) { x += 0.5 * t; }
    m = stripes(x, t) * mask_rows(at.y, h, 0.35);
    peak = stripe / 0.65;
  }
  let limit = clamp((1.0 / max(colour, vec3f(1e-4)) - 1.0) / (peak - 1.0), vec3f(0.0), vec3f(1.0));
  let strength = max(min(vec3f(crt.mask.z), limit), vec3f(0.35 * crt.mask.z));
  return colour * mix(vec3f(1.0), m, strength);
}

// How much of a surface pixel lies on the rounded, curved screen (0 .. 1),
// and where it samples the picture.
struct Screen {
  uv : vec2f,
  inside : f32,
  r2 : f32,
  edge : f32,
};

fn screen_at(position : vec2f) -> Screen {
  let vp = prism_postfx.viewport;
  let uv0 = (position - vp.xy) / vp.zw;
  let aspect = vp.z / vp.w;
  var p = 2.0 * uv0 - 1.0;
  let k = crt.gamma.z;
  let a2 = aspect * aspect;
  let r2 = ((p.x * aspect) * (p.x * aspect) + p.y * p.y) / (a2 + 1.0);
  let edge = min(a2, 1.0) / (a2 + 1.0);
  p *= (1.0 + k * r2) / (1.0 + k * edge);
  let half_size = vp.zw * 0.5;
  let r = crt.gamma.w * vp.w;
  let q = abs(p) * half_size - (half_size - r);
  let dist = length(max(q, vec2f(0.0))) + min(max(q.x, q.y), 0.0) - r;
  var s : Screen;
  s.uv = 0.5 * p + 0.5;
  s.inside = clamp(0.5 - dist, 0.0, 1.0);
  s.r2 = r2;
  s.edge = edge;
  return s;
}

// The tube: tex0 the soft scan-line picture, tex1 the halation glow, tex2
// the wide glow.
@fragment fn crt_final(in : PrismPostFxVertex) -> @location(0) vec4f {
  let s = screen_at(in.position.xy);
  if (s.inside <= 0.0) { return vec4f(0.0, 0.0, 0.0, 1.0); }
  let k = crt.gamma.z;
  var spacing = 1.0;
  if (crt.mask.w > 0.5) { spacing = 2.0; }
  let lines = f32(textureDimensions(tex0).y);
  let fp = lines / (prism_postfx.viewport.w * spacing) * (1.0 + 3.0 * k * s.r2) / (1.0 + k * s.edge);
  let box = fp * fp / 12.0;
  var colour : vec3f;
  if (crt.conv_b.z > 0.5) {
    colour = vec3f(scan(s.uv, crt.conv_rg.xy, box).r, scan(s.uv, crt.conv_rg.zw, box).g,
                   scan(s.uv, crt.conv_b.xy, box).b);
  } else {
    colour = scan(s.uv, vec2f(0.0), box);
  }
  colour = mix(colour, textureSampleLevel(tex1, prism_linear, s.uv, 0.0).rgb, crt.glow.x) * crt.glow.w;
  colour = apply_mask(colour, in.position.xy);
  let wide = textureSampleLevel(tex2, prism_linear, s.uv, 0.0).rgb * crt.glow.w;
  colour = mix(colour, wide, crt.glow.y) + crt.glow.z * wide * wide;
  let result = clamp(colour, vec3f(0.0), vec3f(1.0)) * s.inside;
  let g = vec3f(1.0 / max(crt.gamma.y, 0.001));
  return vec4f(select(pow(result, g), vec3f(0.0), result <= vec3f(0.0)), 1.0);
}
)";

// The first piece is made a std::string because two character arrays cannot be added. Every piece
// starts and ends with a line break, so the last token of one cannot run into the first of the
// next. The later pieces rely on kBlock for the bindings and shared functions such as tap, texel
// and hash3, so they do not compile without it.
const std::string kText = std::string(kBlock) + kDisplayCopy + kSignal + kTube + kFinal;

}  // namespace

// Returns the same string on every call, and the reference stays valid until the program shuts
// down. The text is joined during static initialisation, so call this once main is running, not
// from another file's static initialiser, which may run earlier.
const std::string& shaderText() { return kText; }

}  // namespace port::crt
