/*
 * Builds one WGSL module as text, holding the full-screen vertex stage and the fragment entry
 * points for bloom, the flashlight beam, ambient occlusion, light shadows, the composite and the
 * glow depth. The stages exchange data through textures: a pass writes a target which a later pass
 * reads as t0, t1 or t2, while view positions are rebuilt from the depth texture by the shared
 * helpers. One uniform block, fx, feeds the entry points, and some of its fields, pp above all,
 * change meaning from pass to pass. The strings lean on each other's functions, so they work as a
 * single module and not as separate shaders.
 */
#include "prism/enhanced/fx_source.h"

#include "prism/shader/enhanced_lighting.h"

namespace prism::enhanced {
namespace {

// The block, the bindings, the full-screen triangle and the functions the
// entry points share.
constexpr const char* kCommon = R"(
struct Fx {
    size: vec4f,
    vp: vec4f,
    proj: vec4f,
    projz: vec4f,
    dr: vec4f,
    lpos: vec4f,
    ldir: vec4f,
    lcos: vec4f,
    ldist: vec4f,
    lcol: vec4f,
    bloom: vec4f,
    vol: vec4f,
    ao: vec4f,
    pp: vec4f,
    bloom2: vec4f,
    glowdepth: vec4f,
    xl: array<vec4f, 36>,
    beam: array<vec4f, 16>,
}

@group(0) @binding(0) var<uniform> fx: Fx;
@group(0) @binding(1) var samp: sampler;
@group(0) @binding(2) var t0: texture_2d<f32>;
@group(0) @binding(3) var t1: texture_2d<f32>;
@group(0) @binding(4) var t2: texture_2d<f32>;
@group(0) @binding(5) var tdepth: texture_2d<f32>;

struct VOut {
    @builtin(position) pos: vec4f,
    @location(0) uv: vec2f,
}

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> VOut {
    let p = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
    var o: VOut;
    o.pos = vec4f(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
    o.uv = p;
    return o;
}

fn ign(p: vec2f) -> f32 {
    return fract(52.9829189 * fract(dot(p, vec2f(0.06711056, 0.00583715))));
}

fn luma(c: vec3f) -> f32 {
    return dot(c, vec3f(0.2126, 0.7152, 0.0722));
}

fn view_pos_z(px: vec2f, z: f32) -> vec3f {
    let ndc = vec2f((px.x - fx.vp.x) / fx.vp.z * 2.0 - 1.0, 1.0 - (px.y - fx.vp.y) / fx.vp.w * 2.0);
    let w = -z;
    let x = (ndc.x * w - fx.proj.z * z - fx.projz.z) / fx.proj.x;
    let y = (ndc.y * w - fx.proj.w * z - fx.projz.w) / fx.proj.y;
    return vec3f(x, y, z);
}

fn view_pos(px: vec2f, d: f32) -> vec3f {
    let dn = (d - fx.dr.x) / max(fx.dr.y - fx.dr.x, 1e-6);
    var den = dn - fx.projz.x;
    if (abs(den) < 1e-7) { den = 1e-7; }
    return view_pos_z(px, fx.projz.y / den);
}

fn load_depth(px: vec2f) -> f32 {
    let dim = vec2i(textureDimensions(tdepth));
    let c = clamp(vec2i(floor(px)), vec2i(0), dim - vec2i(1));
    return textureLoad(tdepth, c, 0).r;
}

fn depth_empty(d: f32) -> bool {
    return d <= fx.dr.x + 1e-7;
}

fn flash_attn(p: vec3f) -> f32 {
    var l = fx.lpos.xyz - p;
    let dist = length(l);
    l = l / max(dist, 1e-4);
    let c = max(0.0, dot(l, fx.ldir.xyz));
    let ca = max(0.0, dot(fx.lcos.xyz, vec3f(1.0, c, c * c)));
    let da = max(dot(fx.ldist.xyz, vec3f(1.0, dist, dist * dist)), 1e-4);
    return ca / da;
}

// Target pixel of view point q; w <= 1 means behind the near plane.
fn project_px(q: vec3f) -> vec3f {
    let w = -q.z;
    let cx = (fx.proj.x * q.x + fx.proj.z * q.z + fx.projz.z) / max(w, 1e-6);
    let cy = (fx.proj.y * q.y + fx.proj.w * q.z + fx.projz.w) / max(w, 1e-6);
    return vec3f(fx.vp.x + (cx * 0.5 + 0.5) * fx.vp.z, fx.vp.y + (0.5 - cy * 0.5) * fx.vp.w, w);
}

fn tap0(uv: vec2f) -> vec4f {
    return textureSampleLevel(t0, samp, uv, 0.0);
}
)";

// Bloom: the bright pass, the down-sampling and the tent up-sampling.
constexpr const char* kBloom = R"(
struct Boxes {
    centre: vec4f,
    tl: vec4f,
    tr: vec4f,
    bl: vec4f,
    br: vec4f,
}

fn thirteen(uv: vec2f, ts: vec2f) -> Boxes {
    let a = tap0(uv + ts * vec2f(-2.0, -2.0));
    let b = tap0(uv + ts * vec2f(0.0, -2.0));
    let c = tap0(uv + ts * vec2f(2.0, -2.0));
    let d = tap0(uv + ts * vec2f(-1.0, -1.0));
    let e = tap0(uv + ts * vec2f(1.0, -1.0));
    let f = tap0(uv + ts * vec2f(-2.0, 0.0));
    let g = tap0(uv);
    let h = tap0(uv + ts * vec2f(2.0, 0.0));
    let i = tap0(uv + ts * vec2f(-1.0, 1.0));
    let j = tap0(uv + ts * vec2f(1.0, 1.0));
    let k = tap0(uv + ts * vec2f(-2.0, 2.0));
    let l = tap0(uv + ts * vec2f(0.0, 2.0));
    let m = tap0(uv + ts * vec2f(2.0, 2.0));
    var o: Boxes;
    o.centre = (d + e + i + j) * 0.25;
    o.tl = (a + b + f + g) * 0.25;
    o.tr = (b + c + g + h) * 0.25;
    o.bl = (f + g + k + l) * 0.25;
    o.br = (g + h + l + m) * 0.25;
    return o;
}

@fragment
fn fs_bright(in: VOut) -> @location(0) vec4f {
    let bx = thirteen(in.uv, fx.pp.xy);
    let wc = 0.5 / (1.0 + luma(bx.centre.rgb));
    let w1 = 0.125 / (1.0 + luma(bx.tl.rgb));
    let w2 = 0.125 / (1.0 + luma(bx.tr.rgb));
    let w3 = 0.125 / (1.0 + luma(bx.bl.rgb));
    let w4 = 0.125 / (1.0 + luma(bx.br.rgb));
    var col = (bx.centre.rgb * wc + bx.tl.rgb * w1 + bx.tr.rgb * w2 + bx.bl.rgb * w3 + bx.br.rgb * w4) /
              (wc + w1 + w2 + w3 + w4);
    let br = max(col.r, max(col.g, col.b));
    let knee = max(fx.bloom.z, 1e-4);
    let soft0 = clamp(br - fx.bloom.y + knee, 0.0, 2.0 * knee);
    let soft = soft0 * soft0 / (4.0 * knee);
    col = col * max(max(soft, br - fx.bloom.y) / max(br, 1e-4), 0.0);
    if (fx.lpos.w > 0.5 && fx.bloom.w > 0.0) {
        let px = in.uv * fx.size.xy;
        let p = view_pos(px, load_depth(px));
        col = col * (1.0 - fx.bloom.w * clamp(flash_attn(p) * luma(fx.lcol.rgb), 0.0, 1.0));
    }
    let g = textureSampleLevel(t1, samp, in.uv, 0.0).rgb * fx.bloom2.y;
    col = col * fx.bloom2.x + g / (1.0 + luma(g));
    return vec4f(col, 1.0);
}

@fragment
fn fs_down(in: VOut) -> @location(0) vec4f {
    let bx = thirteen(in.uv, fx.pp.xy);
    return bx.centre * 0.5 + (bx.tl + bx.tr + bx.bl + bx.br) * 0.125;
}

@fragment
fn fs_up(in: VOut) -> @location(0) vec4f {
    let ts = fx.pp.xy * fx.pp.z;
    var s = tap0(in.uv) * 4.0;
    s = s + (tap0(in.uv + vec2f(ts.x, 0.0)) + tap0(in.uv - vec2f(ts.x, 0.0)) +
             tap0(in.uv + vec2f(0.0, ts.y)) + tap0(in.uv - vec2f(0.0, ts.y))) * 2.0;
    s = s + tap0(in.uv + ts) + tap0(in.uv - ts) + tap0(in.uv + vec2f(ts.x, -ts.y)) + tap0(in.uv + vec2f(-ts.x, ts.y));
    return s * fx.pp.w / 16.0;
}
)";

// The volumetric beam and the post-pass occlusion.
constexpr const char* kVolumeAndAo = R"(
fn lattice(c: vec3f) -> f32 {
    return fract(sin(dot(c, vec3f(127.1, 311.7, 74.7))) * 43758.5453);
}

fn vnoise(q: vec3f) -> f32 {
    let i = floor(q);
    let f = q - i;
    let w = f * f * (3.0 - 2.0 * f);
    let x00 = mix(lattice(i), lattice(i + vec3f(1.0, 0.0, 0.0)), w.x);
    let x10 = mix(lattice(i + vec3f(0.0, 1.0, 0.0)), lattice(i + vec3f(1.0, 1.0, 0.0)), w.x);
    let x01 = mix(lattice(i + vec3f(0.0, 0.0, 1.0)), lattice(i + vec3f(1.0, 0.0, 1.0)), w.x);
    let x11 = mix(lattice(i + vec3f(0.0, 1.0, 1.0)), lattice(i + vec3f(1.0, 1.0, 1.0)), w.x);
    return mix(mix(x00, x10, w.y), mix(x01, x11, w.y), w.z);
}

@fragment
fn fs_vol(in: VOut) -> @location(0) vec4f {
    if (fx.lpos.w < 0.5) { return vec4f(0.0, 0.0, 0.0, 1.0); }
    let px = in.uv * fx.size.xy;
    let surf = view_pos(px, load_depth(px));
    let len = max(length(surf), 1e-4);
    let dist = min(len, fx.vol.z);
    let dir = surf / len;
    let steps = max(fx.vol.y, 4.0);
    let ds = dist / steps;
    var t = ds * ign(in.pos.xy + fx.dr.z * vec2f(5.588238, 3.1));
    var acc = 0.0;
    let n = u32(steps);
    for (var s = 0u; s < n; s++) {
        let p = dir * t;
        let lv = fx.lpos.xyz - p;
        let phase = 0.6 + 0.4 * max(dot(-dir, normalize(lv)), 0.0);
        let q = p * 0.045 + vec3f(0.0, 0.35 * fx.vol.w, 0.2 * fx.vol.w);
        let dust = 0.4 + 1.2 * vnoise(q) * vnoise(2.7 * q + vec3f(17.0)) * 2.0;
        acc = acc + min(flash_attn(p), 1.0) * phase * dust / (1.0 + dot(lv, lv) / (320.0 * 320.0));
        t = t + ds;
    }
    let v = acc * ds / (3.14159 * 320.0) * fx.vol.x * 0.45;
    return vec4f(fx.lcol.rgb * (1.0 - exp(-v)), 1.0);
}

fn scene_z(px: vec2f) -> f32 {
    return view_pos(px, load_depth(px)).z;
}

@fragment
fn fs_ao(in: VOut) -> @location(0) vec4f {
    let px = in.uv * fx.size.xy;
    let d = load_depth(px);
    if (depth_empty(d)) { return vec4f(1.0); }
    let p = view_pos(px, d);
    let s = max(fx.size.x / 640.0, 1.0);
    let xp = view_pos(px + vec2f(s, 0.0), load_depth(px + vec2f(s, 0.0)));
    let xm = view_pos(px - vec2f(s, 0.0), load_depth(px - vec2f(s, 0.0)));
    let yp = view_pos(px + vec2f(0.0, s), load_depth(px + vec2f(0.0, s)));
    let ym = view_pos(px - vec2f(0.0, s), load_depth(px - vec2f(0.0, s)));
    let dx = select(p - xm, xp - p, abs(xp.z - p.z) < abs(p.z - xm.z));
    let dy = select(p - ym, yp - p, abs(yp.z - p.z) < abs(p.z - ym.z));
    var n = normalize(cross(dx, dy));
    if (dot(n, -p) < 0.0) { n = -n; }
    var tg = cross(n, vec3f(0.0, 1.0, 0.0));
    if (dot(tg, tg) < 1e-6) { tg = cross(n, vec3f(1.0, 0.0, 0.0)); }
    tg = normalize(tg);
    let bt = cross(n, tg);
    let radius = fx.ao.y;
    let rot = ign(in.pos.xy);
    let bias = max(2.0, 0.06 * radius);
    var occ = 0.0;
    for (var k = 0u; k < 12u; k++) {
        let fk = f32(k);
        let r = sqrt((fk + 0.5) / 12.0);
        let a = fk * 2.39996323 + rot * 6.2831853;
        let h = (tg * cos(a) + bt * sin(a)) * r + n * sqrt(max(1.0 - r * r, 0.0));
        let q = p + h * radius * (0.35 + 0.65 * fract(0.618 * fk + rot));
        if (-q.z <= 1.0) { continue; }
        let pj = project_px(q);
        let sz = scene_z(pj.xy);
        let diff = sz - q.z;
        if (diff > bias) {
            occ = occ + smoothstep(bias, 4.0 * bias, diff) * smoothstep(0.0, 1.0, radius / max(abs(p.z - sz), 1e-3));
        }
    }
    let v = pow(clamp(1.0 - occ / 12.0, 0.0, 1.0), 1.0 + 2.0 * fx.ao.x);
    return vec4f(v, v, v, 1.0);
}

@fragment
fn fs_aoblur(in: VOut) -> @location(0) vec4f {
    let z0 = scene_z(in.uv * fx.size.xy);
    var sum = 0.0;
    var wsum = 0.0;
    for (var y = -2; y <= 2; y++) {
        for (var x = -2; x <= 2; x++) {
            let uv = in.uv + vec2f(f32(x), f32(y)) * fx.pp.xy;
            let w = exp(-0.05 * abs(scene_z(uv * fx.size.xy) - z0));
            sum = sum + tap0(uv).r * w;
            wsum = wsum + w;
        }
    }
    let v = sum / max(wsum, 1e-6);
    return vec4f(v, v, v, 1.0);
}
)";

// The realistic flashlight: scattering marched through the cone and its
// depth-aware blur.
constexpr const char* kBeam = R"(
fn hg(c: f32, g: f32) -> f32 {
    let k = 1.0 + g * g - 2.0 * g * c;
    return (1.0 - g * g) / (k * sqrt(k));
}

fn pcg3d(c: vec3u) -> vec3u {
    var v = c * 1664525u + vec3u(1013904223u);
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    v = v ^ (v >> vec3u(16u));
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    return v;
}

fn hash3(c: vec3f) -> vec3f {
    return vec3f(pcg3d(bitcast<vec3u>(vec3i(c)))) / 4294967296.0;
}

fn cell_value(c: vec3f, period: u32) -> f32 {
    let m = bitcast<vec3u>(vec3i(c)) & vec3u(period - 1u);
    return f32(pcg3d(m).x) / 4294967296.0;
}

fn pnoise(w: vec3f, cell: f32, period: u32) -> f32 {
    let g = w / cell;
    let i = floor(g);
    let f = g - i;
    let s = f * f * (3.0 - 2.0 * f);
    let x00 = mix(cell_value(i, period), cell_value(i + vec3f(1.0, 0.0, 0.0), period), s.x);
    let x10 = mix(cell_value(i + vec3f(0.0, 1.0, 0.0), period), cell_value(i + vec3f(1.0, 1.0, 0.0), period), s.x);
    let x01 = mix(cell_value(i + vec3f(0.0, 0.0, 1.0), period), cell_value(i + vec3f(1.0, 0.0, 1.0), period), s.x);
    let x11 = mix(cell_value(i + vec3f(0.0, 1.0, 1.0), period), cell_value(i + vec3f(1.0, 1.0, 1.0), period), s.x);
    return mix(mix(x00, x10, s.y), mix(x01, x11, s.y), s.z);
}

fn gather_ch(ch: i32, uv: vec2f) -> vec4f {
    switch (ch) {
        case 1: { return textureGather(1, t0, samp, uv); }
        case 2: { return textureGather(2, t0, samp, uv); }
        case 3: { return textureGather(3, t0, samp, uv); }
        default: { return textureGather(0, t0, samp, uv); }
    }
}

// The game's flashlight shadow map: 2x2 percentage-closer on a 16-bit key.
fn beam_visibility(p: vec3f) -> f32 {
    if (fx.beam[5].x < 0.5) { return 1.0; }
    let h = vec4f(p, 1.0);
    let q = dot(fx.beam[2], h);
    if (q <= 1e-4) { return 1.0; }
    let uv = vec2f(dot(fx.beam[0], h), dot(fx.beam[1], h)) / q;
    if (any(uv < vec2f(0.0)) || any(uv > vec2f(1.0))) { return 1.0; }
    let dq = dot(fx.beam[4], h);
    if (abs(dq) < 1e-6) { return 1.0; }
    let recv = min(floor(clamp(dot(fx.beam[3], h) / dq, 0.0, 1.0) * 65536.0), 65535.0);
    let size = max(vec2f(fx.beam[5].w, fx.beam[12].x), vec2f(1.0));
    let g = uv * size - 0.5;
    let corner = (floor(g) + 1.0) / size;
    let lo = gather_ch(i32(fx.beam[5].y), corner);
    let hi = gather_ch(i32(fx.beam[5].z), corner);
    let key = round(hi * 255.0) * 256.0 + round(lo * 255.0);
    let lit = select(vec4f(1.0), vec4f(0.0), vec4f(recv - 48.0) > key);
    let f = fract(g);
    return mix(mix(lit.w, lit.z, f.x), mix(lit.x, lit.y, f.x), f.y);
}

fn beam_light(p: vec3f, L: vec3f, a: vec3f, thc: f32) -> f32 {
    let v = p - L;
    let r = length(v);
    if (r < 1e-4) { return 0.0; }
    let x = acos(clamp(dot(v / r, a), -1.0, 1.0)) / thc;
    let prof = enh_beam_profile(x, fx.beam[11].x);
    if (prof <= 0.0) { return 0.0; }
    let inv = min((fx.beam[11].z + fx.beam[11].y) / (r * r + fx.beam[11].y), 4.0);
    let ext = exp(-r * (0.0007 + 0.15 * fx.beam[6].x));
    return prof * inv * ext * beam_visibility(p);
}

fn in_cone(x: vec3f, a: vec3f, c: f32) -> bool {
    let xa = dot(x, a);
    return xa > 0.0 && xa >= c * length(x);
}

@fragment
fn fs_beam(in: VOut) -> @location(0) vec4f {
    let bdim = vec2f(textureDimensions(t1));
    let px = in.uv * fx.size.xy;
    var d = load_depth(px);
    let empty = d <= fx.dr.x + 1e-7;
    if (empty) { d = fx.dr.x + 2e-7; }
    let surf = view_pos(px, d);
    let slen = max(length(surf), 1e-4);
    let dir = surf / slen;
    let zout = min(select(-surf.z, 60000.0, empty), 60000.0);
    let miss = vec4f(0.0, 0.0, zout, 1.0);
    if (fx.lpos.w < 0.5) { return miss; }
    let a = -normalize(fx.ldir.xyz);
    let thc = acos(clamp(fx.beam[7].x, -1.0, 0.9999));
    let cs = cos(min(1.45 * thc, 1.5));
    let L = fx.lpos.xyz;
    let R = fx.beam[6].w;
    let tmax = min(select(slen, 1e6, empty), length(L) + R);

    // The ray inside the spill cone: roots of (x.a)^2 = c^2 |x|^2.
    let da = dot(dir, a);
    let la = dot(L, a);
    let b = dot(dir, L);
    let LL = dot(L, L);
    let qa = da * da - cs * cs;
    let qb = -2.0 * da * la + 2.0 * cs * cs * b;
    let qc = la * la - cs * cs * LL;
    var cuts = array<f32, 4>(0.0, tmax, tmax, tmax);
    var nc = 1u;
    if (abs(qa) < 1e-8) {
        if (abs(qb) > 1e-8) {
            let r = -qc / qb;
            if (r > 0.0 && r < tmax) { cuts[1] = r; nc = 2u; }
        }
    } else {
        let disc = qb * qb - 4.0 * qa * qc;
        if (disc >= 0.0) {
            let sq = sqrt(disc);
            let r1 = min((-qb - sq) / (2.0 * qa), (-qb + sq) / (2.0 * qa));
            let r2 = max((-qb - sq) / (2.0 * qa), (-qb + sq) / (2.0 * qa));
            if (r1 > 0.0 && r1 < tmax) { cuts[nc] = r1; nc++; }
            if (r2 > 0.0 && r2 < tmax && r2 > r1) { cuts[nc] = r2; nc++; }
        }
    }
    cuts[nc] = tmax;
    var start = -1.0;
    var end = -1.0;
    for (var i = 0u; i < nc; i++) {
        let mid = 0.5 * (cuts[i] + cuts[i + 1u]);
        if (in_cone(dir * mid - L, a, cs)) {
            if (start < 0.0) { start = cuts[i]; }
            end = cuts[i + 1u];
        }
    }
    if (start < 0.0) { return miss; }
    let sd = b * b - (LL - R * R);
    if (sd <= 0.0) { return miss; }
    start = max(start, b - sqrt(sd));
    end = min(end, b + sqrt(sd));
    if (end <= start) { return miss; }

    let steps = max(fx.beam[6].z, 4.0);
    let jitter = ign(floor(in.uv * bdim));
    let anchored = fx.beam[7].y > 0.5;
    let time = fx.beam[7].z;
    let o = fx.beam[8].xyz;
    let ex = normalize(fx.beam[9].xyz - o);
    var ey = fx.beam[10].xyz - o;
    ey = normalize(ey - ex * dot(ey, ex) + vec3f(0.0, 1e-9, 0.0));
    let ez = cross(ex, ey);
    let wc = vec3f(-dot(o, ex), -dot(o, ey), -dot(o, ez));
    let wd = vec3f(dot(dir, ex), dot(dir, ey), dot(dir, ez));
    let len = end - start;
    var haze = array<f32, 9>(1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0);
    if (anchored) {
        for (var i = 0u; i < 9u; i++) {
            let w = wc + wd * (start + f32(i) / 8.0 * len) + vec3f(6.0, 2.5, -4.0) * time;
            haze[i] = 0.4 + 1.2 * (0.7 * pnoise(w, 128.0, 8u) + 0.3 * pnoise(w + vec3f(37.0), 64.0, 16u));
        }
    }
    var acc = 0.0;
    let n = u32(steps);
    for (var s = 0u; s < n; s++) {
        let u = (f32(s) + jitter) / steps;
        let t = start + u * len;
        let p = dir * t;
        let li = beam_light(p, L, a, thc);
        if (li <= 0.0) { continue; }
        let phase = 0.55 + 0.1 * hg(dot(normalize(L - p), dir), 0.35);
        let hx = min(u * 8.0, 7.999);
        let hi = u32(hx);
        let hz = mix(haze[hi], haze[hi + 1u], hx - f32(hi));
        acc = acc + li * phase * hz * exp(-fx.beam[6].x * 0.04 * t);
    }
    let c = -dot(dir, a);
    let sinc = sin(thc);
    var along = 1.0;
    if (c > cos(thc) && sinc > 1e-3) { along = min(sqrt((1.0 - c * c) / (sinc * sinc) + 0.36), 1.0); }
    let dt = len / steps;
    let scatter = acc * dt * fx.beam[6].x * along;

    var motes = 0.0;
    let md = b * b - (LL - 900.0 * 900.0);
    if (anchored && fx.beam[6].y > 0.0 && md > 0.0) {
        let texit = b + sqrt(md);
        let w0 = wc + wd * start;
        var cell = floor(w0 / 32.0);
        let stp = sign(wd);
        let inv = 1.0 / max(abs(wd), vec3f(1e-6));
        let nextb = (cell + max(stp, vec3f(0.0))) * 32.0;
        var tn = start + select((w0 - nextb) * inv, (nextb - w0) * inv, stp > vec3f(0.0));
        tn = select(tn, vec3f(1e30), abs(wd) < vec3f(1e-6));
        let tdel = 32.0 * inv;
        var tc = start;
        let cells = u32(max(fx.beam[12].y, 0.0));
        for (var k = 0u; k < cells && tc < texit; k++) {
            let h = hash3(cell);
            if (h.x < 0.16 * fx.beam[6].y) {
                let r = hash3(cell + vec3f(7.0, 11.0, 13.0));
                let drift = 0.18 * 32.0 * sin(time * (vec3f(0.21, 0.13, 0.17) + vec3f(0.17, 0.11, 0.13) * r) +
                                              6.2831853 * r);
                let wm = (cell + 0.2 + 0.6 * r) * 32.0 + drift;
                let mv = o + ex * wm.x + ey * wm.y + ez * wm.z;
                let tm = dot(mv, dir);
                if (tm > 1.0 && tm < tmax) {
                    let sg = max(0.7, 0.55 * tm * fx.beam[11].w);
                    let off = mv - dir * tm;
                    let d2 = dot(off, off);
                    if (d2 < 9.0 * sg * sg) {
                        let li = beam_light(mv, L, a, thc);
                        if (li > 0.0) {
                            let tw = 0.3 + 0.7 * (0.5 + 0.5 * sin(time * (1.3 + 2.7 * h.y) + 18.0 * h.z));
                            motes = motes + li * exp(-0.5 * d2 / (sg * sg)) * (0.49 / (sg * sg)) * tw *
                                    (0.25 + 0.75 * hg(dot(normalize(L - mv), dir), 0.6) * 0.15) *
                                    exp(-fx.beam[6].x * 0.04 * tm);
                        }
                    }
                }
            }
            if (tn.x < tn.y && tn.x < tn.z) {
                tc = tn.x; cell.x += stp.x; tn.x += tdel.x;
            } else if (tn.y < tn.z) {
                tc = tn.y; cell.y += stp.y; tn.y += tdel.y;
            } else {
                tc = tn.z; cell.z += stp.z; tn.z += tdel.z;
            }
        }
        motes = motes * 1.1 * fx.beam[6].y;
    }
    return vec4f(scatter, motes, zout, 1.0);
}

@fragment
fn fs_beamblur(in: VOut) -> @location(0) vec4f {
    let dim = vec2i(textureDimensions(t0));
    let pix = clamp(vec2i(floor(in.uv * vec2f(dim))), vec2i(0), dim - vec2i(1));
    let c0 = textureLoad(t0, pix, 0);
    let tol = 0.03 * c0.z + 4.0;
    var s = 0.0;
    var ws = 0.0;
    for (var k = -4; k <= 4; k++) {
        let q = clamp(pix + vec2i(fx.pp.xy) * k, vec2i(0), dim - vec2i(1));
        let t = textureLoad(t0, q, 0);
        let w = exp(-f32(k * k) / 8.0) * exp(-abs(t.z - c0.z) / tol);
        s = s + t.x * w;
        ws = ws + w;
    }
    return vec4f(s / max(ws, 1e-6), c0.y, c0.z, 1.0);
}
)";

// The composite onto the game's picture: picture x occlusion + added light,
// destination alpha kept by the blend state.
constexpr const char* kComposite = R"(
fn beam_add(uv: vec2f, px: vec2f, m: u32) -> vec4f {
    let d = load_depth(px);
    var z0 = 60000.0;
    if (!depth_empty(d)) { z0 = min(-view_pos(px, d).z, 60000.0); }
    let dim = vec2i(textureDimensions(t1));
    let g = uv * vec2f(dim) - 0.5;
    let base = vec2i(floor(g));
    let f = g - floor(g);
    var s = 0.0;
    var mo = 0.0;
    var ws = 0.0;
    for (var j = 0; j < 2; j++) {
        for (var i = 0; i < 2; i++) {
            let t = textureLoad(t1, clamp(base + vec2i(i, j), vec2i(0), dim - vec2i(1)), 0);
            let bl = select(1.0 - f.x, f.x, i == 1) * select(1.0 - f.y, f.y, j == 1);
            let w = bl * exp(-abs(min(t.z, 60000.0) - z0) / (0.03 * z0 + 4.0)) + 1e-4 * bl;
            s = s + t.x * w;
            mo = mo + t.y * w;
            ws = ws + w;
        }
    }
    s = s / max(ws, 1e-8);
    mo = mo / max(ws, 1e-8);
    let flare = fx.beam[7].w;
    var v = (s + mo) * (1.0 + 2.5 * flare);
    if ((m & 128u) != 0u) { v = 20.0 * mo; }
    let colour = mix(fx.lcol.rgb, vec3f(1.0), clamp(0.25 * v + 0.4 * flare, 0.0, 0.6));
    if (fx.beam[12].z > 0.5) {
        return vec4f(clamp(vec3f(v / 2.0, v / 4.0 - 0.5, v / 8.0 - 1.0), vec3f(0.0), vec3f(1.0)), -1.0);
    }
    if ((m & 64u) != 0u) { return vec4f(colour * (1.0 - exp(-v)), -1.0); }
    return vec4f(colour * (1.0 - exp(-v)), 0.0);
}

@fragment
fn fs_composite(in: VOut) -> @location(0) vec4f {
    let m = u32(fx.dr.w);
    let px = in.uv * fx.size.xy;
    if ((m & 16u) != 0u) {
        let d = load_depth(px);
        return vec4f(fract(d * 1000.0), fract(d * 100.0), d * 10.0, 0.0);
    }
    if ((m & 8u) != 0u) { return vec4f(tap0(in.uv).rgb, 0.0); }
    var add = vec3f(0.0);
    if ((m & 1u) != 0u) { add = tap0(in.uv).rgb * fx.bloom.x; }
    if ((m & 32u) != 0u) {
        let b = beam_add(in.uv, px, m);
        if (b.w < 0.0) { return vec4f(b.rgb, 0.0); }
        add = add + b.rgb;
    } else if ((m & 2u) != 0u) {
        add = add + textureSampleLevel(t1, samp, in.uv, 0.0).rgb;
    }
    var ao = 1.0;
    if ((m & 4u) != 0u) { ao = textureSampleLevel(t2, samp, in.uv, 0.0).r; }
    return vec4f(add, ao);
}
)";

// Light shadows in screen space: from each mask texel a march towards each
// of the first four shadowed lights through the pre-pass depth.
constexpr const char* kLightShadow = R"(
fn xl_stored(m: vec2f) -> vec3f {
    let c = floor(m);
    let d = textureLoad(tdepth, vec2i(c), 0).r;
    return view_pos((c + 0.5) * fx.pp.y, d);
}

@fragment
fn fs_xlshadow(in: VOut) -> @location(0) vec4f {
    let texel = floor(in.pos.xy);
    let d0 = textureLoad(tdepth, vec2i(texel), 0).r;
    if (fx.pp.w > 0.5 && fx.pp.w < 1.5) { return vec4f(fract(d0 * 1000.0), fract(d0 * 100.0), d0 * 10.0, 1.0); }
    if (d0 <= 1e-7) { return vec4f(0.0); }
    let p = view_pos((texel + 0.5) * fx.pp.y, d0);
    let steps = u32(max(fx.pp.x, 4.0));
    let jitter = ign(texel);
    if (fx.pp.w > 1.5) {
        return vec4f(-p.z / 3000.0, -fx.xl[0].z / 3000.0, length(fx.xl[0].xyz - p) / 3000.0, fx.pp.z / 4.0);
    }
    let mdim = vec2f(textureDimensions(tdepth));
    var result = vec4f(0.0);
    let lights = u32(clamp(fx.pp.z, 0.0, 4.0));
    for (var s = 0u; s < lights; s++) {
        let l = fx.xl[s].xyz;
        let dist = length(l - p);
        if (dist >= fx.xl[s].w || dist < 1.0) { continue; }
        let dir = (l - p) / dist;
        let t0 = max(3.0, 0.02 * dist);
        let len = 0.92 * dist - t0;
        if (len <= 0.0) { continue; }
        var o = 0.0;
        for (var k = 0u; k < steps; k++) {
            let t = t0 + (f32(k) + jitter) / f32(steps) * len;
            let q = p + dir * t;
            if (-q.z <= 1.0) { break; }
            let m = project_px(q).xy / fx.pp.y;
            if (m.x < 0.0 || m.y < 0.0 || m.x >= mdim.x || m.y >= mdim.y) { break; }
            let front = xl_stored(m).z - q.z;
            let bias = 2.0 + 0.01 * t;
            let occ = smoothstep(bias, bias + 10.0, front) * (1.0 - smoothstep(120.0, 160.0, front));
            o = max(o, occ * (1.0 - smoothstep(0.75, 1.0, t / (0.92 * dist))));
            if (o >= 0.999) { break; }
        }
        result[s] = o;
    }
    return result;
}
)";

// Light shadows from the shadow-map atlas: per mask texel the surface's
// normal from the depth, then for every shadowed light a filtered compare
// in the cube face the receiver lies in (with a penumbra search).
constexpr const char* kShadowMaps = R"(
@group(0) @binding(6) var tatlas: texture_depth_2d;
@group(0) @binding(7) var tcmp: sampler_comparison;
@group(0) @binding(8) var<storage, read> xrec: array<vec4f>;

@group(0) @binding(9) var tdepthold: texture_2d<f32>;
@group(0) @binding(10) var psamp: sampler;

// One texel per 8x8 mask block: 1 where any depth of the block changed.
@fragment
fn fs_dirty(in: VOut) -> @location(0) vec4f {
    let dim = vec2f(textureDimensions(tdepth));
    let t = floor(in.pos.xy) * 8.0 + 1.0;
    for (var y = 0; y < 4; y++) {
        for (var x = 0; x < 4; x++) {
            let uv = (t + 2.0 * vec2f(f32(x), f32(y))) / dim;
            let a = textureGather(0, tdepth, psamp, uv);
            let b = textureGather(0, tdepthold, psamp, uv);
            if (any(a != b)) { return vec4f(1.0); }
        }
    }
    return vec4f(0.0);
}

fn mask_needed(mp: vec2f) -> bool {
    if (fx.ao.z < 0.5) { return true; }
    let dim = vec2i(textureDimensions(t1));
    let c = vec2i(floor(mp / 8.0));
    for (var y = -1; y <= 1; y++) {
        for (var x = -1; x <= 1; x++) {
            let t = clamp(c + vec2i(x, y), vec2i(0), dim - vec2i(1));
            if (textureLoad(t1, t, 0).r > 0.5) { return true; }
        }
    }
    return false;
}

fn mask_pos(texel: vec2f) -> vec3f {
    let dim = vec2f(textureDimensions(tdepth));
    let c = clamp(texel, vec2f(0.0), dim - 1.0);
    return view_pos((c + 0.5) * fx.pp.y, textureLoad(tdepth, vec2i(c), 0).r);
}

// The surface normal at a mask texel from the depth's neighbours (the
// flatter side on each axis); unreliable across depth jumps.
struct DepthNormal {
    n: vec3f,
    reliable: bool,
}

fn depth_normal(texel: vec2f, p: vec3f) -> DepthNormal {
    let r = mask_pos(texel + vec2f(1.0, 0.0)) - p;
    let lft = p - mask_pos(texel - vec2f(1.0, 0.0));
    let dn = mask_pos(texel + vec2f(0.0, 1.0)) - p;
    let up = p - mask_pos(texel - vec2f(0.0, 1.0));
    // A neighbour outside the mask is no tangent: the other side is taken.
    let dim = vec2f(textureDimensions(tdepth));
    var dx = select(lft, r, abs(r.z) < abs(lft.z));
    if (texel.x + 1.0 >= dim.x) { dx = lft; }
    if (texel.x < 1.0) { dx = r; }
    var dy = select(up, dn, abs(dn.z) < abs(up.z));
    if (texel.y + 1.0 >= dim.y) { dy = up; }
    if (texel.y < 1.0) { dy = dn; }
    let jump = 4.0 + 0.02 * abs(p.z);
    var o: DepthNormal;
    o.reliable = abs(dx.z) < jump && abs(dy.z) < jump;
    var n = cross(dx, dy);
    if (dot(n, n) < 1e-12) {
        n = normalize(-p);
        o.reliable = false;
    } else {
        n = normalize(n);
        if (dot(n, -p) < 0.0) { n = -n; }
    }
    o.n = n;
    return o;
}

fn vogel(k: f32, n: f32, rot: f32) -> vec2f {
    let r = sqrt((k + 0.5) / n);
    let a = k * 2.39996323 + rot;
    return vec2f(cos(a), sin(a)) * r;
}

struct FaceHit {
    px: vec2f,
    depth: f32,
    w: f32,
}

fn face_project(rec: u32, q: vec3f) -> FaceHit {
    let h = vec4f(q, 1.0);
    let c = vec4f(dot(xrec[rec], h), dot(xrec[rec + 1u], h), dot(xrec[rec + 2u], h), dot(xrec[rec + 3u], h));
    let w = max(c.w, 1e-6);
    let ndc = c.xy / w;
    let tile = xrec[rec + 5u];
    let px = vec2f((ndc.x * 0.5 + 0.5) * fx.xl[32].x, (0.5 - ndc.y * 0.5) * fx.xl[32].y);
    var o: FaceHit;
    o.px = clamp(px, tile.xy + 1.0, tile.zw - 1.0);
    o.depth = c.z / w;
    o.w = c.w;
    return o;
}

fn occlusion(s: u32, p: vec3f, n: vec3f, reliable: bool, texel: vec2f) -> f32 {
    let l4 = fx.xl[s];
    let f4 = fx.xl[16u + s];
    let to_l = l4.xyz - p;
    let dist = length(to_l);
    if (dist >= l4.w || dist <= f4.x) { return 0.0; }
    let l = to_l / dist;
    let nn = select(l, n, reliable);
    let ndl = dot(nn, l);
    if (ndl <= -0.05) { return 0.0; }
    let a = abs(to_l);
    let ts = 2.0 * max(a.x, max(a.y, a.z)) * f4.y / max(f4.z, 1.0);
    let q = p + nn * ts * (0.8 + 1.6 * (1.0 - clamp(ndl, 0.0, 1.0))) + l * ts * 0.6;
    let d = q - l4.xyz;
    let ad = abs(d);
    var face = 0u;
    if (ad.x >= ad.y && ad.x >= ad.z) {
        face = select(1u, 0u, d.x > 0.0);
    } else if (ad.y >= ad.z) {
        face = select(3u, 2u, d.y > 0.0);
    } else {
        face = select(5u, 4u, d.z > 0.0);
    }
    let rec = (s * 6u + face) * 6u;
    let centre = face_project(rec, q);
    if (centre.w <= 1e-4) { return 0.0; }
    let taps = max(fx.xl[32].z, 4.0);
    let rot = ign(texel) * 6.2831853;
    var tu = cross(nn, vec3f(0.0, 1.0, 0.0));
    if (abs(nn.y) > 0.9) { tu = cross(nn, vec3f(1.0, 0.0, 0.0)); }
    tu = normalize(tu);
    let tv = cross(nn, tu);
    var radius = fx.xl[32].w * ts;
    let atlas = vec2f(fx.xl[32].x, fx.xl[32].y);
    if (fx.xl[33].x > 0.0) {
        let search = clamp(1.5 * fx.xl[33].x, 2.0 * ts, 40.0 * ts);
        let ns = max(floor(taps / 2.0), 8.0);
        var blocked = 0.0;
        var sum = 0.0;
        for (var k = 0.0; k < ns; k += 1.0) {
            let o = vogel(k, ns, rot + 1.7) * search;
            let h = face_project(rec, q + tu * o.x + tv * o.y);
            let z = textureLoad(tatlas, vec2i(h.px), 0);
            if (z > h.depth) {
                blocked += 1.0;
                sum += f4.x / max(z, 1e-7);
            }
        }
        if (blocked == 0.0) { return 0.0; }
        if (blocked >= ns) { return 1.0; }
        let ab = sum / blocked;
        let pen = fx.xl[33].x * max(centre.w - ab, 0.0) / max(ab, 1.0);
        radius = clamp(radius + pen, ts, 24.0 * ts);
    }
    var lit = 0.0;
    for (var k = 0.0; k < taps; k += 1.0) {
        let o = vogel(k, taps, rot) * radius;
        let h = face_project(rec, q + tu * o.x + tv * o.y);
        lit += textureSampleCompareLevel(tatlas, tcmp, h.px / atlas, h.depth);
    }
    return 1.0 - lit / taps;
}

struct CubeOut {
    @location(0) m0: vec4f,
    @location(1) m1: vec4f,
    @location(2) m2: vec4f,
    @location(3) m3: vec4f,
}

@fragment
fn fs_xlcube(in: VOut) -> CubeOut {
    let texel = floor(in.pos.xy);
    if (!mask_needed(texel)) { discard; }
    var out: CubeOut;
    let d0 = textureLoad(tdepth, vec2i(texel), 0).r;
    if (d0 <= 1e-7) { return out; }
    let p = view_pos((texel + 0.5) * fx.pp.y, d0);
    let dnrm = depth_normal(texel, p);
    var m = array<vec4f, 4>(vec4f(0.0), vec4f(0.0), vec4f(0.0), vec4f(0.0));
    let count = u32(clamp(fx.pp.z, 0.0, 16.0));
    for (var s = 0u; s < count; s++) {
        m[s / 4u][s % 4u] = occlusion(s, p, dnrm.n, dnrm.reliable, texel);
    }
    out.m0 = m[0];
    out.m1 = m[1];
    out.m2 = m[2];
    out.m3 = m[3];
    return out;
}
)";

// Ambient occlusion inside the lit draws: horizon-based occlusion (two
// slices, six steps a side) from the caster pre-pass depth at mask size, a
// depth- and normal-aware denoise in two halves of a 7x7 tent, and the
// upsample into the occlusion mask (darkening in red).
constexpr const char* kAo = R"(
const kHalfPi = 1.5707963;
const kBayer = array<f32, 16>(0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);

// Incremental runs work only near tiles whose depth changed.
fn ao_needed(m: vec2f, r: i32) -> bool {
    if (fx.ao.z < 0.5) { return true; }
    let dim = vec2i(textureDimensions(t1));
    let c = vec2i(floor(m / 8.0));
    for (var y = -r; y <= r; y++) {
        for (var x = -r; x <= r; x++) {
            let t = clamp(c + vec2i(x, y), vec2i(0), dim - vec2i(1));
            if (textureLoad(t1, t, 0).r > 0.5) { return true; }
        }
    }
    return false;
}

// The normal from the pre-pass normals where written, else from the depth;
// bent to face the camera at least a little.
fn ao_normal(nt: texture_2d<f32>, m: vec2f, p: vec3f) -> vec3f {
    var v = vec3f(0.0, 0.0, 1.0);
    if (dot(p, p) > 1e-6) { v = normalize(-p); }
    let ndim = vec2i(textureDimensions(nt));
    let t = textureLoad(nt, clamp(vec2i(m), vec2i(0), ndim - vec2i(1)), 0);
    var n = vec3f(0.0);
    let raw = t.rgb * 2.0 - 1.0;
    if (t.a > 0.5 && dot(raw, raw) > 1e-8) {
        n = normalize(raw);
        if (dot(n, v) < -0.25) { n = -n; }
    } else {
        n = depth_normal(m, p).n;
    }
    let nv = dot(n, v);
    if (nv < 0.04) { n = normalize(n + v * (0.04 - nv)); }
    return n;
}

fn oct_encode(n: vec3f) -> vec2f {
    let a = n / max(abs(n.x) + abs(n.y) + abs(n.z), 1e-8);
    if (a.z >= 0.0) { return a.xy; }
    return (1.0 - abs(a.yx)) * select(vec2f(-1.0), vec2f(1.0), a.xy >= vec2f(0.0));
}

fn oct_decode(e: vec2f) -> vec3f {
    var n = vec3f(e, 1.0 - abs(e.x) - abs(e.y));
    if (n.z < 0.0) { n = vec3f((1.0 - abs(n.yx)) * select(vec2f(-1.0), vec2f(1.0), n.xy >= vec2f(0.0)), n.z); }
    return normalize(n);
}

// The mask texel of AO texel a, and a view position from a known view z.
fn ao_mask_texel(a: vec2f) -> vec2f {
    let dim = vec2f(textureDimensions(tdepth));
    return min(a * max(fx.ao.w, 1.0), dim - 1.0);
}

fn ao_view(a: vec2f, z: f32) -> vec3f {
    return view_pos_z((ao_mask_texel(a) + 0.5) * fx.pp.y, z);
}

// The horizon cosine along dir (mask texels, y down) from texel m.
fn ao_horizon(p: vec3f, v: vec3f, hb: vec3f, m: vec2f, dir: vec2f, rpx: f32, start: f32, jitter: f32) -> f32 {
    let dim = vec2f(textureDimensions(tdepth));
    let radius = max(fx.ao.y, 1.0);
    var h = start;
    for (var k = 0; k < 6; k++) {
        let t = (f32(k) + jitter) / 6.0;
        let off = max(t * t * rpx, f32(k + 1));
        let sm = m + 0.5 + dir * off;
        if (sm.x < 0.0 || sm.y < 0.0 || sm.x >= dim.x || sm.y >= dim.y) { break; }
        let st = floor(sm);
        let d = textureLoad(tdepth, vec2i(st), 0).r;
        if (d <= 1e-7) { continue; }
        let q = view_pos((st + 0.5) * fx.pp.y, d);
        let dl = q - p - hb;
        let len2 = dot(dl, dl);
        let along = dot(dl, v);
        let c = along / sqrt(max(len2, 1e-8));
        let dist = sqrt(len2 + max(along, 0.0) * max(along, 0.0));
        let w = 1.0 - smoothstep(0.5 * radius, radius, dist);
        let shc = mix(start, c, w);
        if (shc > h) { h = shc; } else { h = mix(h, shc, 0.12); }
    }
    return h;
}

@fragment
fn fs_aomask(in: VOut) -> @location(0) vec4f {
    let a = floor(in.pos.xy);
    let m = ao_mask_texel(a);
    if (!ao_needed(m, 4)) { discard; }
    let d = textureLoad(tdepth, vec2i(m), 0).r;
    if (d <= 1e-7) { return vec4f(1.0, 0.0, 0.0, 0.0); }
    let p = view_pos((m + 0.5) * fx.pp.y, d);
    let n = ao_normal(t0, m, p);
    let v = normalize(-p);
    let radius = max(fx.ao.y, 1.0);
    let mdim = vec2f(textureDimensions(tdepth));
    let rpx = min(radius * (fx.proj.y * 0.5 * fx.vp.w / fx.pp.y) / max(-p.z, 1.0), 0.15 * mdim.y);
    let enc = oct_encode(n);
    if (rpx < 2.0) { return vec4f(1.0, p.z, enc); }
    let bv = kBayer[(u32(a.y) % 4u) * 4u + u32(a.x) % 4u];
    let noise = (bv + 0.5) / 16.0;
    let jitter = (f32((u32(bv) * 7u + 5u) % 16u) + 0.5) / 16.0;
    let hb = n * (0.1 * radius + 0.004 * abs(p.z));
    var vis = 0.0;
    for (var sl = 0; sl < 2; sl++) {
        let phi = (f32(sl) + noise) * kHalfPi;
        let d2 = vec2f(cos(phi), sin(phi));
        let dv = vec3f(d2.x, -d2.y, 0.0);
        let o = dv - v * dot(dv, v);
        if (dot(o, o) < 1e-10) { continue; }
        let ortho = normalize(o);
        let axis = cross(ortho, v);
        let pn = n - axis * dot(n, axis);
        let pl = length(pn);
        if (pl < 1e-4) { continue; }
        let cn = clamp(dot(pn, v) / pl, -1.0, 1.0);
        let na = select(-1.0, 1.0, dot(pn, ortho) >= 0.0) * acos(cn);
        let hp = ao_horizon(p, v, hb, m, d2, rpx, cos(na + kHalfPi), jitter);
        let hm = ao_horizon(p, v, hb, m, -d2, rpx, cos(na - kHalfPi), jitter);
        let h0 = max(-acos(clamp(hm, -1.0, 1.0)) - 0.12, na - kHalfPi);
        let h1 = min(acos(clamp(hp, -1.0, 1.0)) + 0.12, na + kHalfPi);
        let sn = sin(na);
        vis += pl * ((cn + 2.0 * h0 * sn - cos(2.0 * h0 - na)) / 4.0 + (cn + 2.0 * h1 * sn - cos(2.0 * h1 - na)) / 4.0);
    }
    return vec4f(vis * 0.5, p.z, enc);
}

// A 4x4 window from `lo`, weighted by the plane distance and the normals.
fn ao_denoise(a: vec2f, lo: i32) -> vec4f {
    let adim = vec2i(textureDimensions(t0));
    let r0 = textureLoad(t0, vec2i(a), 0);
    if (r0.y > -1e-3) { return r0; }
    let pc = ao_view(a, r0.y);
    let nc = oct_decode(r0.zw);
    let tol = 1.0 + 0.01 * abs(pc.z);
    var sw = 0.0;
    var sv = 0.0;
    for (var y = lo; y < lo + 4; y++) {
        for (var x = lo; x < lo + 4; x++) {
            let c = clamp(vec2i(a) + vec2i(x, y), vec2i(0), adim - vec2i(1));
            let r = textureLoad(t0, c, 0);
            if (r.y > -1e-3) { continue; }
            let q = ao_view(vec2f(c), r.y);
            let w = (1.0 - smoothstep(tol, 3.0 * tol, abs(dot(nc, q - pc)))) *
                    smoothstep(0.55, 0.9, dot(nc, oct_decode(r.zw)));
            sw += w;
            sv += r.x * w;
        }
    }
    var vis = r0.x;
    if (sw > 1e-3) { vis = sv / sw; }
    return vec4f(vis, r0.yzw);
}

@fragment
fn fs_aodenoise(in: VOut) -> @location(0) vec4f {
    let a = floor(in.pos.xy);
    if (!ao_needed(ao_mask_texel(a), 3)) { discard; }
    return ao_denoise(a, -2);
}

@fragment
fn fs_aodenoise2(in: VOut) -> @location(0) vec4f {
    let a = floor(in.pos.xy);
    if (!ao_needed(ao_mask_texel(a), 2)) { discard; }
    return ao_denoise(a, -1);
}

// From AO texels to the mask: bilinear among the surfaces alike.
@fragment
fn fs_aoblur4(in: VOut) -> @location(0) vec4f {
    let m = floor(in.pos.xy);
    if (!mask_needed(m)) { discard; }
    let d = textureLoad(tdepth, vec2i(m), 0).r;
    if (d <= 1e-7) { return vec4f(0.0); }
    let pc = view_pos((m + 0.5) * fx.pp.y, d);
    let nc = ao_normal(t2, m, pc);
    let a = m / max(fx.ao.w, 1.0);
    let base = floor(a);
    let f = a - base;
    let tol = 1.0 + 0.01 * abs(pc.z);
    let adim = vec2i(textureDimensions(t0));
    var sw = 0.0;
    var sv = 0.0;
    var best = 1e30;
    var best_vis = 1.0;
    for (var j = 0; j < 2; j++) {
        for (var i = 0; i < 2; i++) {
            let c = clamp(vec2i(base) + vec2i(i, j), vec2i(0), adim - vec2i(1));
            let r = textureLoad(t0, c, 0);
            if (r.y > -1e-3) { continue; }
            let q = ao_view(vec2f(c), r.y);
            let pd = abs(dot(nc, q - pc));
            let bw = select(1.0 - f.x, f.x, i == 1) * select(1.0 - f.y, f.y, j == 1) + 1e-3;
            let w = bw * (1.0 - smoothstep(tol, 3.0 * tol, pd)) * smoothstep(0.55, 0.9, dot(nc, oct_decode(r.zw)));
            sw += w;
            sv += r.x * w;
            if (pd < best) {
                best = pd;
                best_vis = r.x;
            }
        }
    }
    var vis = best_vis;
    if (sw > 1e-4) { vis = sv / sw; }
    vis = clamp(vis, 0.0, 1.0);
    return vec4f(1.0 - pow(vis, 1.0 + 2.0 * fx.ao.x), 0.0, 0.0, 0.0);
}
)";

// The glow pass's depth: per glow texel the farthest scene depth of the
// pixels it covers, nudged farther, so that a source drawn on a floor seen
// at a grazing angle still passes against its own surface.
constexpr const char* kGlow = R"(
@fragment
fn fs_glowdepth(in: VOut) -> @builtin(frag_depth) f32 {
    let p0 = vec2i(floor(floor(in.pos.xy) * fx.glowdepth.xy));
    let n = vec2i(clamp(ceil(fx.glowdepth.xy), vec2f(1.0), vec2f(4.0)));
    let dim = vec2i(textureDimensions(tdepth));
    let reversed = fx.glowdepth.z > 0.5;
    var d = select(0.0, 1.0, reversed);
    for (var y = 0; y < n.y; y = y + 1) {
        for (var x = 0; x < n.x; x = x + 1) {
            let c = clamp(p0 + vec2i(x, y), vec2i(0), dim - vec2i(1));
            let s = textureLoad(tdepth, c, 0).r;
            d = select(max(d, s), min(d, s), reversed);
        }
    }
    let keep = 1.0 - fx.glowdepth.w;
    return clamp(select(1.0 - (1.0 - d) * keep, d * keep, reversed), 0.0, 1.0);
}
)";

}  // namespace

// Joins the pieces into a new string on each call and keeps no state of its own. A pipeline picks
// its stage from the module by entry point name, so renaming an fs_ function also means changing
// the code that names it. The same slots serve different inputs: t1 is the glow picture in
// fs_bright, merely a source of the target size in fs_beam, the beam result in beam_add and the
// changed-tile map in mask_needed. Likewise pp.xy is a texel size for fs_bright but the blur
// direction for fs_beamblur, so each pass needs its own uniform values and bindings.
std::string fx_source() {
    // Starts from a std::string because two const char pointers cannot be joined with +=. The Fx
    // block must match the uploaded bytes: sixteen vec4f fill bytes 0 to 255, xl starts at 256,
    // beam at 832, and the total is 1088, so a field inserted early shifts all later ones. vs_main
    // needs no vertex buffer: indices 0, 1 and 2 give uv (0,0), (2,0) and (0,2), hence corners
    // (-1,1), (3,1) and (-1,-3), which cover the screen with uv running 0 to 1 from the top left.
    // View space looks down negative z, so the distance ahead is -z.
    std::string s = kCommon;
    // Five overlapping boxes from thirteen taps shrink the picture without flicker. In fs_bright
    // each box weight is also divided by 1 + luma, so one very bright pixel cannot dominate: a box
    // of luma 9 keeps a tenth of its weight. The soft knee joins the straight line smoothly: with
    // threshold 1 and knee 0.5, brightness 0.5 gives 0, brightness 1 gives 0.5 * 0.5 / 2 = 0.125,
    // and brightness 1.5 gives 0.5, the same as brightness minus threshold. The tent in fs_up
    // weighs 4 + 4 * 2 + 4 * 1 = 16, hence the division by 16 beside the gain in pp.w.
    s += kBloom;
    // fs_vol marches from the eye, the origin of view space, to the surface or to vol.z, whichever
    // is nearer; the per-pixel offset from ign trades banding for noise, and 1 - exp(-v) keeps the
    // result below the light's colour. fs_ao builds its normal from the neighbour with the smaller
    // depth step on each axis, as a difference taken across an edge would tilt it. Its bias is
    // max(2, 0.06 * radius): radius 50 gives 3, while below about 33 the floor of 2 holds.
    // fs_aoblur weighs by depth, so a gap of 20 units leaves exp(-1), about 0.37.
    s += kVolumeAndAo;
    // The squared cone equation also matches the mirrored cone behind the light, so fs_beam cuts
    // the ray at the roots and asks in_cone about each piece's midpoint, then clips to the sphere
    // of radius R. Two roots make three pieces, which is why cuts has four slots. Haze noise is
    // costly and smooth, so nine knots are computed and interpolated; capping hx at 7.999 keeps
    // haze[hi + 1] inside the array. The period in cell_value is used as a bit mask and must be a
    // power of two. Even a miss returns zout, because fs_beamblur and beam_add weigh texels by
    // that depth.
    s += kBeam;
    // The bits in dr.w pick what is added, and the order of the tests matters: 16 and 8 return
    // diagnostic pictures first, and 32 wins over 2 because both read t1. A mask of 37 (32 + 4 +
    // 1) gives bloom plus beam with occlusion from t2. Colour is the added light and alpha the
    // factor for the picture, so alpha 0 replaces the picture and alpha 1 leaves it undarkened.
    // beam_add signals replacement with w = -1. Its extra 1e-4 * bl keeps a plain bilinear result
    // when no beam texel matches the pixel's depth, instead of dividing by almost nothing.
    s += kComposite;
    // Each channel of the result holds the occlusion of one light, 0 for clear and 1 for blocked.
    // The march leaves a gap at both ends so that neither the surface itself nor geometry round
    // the lamp casts a shadow: at distance 500 it starts at max(3, 10) = 10 and stops by 460.
    // Depth knows front faces but not thickness, so a blocker more than 120 units in front of the
    // ray fades out and counts for nothing from 160 on. Leaving the mask or nearing the camera
    // plane ends the march with what was found so far. pp.y converts mask texels to target pixels.
    s += kLightShadow;
    // fs_dirty compares old and new depth with 16 gathers of 2x2 texels, covering an 8x8 block;
    // mask_needed also accepts the eight tiles around it, since filters reach across borders. A
    // discarded texel keeps its earlier value, so the pass must load its targets instead of
    // clearing them when ao.z is set. Records hold six vec4f per cube face: light 2, face +y
    // (index 2) starts at (2 * 6 + 2) * 6 = 84, with matrix rows at 84 to 87 and the tile
    // rectangle at 89. Light 6 lands in m[1][2], the blue channel of m1.
    s += kShadowMaps;
    // Calls mask_needed and depth_normal from the shadow-map text, so the two belong in one
    // module. fs_aomask stores visibility, view z and the packed normal; both denoise passes carry
    // the last three channels through unchanged, and fs_aoblur4 turns visibility into darkening. A
    // stored z of 0 marks empty texels, as real surfaces have negative z, hence the r.y > -1e-3
    // tests. The windows -2 to 1 and -1 to 2 add up to a reach of -3 to 3. Tile reach shrinks from
    // 4 to 3 to 2 to 1, so each pass finds its neighbours already refreshed by the one before.
    s += kAo;
    // Which depth is farthest depends on the convention, so glowdepth.z switches both the start
    // value and the comparison: reversed depth starts at 1 and takes the minimum, ordinary depth
    // starts at 0 and takes the maximum. The nudge scales the distance to the far end, so it
    // cannot pass it: with glowdepth.w at 0.01, a depth of 0.5 becomes 0.495 reversed or 0.505
    // otherwise. With a ratio of 2, glow texel (3,1) reads the 2x2 pixels from (6,2). The block is
    // capped at 4x4, so larger ratios sample just the first four pixels on each axis.
    s += kGlow;
    // beam_light calls enh_beam_profile, which none of the strings above declares, so this library
    // text has to supply it or the module fails to build. Coming after its caller is fine, because
    // WGSL lets module-scope functions be used before their declaration; the order of the pieces
    // is therefore a matter of reading, not of correctness. Names are the real constraint: all
    // pieces share one scope, so a helper, struct or constant added here or in the library must
    // not reuse a name such as luma, hg, vogel or occlusion.
    s += shader::beam_profile_library();
    // The caller gets its own string and may keep or change it freely. The C++ compiler sees the
    // shader as plain text, so a mistake in any piece shows up when the module is created and then
    // affects the passes of all the others too. The extra bindings 6 to 10 are declared for the
    // whole module, but a pipeline layout needs just those its entry point reaches, directly or
    // through the functions it calls. Calling mask_needed, for example, brings in t1 as well as
    // the depth texture the caller already uses.
    return s;
}

}  // namespace prism::enhanced
