/*
 * Writes the WGSL text of the per-pixel lighting. enhanced_library returns fixed functions with
 * the beam functions appended, while fragment_channel assembles the code of one channel half from
 * that channel's sources and functions. The text relies on names the surrounding module declares:
 * enh_n, rast{k}, in.enh_pos, in.enh_clr{k}, gx_attn_poly, load_word and the members of ubuf. The
 * private values enh_fz and enh_dz have to be assigned before enh_mask is called, because it
 * compares stored depths against them. A diffuse or attenuation function outside 0-2 ends in
 * refused, which does not return.
 */
#include "prism/shader/enhanced_lighting.h"

#include <fmt/core.h>

#include "prism/shader/config_rules.h"
#include "prism/shader/vertex_fetch.h"

namespace prism::shader {

// enh_mask reads an occlusion mask through a 4x4 tent filter and lowers the weight of texels whose
// stored depth differs from the fragment's, so occlusion does not bleed over depth edges. Four
// slots share a word, one byte each: slot 6 lies in plane 1 at shift 16. Slots 0-16 fill planes
// 0-4, so the depths follow in plane 5. Empty dimensions, or weights that sum to almost nothing,
// give 0, meaning not occluded. enh_extra_lights steps through records of 24 words and stops at 64
// lights.
std::string enhanced_library() {
    // enh_shadow compares 16-bit keys, high byte times 256 plus low byte. It probes the centre and
    // four points around it; if all five agree it returns 0 or 1 at once, and otherwise the taps
    // of a rotated spiral give the shadowed fraction. The bias grows with slope and tap distance,
    // so a tilted receiver does not shadow itself. With the 0x10000 bit set, the mean key of the
    // occluders first widens or narrows the radius. enh_pick_key accepts the analytic key only
    // within 768 of the TEV's.
    return R"(
var<private> enh_fz: f32;
var<private> enh_dz: f32;

fn enh_ld(i: u32) -> f32 {
    return bitcast<f32>(load_word(&abuf, i));
}

fn enh_mask(frag: vec2f, slot: u32) -> f32 {
    let dims = vec2u(ubuf.enh_mask_dims & 0xFFFFu, ubuf.enh_mask_dims >> 16u);
    if (dims.x == 0u || dims.y == 0u) { return 0.0; }
    let m = frag * ubuf.enh_mask_scale - 0.5;
    let base = floor(m) - 1.0;
    let plane = ubuf.enh_mask_pitch * dims.y;
    let slot_base = ubuf.enh_mask_base + (slot >> 2u) * plane;
    let shift = (slot & 3u) * 8u;
    let depth_base = ubuf.enh_mask_base + 5u * plane;
    let tol = enh_dz * (2.5 / max(ubuf.enh_mask_scale, 1e-3) + 1.0) + enh_fz * 0.004 + 1e-7;
    var sum = 0.0;
    var wsum = 0.0;
    for (var k = 0u; k < 16u; k++) {
        let c = base + vec2f(f32(k & 3u), f32(k >> 2u));
        let w = max(2.0 - abs(c.x - m.x), 0.0) * max(2.0 - abs(c.y - m.y), 0.0);
        if (w <= 0.0 || c.x < 0.0 || c.y < 0.0 || c.x >= f32(dims.x) || c.y >= f32(dims.y)) { continue; }
        let ci = vec2u(c);
        let idx = ci.y * ubuf.enh_mask_pitch + ci.x;
        let stored = bitcast<f32>(load_word(&mbuf, depth_base + idx));
        let dw = w * (1.0 - smoothstep(tol, 2.0 * tol, abs(stored - enh_fz)));
        if (dw <= 0.0) { continue; }
        let v = f32((load_word(&mbuf, slot_base + idx) >> shift) & 0xFFu) / 255.0;
        sum = sum + v * dw;
        wsum = wsum + dw;
    }
    if (wsum <= 1e-4) { return 0.0; }
    return sum / wsum;
}

fn enh_extra_lights(p: vec3f, n: vec3f, ghost: bool, frag: vec2f) -> vec3f {
    var sum = vec3f(0.0);
    let count = min(ubuf.enh_light_count, 64u);
    for (var i = 0u; i < count; i++) {
        let b = ubuf.enh_light_base + i * 24u;
        let lpos = vec3f(enh_ld(b), enh_ld(b + 1u), enh_ld(b + 2u));
        let radius = max(enh_ld(b + 3u), 1.0);
        let d = lpos - p;
        let d2 = dot(d, d);
        if (d2 >= radius * radius) { continue; }
        let flags = load_word(&abuf, b + 8u);
        if (ghost && (flags & 2u) == 0u) { continue; }
        let l = d * inverseSqrt(max(d2, 1e-6));
        let x2 = d2 / (radius * radius);
        var falloff = (1.0 - x2) * (1.0 - x2) / (1.0 + 8.0 * x2);
        if ((flags & 16u) != 0u) {
            let q = -d - vec3f(enh_ld(b + 12u), enh_ld(b + 13u), enh_ld(b + 14u));
            var e = vec3f(0.0);
            for (var k = 0u; k < 3u; k++) {
                let ax = vec3f(enh_ld(b + 15u + 3u * k), enh_ld(b + 16u + 3u * k), enh_ld(b + 17u + 3u * k));
                let al = max(length(ax), 1e-3);
                e[k] = max(abs(dot(q, ax)) / al - al, 0.0);
            }
            falloff = falloff * (1.0 - smoothstep(0.0, 24.0, length(e)));
            if (falloff <= 0.0) { continue; }
        }
        let nl = dot(n, l);
        var diff = max(nl, 0.0);
        if (ghost) {
            diff = nl * 0.5 + 0.5;
        } else if (ubuf.enh_material > 0.5) {
            diff = clamp((nl + 0.45) / 1.45, 0.0, 1.0) * 0.85;
        }
        var col = vec3f(enh_ld(b + 4u), enh_ld(b + 5u), enh_ld(b + 6u)) * enh_ld(b + 7u);
        if ((flags & 8u) != 0u) {
            let x = sqrt(x2);
            col = col * vec3f(1.0, mix(1.2, 0.62, x), mix(1.5, 0.35, x));
        }
        let shadow_slot = load_word(&abuf, b + 10u);
        if (shadow_slot < 16u) {
            let wb = (flags >> 8u) & 0xFFu;
            let w = select(f32(wb) / 255.0, 1.0, wb == 0u);
            col = col * (1.0 - enh_mask(frag, shadow_slot) * w);
        }
        sum = sum + col * diff * falloff;
        if ((flags & 4u) != 0u && ubuf.enh_material < 0.5) {
            let h = normalize(l + normalize(-p));
            sum = sum + col * falloff * 0.35 * pow(max(dot(n, h), 0.0), 24.0);
        }
    }
    return sum * ubuf.enh_extra_scale;
}

fn enh_shadow_scale(lit: f32, amb: f32, xl: f32) -> f32 {
    if (lit < 0.0 || lit + xl <= 1e-4) { return ubuf.enh_shadow_dark; }
    return ubuf.enh_shadow_dark * clamp((lit - min(amb, lit) * ubuf.enh_shadow_keep) / (lit + xl), 0.0, 1.0);
}

fn enh_ign(p: vec2f) -> f32 {
    return fract(52.9829189 * fract(dot(p, vec2f(0.06711056, 0.00583715))));
}

fn enh_key(t: vec4f, sr: u32, sg: u32) -> f32 {
    let v = round(clamp(t, vec4f(0.0), vec4f(1.0)) * 255.0);
    return v[sg] * 256.0 + v[sr];
}

fn enh_fetch_key(tex: texture_2d<f32>, uv: vec2f, off: vec2f, dims: vec2f, sr: u32, sg: u32) -> f32 {
    let c = clamp(floor(uv * dims + off), vec2f(0.0), dims - 1.0);
    return enh_key(textureLoad(tex, vec2i(c), 0), sr, sg);
}

fn enh_pick_key(tev: f32, analytic: f32) -> f32 {
    return select(tev, analytic, abs(analytic - tev) < 768.0);
}

fn enh_vogel(k: f32, n: f32, rot: f32) -> vec2f {
    let r = sqrt((k + 0.5) / n);
    let a = k * 2.39996323 + rot;
    return vec2f(cos(a), sin(a)) * r;
}

fn enh_shadow(tex: texture_2d<f32>, uv: vec2f, recv: f32, sr: u32, sg: u32, frag: vec2f, slope: f32) -> f32 {
    let dims = vec2f(textureDimensions(tex));
    let sl = clamp(slope * 0.75, 0.0, 96.0);
    let rot = enh_ign(frag) * 6.2831853;
    let taps = max(ubuf.enh_shadow_taps & 0xFFFFu, 1u);
    let pcss = (ubuf.enh_shadow_taps & 0x10000u) != 0u;
    var radius = ubuf.enh_shadow_radius * dims.x / 640.0;
    let early = select(radius, radius * 1.5, pcss);
    var hits = select(0.0, 1.0, recv - 3.0 > enh_fetch_key(tex, uv, vec2f(0.0), dims, sr, sg));
    for (var k = 0u; k < 4u; k++) {
        let a = rot + f32(k) * 1.5707963;
        let off = vec2f(cos(a), sin(a)) * early;
        if (recv - (3.0 + sl * length(off)) > enh_fetch_key(tex, uv, off, dims, sr, sg)) { hits = hits + 1.0; }
    }
    if (hits == 0.0 || hits == 5.0) { return hits / 5.0; }
    let n = f32(taps);
    if (pcss) {
        var bsum = 0.0;
        var bcount = 0.0;
        for (var k = 0u; k < taps; k++) {
            let off = enh_vogel(f32(k), n, rot) * radius * 1.5;
            let key = enh_fetch_key(tex, uv, off, dims, sr, sg);
            if (recv - (3.0 + sl * length(off)) > key) {
                bsum = bsum + key;
                bcount = bcount + 1.0;
            }
        }
        if (bcount == 0.0) { return 0.0; }
        let mean = bsum / bcount;
        let pen = clamp((recv - mean) / max(65535.0 - mean, 256.0) * ubuf.enh_pcss * 0.35, 0.0, 1.0);
        radius = mix(max(0.3 * radius, 0.75), 1.5 * radius, pen);
    }
    var inside = 0.0;
    for (var k = 0u; k < taps; k++) {
        let off = enh_vogel(f32(k), n, rot) * radius;
        if (recv - (3.0 + sl * length(off)) > enh_fetch_key(tex, uv, off, dims, sr, sg)) { inside = inside + 1.0; }
    }
    return inside / n;
}
)" + beam_profile_library();
}

// enh_beam_cut solves ca.x + ca.y * c + ca.z * c * c = 0 for the cosine at which a cone's light
// ends. It prefers the larger root, accepts roots above -1 and below 0.9999, and returns -2 if
// there is none, so callers test for more than -1. For ca = (-1, 2, 0) the square term is gone and
// the result is 0.5, a half angle of 60 degrees.
std::string beam_profile_library() {
    // In enh_beam_profile x is the angle divided by the cut angle, so 1 is the edge of the cone. A
    // faint rim goes on to 1.45, where the result becomes 0. rings scales a ripple of at most 6
    // percent that fades out with the corona.
    return R"(
fn enh_beam_cut(ca: vec3f) -> f32 {
    if (abs(ca.z) < 1e-6) {
        if (abs(ca.y) < 1e-6) { return -2.0; }
        let c = -ca.x / ca.y;
        return select(-2.0, c, c > -1.0 && c < 0.9999);
    }
    let disc = ca.y * ca.y - 4.0 * ca.z * ca.x;
    if (disc < 0.0) { return -2.0; }
    let s = sqrt(disc);
    let r1 = (-ca.y + s) / (2.0 * ca.z);
    let r2 = (-ca.y - s) / (2.0 * ca.z);
    let hi = max(r1, r2);
    let lo = min(r1, r2);
    if (hi > -1.0 && hi < 0.9999) { return hi; }
    if (lo > -1.0 && lo < 0.9999) { return lo; }
    return -2.0;
}

fn enh_beam_profile(x: f32, rings: f32) -> f32 {
    if (x >= 1.45) { return 0.0; }
    let corona = 1.0 - smoothstep(0.62, 1.02, x);
    let core = 0.9 * exp(-9.0 * x * x) + 0.75 * corona * (1.0 - 0.2 * exp(-90.0 * (x - 0.48) * (x - 0.48)));
    return core * (1.0 + rings * 0.06 * sin(26.0 * x) * corona) + 0.07 * (1.0 - smoothstep(0.9, 1.45, x));
}
)";
}

// Source 1 is the vertex colour, which reaches the fragment stage through a varying of its own.
// The varying has to be declared for channel k whenever this is used.
std::string fragment_material(uint32_t mat_src, uint32_t k) {
    return mat_src == 1 ? fmt::format("in.enh_clr{}.rgb", k) : fmt::format("ubuf.cc{}_mat.rgb", k);
}

// Function 1 keeps the sign, so a light behind the surface takes light away; function 2 cuts that
// off at zero. ldir must already have unit length.
std::string diffuse_term(uint32_t diff_fn, const char* normal) {
    switch (diff_fn) {
        case 0:
            return "1.0";
        case 1:
            return fmt::format("dot(ldir, {})", normal);
        case 2:
            return fmt::format("max(0.0, dot(ldir, {}))", normal);
        default:
            refused("invalid diffuse function {}", diff_fn);
    }
}

// An unlit half becomes one assignment. A lit half becomes a braced block, so the locals of the
// colour and alpha halves do not clash when both are placed in a row.
std::string fragment_channel(const command_processor::ChannelConfig& ch, uint32_t k, bool alpha) {
    // s selects the alpha half's uniforms, u the component and v the type to clamp in: the alpha
    // material of channel 1 reads "ubuf.cc1a_mat.a".
    const std::string s = alpha ? "a" : "", u = alpha ? ".a" : ".rgb", v = alpha ? "f32" : "vec3f";
    const std::string ambient =
        ch.amb_src == 1 ? fmt::format("in.enh_clr{}", k) : fmt::format("ubuf.cc{0}{1}_amb", k, s);
    const std::string material =
        ch.mat_src == 1 ? fmt::format("in.enh_clr{}", k) : fmt::format("ubuf.cc{0}{1}_mat", k, s);
    // WGSL assigns single components only: the colour half rebuilds the vector.
    auto assign = [&](const std::string& value) {
        return alpha ? fmt::format("rast{0}.a = {1};", k, value)
                     : fmt::format("rast{0} = vec4f({1}, rast{0}.a);", k, value);
    };
    // Without lighting the material is the result; ambient and lights play no part.
    if (!ch.lighting) return "\n      " + assign(material + u);
    const std::string diffuse = diffuse_term(ch.diff_fn, "enh_n");
    std::string attn;
    switch (ch.attn_fn) {
        case 0:
            // attn first holds the cosine of normal and light direction, zero on surfaces facing
            // away, and is then fed to both polynomials. With diffuse function 0 the distance
            // coefficients are used as they are, otherwise normalised.
            attn = fmt::format(
                "\n            attn = select(0.0, max(0.0, dot(enh_n, light.dir)), dot(enh_n, ldir) >= 0.0);"
                "\n            let cos_attn = gx_attn_poly(light.cos_att, attn);"
                "\n            let dist_attn = {};"
                "\n            attn = max(0.0, cos_attn / dist_attn);",
                ch.diff_fn == 0 ? "max(0.0, dot(light.dist_att, vec3f(1.0, attn, attn * attn)))"
                                : "max(0.0, dot(normalize(light.dist_att), vec3f(1.0, attn, attn * attn)))");
            break;
        // The soft edge bends cos_attn along a smoothstep: 0.25 becomes 0.15625 at full
        // enh_flash_soft, while 0, 0.5 and 1 stay put. Values of 1 and more are left out, so the
        // lit core of the cone keeps its strength.
        case 1:
            // The alpha half keeps the plain formula. In the colour half the profile replaces attn
            // when bit 32 of enh_flags is set, the light's colour averages above 0.15 and the cone
            // has an edge. Its distance factor is capped at 2.2.
            if (alpha) {
                attn =
                    "\n            let cosine = max(0.0, dot(ldir, light.dir));"
                    "\n            let cos_attn = gx_attn_poly(light.cos_att, cosine);"
                    "\n            let dist_attn = gx_attn_poly(light.dist_att, dist);"
                    "\n            attn = max(0.0, cos_attn / dist_attn);";
            } else {
                // The flashlight: a softened cone edge, and for bright spot cones
                // the reflector's profile instead of the game's attenuation.
                attn =
                    "\n            let cosine = max(0.0, dot(ldir, light.dir));"
                    "\n            var cos_attn = gx_attn_poly(light.cos_att, cosine);"
                    "\n            if (cos_attn < 1.0) {"
                    "\n                let ca = clamp(cos_attn, 0.0, 1.0);"
                    "\n                cos_attn = mix(cos_attn, ca * ca * (3.0 - 2.0 * ca), ubuf.enh_flash_soft);"
                    "\n            }"
                    "\n            let dist_attn = gx_attn_poly(light.dist_att, dist);"
                    "\n            attn = max(0.0, cos_attn / dist_attn);"
                    "\n            if ((ubuf.enh_flags & 32u) != 0u && dot(light.color.rgb, vec3f(0.3333)) > 0.15) {"
                    "\n                let cut = enh_beam_cut(light.cos_att);"
                    "\n                if (cut > -1.0) {"
                    "\n                    let bx = acos(clamp(cosine, -1.0, 1.0)) / max(acos(cut), 1e-3);"
                    "\n                    let be = clamp((ubuf.enh_beam_dref2 + 1600.0) / (dist2 + 1600.0), "
                    "ubuf.enh_beam_floor, 2.2);"
                    "\n                    attn = enh_beam_profile(bx, ubuf.enh_beam_rings) * be * ubuf.enh_beam_gain;"
                    "\n                }"
                    "\n            }";
            }
            break;
        case 2:
            attn = "\n            attn = 1.0;";
            break;
        default:
            refused("invalid attenuation function {}", ch.attn_fn);
    }
    // The highlight belongs to spot lights whose diffuse term uses the normal, and to the colour
    // half alone.
    const bool specular = !alpha && ch.attn_fn == 1 && ch.diff_fn != 0;
    std::string out = fmt::format("\n        {{\n        var lighting = {0}{1};", ambient, u);
    if (specular) out += "\n        var spec = vec3f(0.0);\n        let enh_v = normalize(-in.enh_pos);";
    // The inserted attenuation text uses light, ldir, dist and dist2, so it has to follow their
    // computation. ldir is divided by its length first because the cosines assume a unit vector.
    out += fmt::format(
        "\n        for (var i = 0u; i < 8u; i++) {{"
        "\n            if ((ubuf.lightState{0}{1} & (1u << i)) == 0u) {{ continue; }}"
        "\n            let light = ubuf.lights[i];"
        "\n            var ldir = light.pos - in.enh_pos;"
        "\n            let dist2 = dot(ldir, ldir);"
        "\n            let dist = sqrt(dist2);"
        "\n            ldir = ldir / dist;"
        "\n            var attn: f32;{2}"
        "\n            let diff = {3};"
        "\n            lighting = lighting + (attn * diff * light.color){4};",
        k, s, attn, diffuse, u);
    // The sign test keeps the highlight off surfaces that face away from the light.
    if (specular)
        out +=
            "\n            if (dot(ldir, enh_n) > 0.0) {"
            "\n                spec = spec + attn * pow(max(dot(enh_n, normalize(ldir + enh_v)), 0.0), 28.0) * "
            "light.color.rgb;"
            "\n            }";
    // The sum is clamped before the material multiplies it: lighting of 1.7 on a material of 0.5
    // gives 0.5, not 0.85.
    out +=
        "\n        }\n        " + assign(fmt::format("({0}{1} * clamp(lighting, {2}(0.0), {2}(1.0)))", material, u, v));
    // Added after the assignment above because it reads rast back. The highlight may thus exceed
    // the material, up to 1.
    if (specular)
        out += "\n        " +
               assign(fmt::format("min(rast{0}.rgb + {1}.rgb * spec * ubuf.enh_flash_spec, vec3f(1.0))", k, material));
    out += "\n        }";
    return out;
}

}  // namespace prism::shader
