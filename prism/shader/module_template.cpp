/*
 * Builds a complete WGSL module by filling the named slots of one fixed template with the text a
 * caller supplies. The template is cut at compile time into pieces, each a run of literal text
 * followed by a slot number, and static assertions stop the build if the slot names, braces or
 * slot counts do not fit. At run time format_module only joins those pieces with the caller's
 * strings and the fixed prelude, so it has no parsing left to do and no error to report. All state
 * shared between calls is constant.
 */
#include "prism/shader/module_template.h"

#include <array>
#include <iterator>

namespace prism::shader {

namespace {

// Every storage read goes through load_word, which answers 0 past the end
// of the buffer instead of reading out of bounds.
constexpr std::string_view kPrelude = R"(fn bswap32(v: u32, le: bool) -> u32 {
    if (le) { return v; }
    return ((v & 0xFFu) << 24u) | ((v & 0xFF00u) << 8u) | ((v >> 8u) & 0xFF00u) | (v >> 24u);
}

fn bswap16(v: u32, le: bool) -> u32 {
    let x = v & 0xFFFFu;
    if (le) { return x; }
    return ((x & 0xFFu) << 8u) | (x >> 8u);
}

fn load_word(p: ptr<storage, array<u32>, read>, word_idx: u32) -> u32 {
    if (word_idx >= arrayLength(p)) { return 0u; }
    return p[word_idx];
}

fn load_u8(p: ptr<storage, array<u32>, read>, byte_off: u32) -> u32 {
    return (load_word(p, byte_off >> 2u) >> ((byte_off & 3u) * 8u)) & 0xFFu;
}

fn load_u32_raw(p: ptr<storage, array<u32>, read>, byte_off: u32) -> u32 {
    let w = byte_off >> 2u;
    let shift = (byte_off & 3u) * 8u;
    let lo = load_word(p, w);
    if (shift == 0u) { return lo; }
    return (lo >> shift) | (load_word(p, w + 1u) << (32u - shift));
}

fn load_u16(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> u32 {
    let w = byte_off >> 2u;
    let shift = (byte_off & 3u) * 8u;
    var v = load_word(p, w) >> shift;
    if (shift == 24u) { v = v | (load_word(p, w + 1u) << 8u); }
    return bswap16(v & 0xFFFFu, le);
}

fn load_u24(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> u32 {
    let b0 = load_u8(p, byte_off);
    let b1 = load_u8(p, byte_off + 1u);
    let b2 = load_u8(p, byte_off + 2u);
    if (le) { return (b2 << 16u) | (b1 << 8u) | b0; }
    return (b0 << 16u) | (b1 << 8u) | b2;
}

fn load_u32(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> u32 {
    return bswap32(load_u32_raw(p, byte_off), le);
}

fn load_f32(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> f32 {
    return bitcast<f32>(load_u32(p, byte_off, le));
}

fn raw_fetch_u8_1(p: ptr<storage, array<u32>, read>, byte_off: u32) -> u32 {
    return load_u8(p, byte_off);
}
fn raw_fetch_u8_2(p: ptr<storage, array<u32>, read>, byte_off: u32) -> vec2u {
    return vec2u(load_u8(p, byte_off), load_u8(p, byte_off + 1u));
}
fn raw_fetch_u8_3(p: ptr<storage, array<u32>, read>, byte_off: u32) -> vec3u {
    return vec3u(load_u8(p, byte_off), load_u8(p, byte_off + 1u), load_u8(p, byte_off + 2u));
}
fn raw_fetch_u8_4(p: ptr<storage, array<u32>, read>, byte_off: u32) -> vec4u {
    return vec4u(load_u8(p, byte_off), load_u8(p, byte_off + 1u), load_u8(p, byte_off + 2u), load_u8(p, byte_off + 3u));
}

fn raw_fetch_u16_1(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> u32 {
    return load_u16(p, byte_off, le);
}
fn raw_fetch_u16_2(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec2u {
    return vec2u(load_u16(p, byte_off, le), load_u16(p, byte_off + 2u, le));
}
fn raw_fetch_u16_3(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec3u {
    return vec3u(load_u16(p, byte_off, le), load_u16(p, byte_off + 2u, le), load_u16(p, byte_off + 4u, le));
}
fn raw_fetch_u16_4(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4u {
    return vec4u(load_u16(p, byte_off, le), load_u16(p, byte_off + 2u, le), load_u16(p, byte_off + 4u, le), load_u16(p, byte_off + 6u, le));
}

fn raw_fetch_f32_1(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> f32 {
    return load_f32(p, byte_off, le);
}
fn raw_fetch_f32_2(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec2f {
    return vec2f(load_f32(p, byte_off, le), load_f32(p, byte_off + 4u, le));
}
fn raw_fetch_f32_3(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec3f {
    return vec3f(load_f32(p, byte_off, le), load_f32(p, byte_off + 4u, le), load_f32(p, byte_off + 8u, le));
}
fn raw_fetch_f32_4(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return vec4f(load_f32(p, byte_off, le), load_f32(p, byte_off + 4u, le), load_f32(p, byte_off + 8u, le), load_f32(p, byte_off + 12u, le));
}

fn sext8(v: u32) -> i32 { return bitcast<i32>(v << 24u) >> 24u; }
fn sext16(v: u32) -> i32 { return bitcast<i32>(v << 16u) >> 16u; }
fn frac_div(frac: u32) -> f32 { return f32(1u << min(frac, 31u)); }

fn fetch_u8_1(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> f32 {
    return f32(raw_fetch_u8_1(p, byte_off)) / frac_div(frac);
}
fn fetch_u8_2(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec2f {
    return vec2f(raw_fetch_u8_2(p, byte_off)) / frac_div(frac);
}
fn fetch_u8_3(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec3f {
    return vec3f(raw_fetch_u8_3(p, byte_off)) / frac_div(frac);
}
fn fetch_u8_4(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec4f {
    return vec4f(raw_fetch_u8_4(p, byte_off)) / frac_div(frac);
}
fn fetch_s8_1(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> f32 {
    return f32(sext8(raw_fetch_u8_1(p, byte_off))) / frac_div(frac);
}
fn fetch_s8_2(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec2f {
    let r = raw_fetch_u8_2(p, byte_off);
    return vec2f(f32(sext8(r.x)), f32(sext8(r.y))) / frac_div(frac);
}
fn fetch_s8_3(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec3f {
    let r = raw_fetch_u8_3(p, byte_off);
    return vec3f(f32(sext8(r.x)), f32(sext8(r.y)), f32(sext8(r.z))) / frac_div(frac);
}
fn fetch_s8_4(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec4f {
    let r = raw_fetch_u8_4(p, byte_off);
    return vec4f(f32(sext8(r.x)), f32(sext8(r.y)), f32(sext8(r.z)), f32(sext8(r.w))) / frac_div(frac);
}
fn fetch_u16_1(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> f32 {
    return f32(raw_fetch_u16_1(p, byte_off, le)) / frac_div(frac);
}
fn fetch_u16_2(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec2f {
    return vec2f(raw_fetch_u16_2(p, byte_off, le)) / frac_div(frac);
}
fn fetch_u16_3(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec3f {
    return vec3f(raw_fetch_u16_3(p, byte_off, le)) / frac_div(frac);
}
fn fetch_u16_4(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec4f {
    return vec4f(raw_fetch_u16_4(p, byte_off, le)) / frac_div(frac);
}
fn fetch_s16_1(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> f32 {
    return f32(sext16(raw_fetch_u16_1(p, byte_off, le))) / frac_div(frac);
}
fn fetch_s16_2(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec2f {
    let r = raw_fetch_u16_2(p, byte_off, le);
    return vec2f(f32(sext16(r.x)), f32(sext16(r.y))) / frac_div(frac);
}
fn fetch_s16_3(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec3f {
    let r = raw_fetch_u16_3(p, byte_off, le);
    return vec3f(f32(sext16(r.x)), f32(sext16(r.y)), f32(sext16(r.z))) / frac_div(frac);
}
fn fetch_s16_4(p: ptr<storage, array<u32>, read>, byte_off: u32, frac: u32, le: bool) -> vec4f {
    let r = raw_fetch_u16_4(p, byte_off, le);
    return vec4f(f32(sext16(r.x)), f32(sext16(r.y)), f32(sext16(r.z)), f32(sext16(r.w))) / frac_div(frac);
}
fn fetch_f32_1(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> f32 {
    return raw_fetch_f32_1(p, byte_off, le);
}
fn fetch_f32_2(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec2f {
    return raw_fetch_f32_2(p, byte_off, le);
}
fn fetch_f32_3(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec3f {
    return raw_fetch_f32_3(p, byte_off, le);
}
fn fetch_f32_4(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return raw_fetch_f32_4(p, byte_off, le);
}

fn fetch_rgb565(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    let v = load_u16(p, byte_off, le);
    return vec4f(f32((v >> 11u) & 31u) / 31.0, f32((v >> 5u) & 63u) / 63.0, f32(v & 31u) / 31.0, 1.0);
}
fn fetch_rgb8(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return vec4f(vec3f(raw_fetch_u8_3(p, byte_off)) / 255.0, 1.0);
}
fn fetch_rgbx8(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return vec4f(vec3f(raw_fetch_u8_3(p, byte_off)) / 255.0, 1.0);
}
fn fetch_rgba4(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    let v = load_u16(p, byte_off, le);
    return vec4f(f32((v >> 12u) & 15u), f32((v >> 8u) & 15u), f32((v >> 4u) & 15u), f32(v & 15u)) / 15.0;
}
fn fetch_rgba6(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    let v = load_u24(p, byte_off, le);
    return vec4f(f32((v >> 18u) & 63u), f32((v >> 12u) & 63u), f32((v >> 6u) & 63u), f32(v & 63u)) / 63.0;
}
fn fetch_rgba8(p: ptr<storage, array<u32>, read>, byte_off: u32, le: bool) -> vec4f {
    return vec4f(raw_fetch_u8_4(p, byte_off)) / 255.0;
}

fn tev_overflow_f32(x: f32) -> f32 {
    let y = x * 255.0;
    return (y - floor(y / 256.0) * 256.0) / 255.0;
}
fn tev_overflow_vec3f(x: vec3f) -> vec3f {
    let y = x * 255.0;
    return (y - floor(y / 256.0) * 256.0) / 255.0;
}
fn tev_overflow_vec4f(x: vec4f) -> vec4f {
    let y = x * 255.0;
    return (y - floor(y / 256.0) * 256.0) / 255.0;
}

fn gx_attn_poly(c: vec3f, x: f32) -> f32 {
    let t1 = select(c.y * x, 0.0, c.y == 0.0);
    let t2 = select(c.z * x * x, 0.0, c.z == 0.0);
    return c.x + t1 + t2;
}
)";

// The per-draw words are a 64-byte uniform range of their own with a
// dynamic offset: immediates of that size do not fit every device.
constexpr std::string_view kTemplate = R"({prelude}{helpers}
struct Immediate {{
    vtx_start: u32,
    current_pnmtx: u32,
    fog_range_base: u32,
    _pad: u32,
    array_start0: vec4u,
    array_start1: vec4u,
    array_start2: vec4u,
}};
@group(3) @binding(0)
var<uniform> imm: Immediate;

struct Uniform {{
    render_viewport_size: vec2f,
    logical_viewport_size: vec2f,
    logical_viewport_origin: vec4f,{uniform_members}
}};

@group(0) @binding(0)
var<storage, read> vbuf: array<u32>;
@group(0) @binding(1)
var<storage, read> abuf: array<u32>;{storage_bindings}
@group(1) @binding(0)
var<uniform> ubuf: Uniform;{texture_bindings}

struct VertexOutput {{
    @builtin(position) pos: vec4f,{varyings}
}};

@vertex
fn vs_main(@builtin(vertex_index) vidx: u32{vertex_params}) -> VertexOutput {{
    var out: VertexOutput;{vertex_head}{vertex_tail}
    return out;
}}
{fragment_output}
@fragment
fn fs_main(in: VertexOutput) -> {fragment_return_type} {{{fragment_head}{fragment_tail}{fragment_return}
}}
)";

// The slots by the names the template gives them; "prelude" is the prelude.
struct SlotName {
    // Must match the name between braces in the template exactly, since slot_index compares whole
    // strings.
    std::string_view name;
    // A pointer to member, so one constant table serves every ModuleSlots object; format_module
    // applies it to the object it was given.
    std::string ModuleSlots::*member;
};
// A row's position here is its slot number, but the order has no effect on the output, which
// follows the template: fragment_return is listed before fragment_head yet is written after
// fragment_tail. A new slot needs a row here and its name in braces in the template; having only
// one of the two fails an assertion below. So does a name listed twice, because the lookup finds
// the first row and the second is never counted as used.
constexpr SlotName kSlots[] = {
    {"helpers", &ModuleSlots::helpers},
    {"uniform_members", &ModuleSlots::uniform_members},
    {"storage_bindings", &ModuleSlots::storage_bindings},
    {"texture_bindings", &ModuleSlots::texture_bindings},
    {"varyings", &ModuleSlots::varyings},
    {"vertex_params", &ModuleSlots::vertex_params},
    {"vertex_head", &ModuleSlots::vertex_head},
    {"vertex_tail", &ModuleSlots::vertex_tail},
    {"fragment_output", &ModuleSlots::fragment_output},
    {"fragment_return_type", &ModuleSlots::fragment_return_type},
    {"fragment_return", &ModuleSlots::fragment_return},
    {"fragment_head", &ModuleSlots::fragment_head},
    {"fragment_tail", &ModuleSlots::fragment_tail},
};
// Signed, because slot numbers share their type with the -1 of kNoSlot.
constexpr int kSlotCount = int(std::size(kSlots));
// One past the last row, 13 for the 13 rows above. The prelude has no ModuleSlots member, so this
// number must be tested for before kSlots is indexed.
constexpr int kPreludeSlot = kSlotCount;
constexpr int kNoSlot = -1;

// Turns a template name into its slot number, or kNoSlot for an unknown name, which cut_template
// treats as an error. For example "varyings" gives 4 and "prelude" gives 13.
constexpr int slot_index(std::string_view name) {
    if (name == "prelude") return kPreludeSlot;
    for (int i = 0; i < kSlotCount; ++i)
        if (kSlots[i].name == name) return i;
    return kNoSlot;
}

// The template cut at its slots, at compile time: each piece is literal text
// and the slot after it. "{{" and "}}" stand for one brace, as in fmt.
struct Piece {
    // A view into the template, not a copy. It may be empty: the template opens with two slots
    // side by side, so its first two pieces have no text.
    std::string_view text;
    // kNoSlot means that only the text is written, as for a piece that ends in a literal brace or
    // for the tail of the template.
    int slot = kNoSlot;
};
// Result of the cut. It has a fixed size and no heap storage, so it can be a compile-time
// constant; a failure is recorded in ok rather than thrown.
struct Pieces {
    // The template now takes 25 pieces: 14 slots, 10 doubled braces and the tail. Each further
    // slot or doubled brace costs one more.
    std::array<Piece, 40> piece{};
    size_t count = 0;
    bool ok = true;
    // How often each slot occurs in the template; the extra last element counts the prelude.
    int uses[kSlotCount + 1] = {};

    // Appends a piece. When the array is full it drops the piece and clears ok, which also ends
    // the loop in cut_template.
    constexpr void add(std::string_view text, int slot) {
        if (count == piece.size()) {
            ok = false;
            return;
        }
        piece[count++] = Piece{text, slot};
        // The test keeps -1 from being used as an index.
        if (slot != kNoSlot) ++uses[slot];
    }
};

// Scans left to right, with start marking the first character not yet put in a piece. Everything
// from start to a doubled brace or a slot becomes one piece, then start moves past it. The scan
// stops at the first error, and the pieces are then usable only if ok is still true.
constexpr Pieces cut_template(std::string_view t) {
    Pieces p;
    size_t start = 0, i = 0;
    while (i < t.size() && p.ok) {
        const char c = t[i];
        // Doubled braces must be tested before a slot. In the fs_main line three opening braces
        // stand together: the first two become one literal brace and the third opens
        // fragment_head.
        if ((c == '{' || c == '}') && i + 1 < t.size() && t[i + 1] == c) {
            // The length includes the first brace of the pair and the index then skips both, so
            // "struct Uniform {{" yields text ending in a single brace.
            p.add(t.substr(start, i + 1 - start), kNoSlot);
            i += 2;
            start = i;
        } else if (c == '{') {
            const size_t end = t.find('}', i);
            // The name lies strictly between the braces. With the opening brace of varyings at i,
            // end is i + 9, so 8 characters are taken from i + 1. A brace that is never closed is
            // handled like an unknown name.
            const int slot = end == std::string_view::npos ? kNoSlot : slot_index(t.substr(i + 1, end - i - 1));
            if (slot == kNoSlot) p.ok = false;
            p.add(t.substr(start, i - start), slot);
            // If no closing brace was found, end is npos and this wraps to 0. The scan does not
            // start over, because ok is already false and the loop condition tests it.
            i = end + 1;
            start = i;
        } else {
            if (c == '}') p.ok = false;  // a lone closing brace
            ++i;
        }
    }
    // The text after the last slot or brace, here the final newline. This add can also fill the
    // array, so ok has to be read after the return.
    p.add(t.substr(start), kNoSlot);
    return p;
}

// Zero uses would silently lose a caller's text and two would write it twice, so both fail. The
// prelude's count is checked along with the rest.
constexpr bool every_slot_once(const Pieces& p) {
    for (int u : p.uses)
        if (u != 1) return false;
    return true;
}

// Being constexpr, this runs the cut during compilation, which the assertions below depend on. Its
// views point into kTemplate, whose literal lasts as long as the program.
constexpr Pieces kPieces = cut_template(kTemplate);
// Also fails for a single closing brace in literal text or a slot that is never closed.
static_assert(kPieces.ok, "the module template names a slot that does not exist, or has too many pieces");
static_assert(every_slot_once(kPieces), "every slot of the module template stands in it once");

}  // namespace

// The view refers to static text and stays valid for the whole run. The loaders in it take byte
// offsets that need not be aligned and join two words where a value crosses a boundary. Multi-byte
// values are swapped unless le is set: bytes 12 34 load as 0x3412 and become 0x1234 with le false.
// For fixed-point formats frac is the number of fraction bits, so the signed byte 0xC0 with frac 6
// is -64 / 64 = -1.0.
std::string_view module_prelude() { return kPrelude; }

// Slot text goes in verbatim and is not scanned, so braces in it are written singly, as in the
// prelude; only the template doubles them. Each slot must bring its own separators: vertex_params
// directly follows the vidx parameter, so it needs a leading comma unless empty.
// fragment_return_type stands between an arrow and a brace and must not be empty. The result is
// not checked as WGSL.
std::string format_module(const ModuleSlots& s) {
    // Gives the text of a slot as a view into s or the prelude, without copying. The two special
    // numbers are handled first because neither is a valid index into kSlots.
    auto value = [&s](int slot) -> std::string_view {
        if (slot == kNoSlot) return {};
        return slot == kPreludeSlot ? kPrelude : std::string_view(s.*kSlots[slot].member);
    };
    // A first pass adds up the exact length so that the appends below need no reallocation. Both
    // loops must cover the same pieces for that to hold.
    size_t size = 0;
    for (size_t i = 0; i < kPieces.count; ++i)
        size += kPieces.piece[i].text.size() + value(kPieces.piece[i].slot).size();
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < kPieces.count; ++i) {
        // Literal text comes before the slot's value, matching how cut_template pairs them.
        out += kPieces.piece[i].text;
        out += value(kPieces.piece[i].slot);
    }
    return out;
}

}  // namespace prism::shader
