/*
 * Builds the WGSL expressions that load one vertex attribute. An address is worked out first,
 * either inside the vertex stream (vbuf) or, for indexed attributes, in the array buffer (abuf)
 * through an index read from the stream; a fetch call is then wrapped around it. attr_load joins
 * these steps and falls back to constants for some attributes the layout lacks.
 */
#include "prism/shader/vertex_fetch.h"

#include <fmt/core.h>

namespace prism::shader {

uint32_t component_size(uint32_t comp_type) {
    switch (comp_type) {
        case 0:
        case 1:
            return 1;
        case 2:
        case 3:
            return 2;
        case 4:
        case 5:
            return 4;
        default:
            refused("comp_type_size: Unsupported component type {}", comp_type);
    }
}

// Start offsets sit four to a vector and count from the position attribute, so an attribute 5 past
// it uses array_start1.y. attr must not be below kAttrPos, or the unsigned subtraction wraps.
std::string array_start(uint32_t attr) {
    const uint32_t i = attr - kAttrPos;
    return fmt::format("imm.array_start{}.{}", i / 4, std::string(1, "xyzw"[i % 4]));
}

// extra_index moves to another index in the stream, while extra_byte moves within the data that
// the index points at. For inline data both simply add to the offset.
AttrAddress attr_address(const AttrFields& d, uint32_t attr, const std::string& vidx, uint32_t stride,
                         uint32_t extra_index, uint32_t extra_byte) {
    const uint32_t offset = d.offset + extra_index;
    AttrAddress a;
    if (d.type == 2 || d.type == 3) {
        const std::string index =
            d.type == 2
                ? fmt::format("raw_fetch_u8_1(&vbuf, imm.vtx_start + {} * {}u + {}u)", vidx, stride, offset)
                : fmt::format("raw_fetch_u16_1(&vbuf, imm.vtx_start + {} * {}u + {}u, false)", vidx, stride, offset);
        a.address = fmt::format("{} + {} * {}u + {}u", array_start(attr), index, uint32_t{d.stride}, extra_byte);
        a.buffer = "abuf";
        a.little_endian = d.little_endian != 0;
    } else {
        a.address = fmt::format("imm.vtx_start + {} * {}u + {}u", vidx, stride, offset + extra_byte);
        a.buffer = "vbuf";
        // Inline data is read big-endian; only array data follows the layout's flag.
        a.little_endian = false;
    }
    return a;
}

std::string fetch_attr(const AttrFields& d, const AttrAddress& a) {
    const uint32_t n = d.count;
    const uint32_t f = d.frac;
    const char* le = a.little_endian ? "true" : "false";
    auto sixteen = [&](const char* helper) {
        auto one = [&](uint32_t byte) {
            return fmt::format("{}_1(&{}, {} + {}u, {}u, {})", helper, a.buffer, a.address, byte, f, le);
        };
        if (n == 3) return fmt::format("vec3f({}, {}, {})", one(0), one(2), one(4));
        if (n == 2) return fmt::format("vec2f({}, {})", one(0), one(2));
        return fmt::format("{}_{}(&{}, {}, {}u, {})", helper, n, a.buffer, a.address, f, le);
    };
    switch (d.comp_type) {
        case 0:
            return fmt::format("fetch_u8_{}(&{}, {}, {}, {})", n, a.buffer, a.address, f, le);
        case 1:
            return fmt::format("fetch_s8_{}(&{}, {}, {}, {})", n, a.buffer, a.address, f, le);
        case 2:
            return sixteen("fetch_u16");
        case 3:
            return sixteen("fetch_s16");
        case 4:
            return fmt::format("fetch_f32_{}(&{}, {}, {})", n, a.buffer, a.address, le);
        case 5:
            // One 32-bit word holds all four components, so count, fraction and byte order play no
            // part.
            return fmt::format("unpack4x8unorm(load_u32_raw(&{}, {}))", a.buffer, a.address);
        default:
            refused("fetch_attr: Unimplemented {}", uint32_t{d.comp_type});
    }
}

std::string fetch_color_attr(uint32_t format, const AttrAddress& a) {
    static const char* const kNames[] = {"fetch_rgb565", "fetch_rgb8",  "fetch_rgbx8",
                                         "fetch_rgba4",  "fetch_rgba6", "fetch_rgba8"};
    expect_valid(shader::rule::component_type(format), "fetch_color_attr: Unimplemented {}", format);
    return fmt::format("{}(&{}, {}, {})", kNames[format], a.buffer, a.address, a.little_endian ? "true" : "false");
}

std::string attr_input_name(const VertexLayout& v, uint32_t attr) {
    if (attr > kAttrTex7) log_fatal(kGxLog, "unhandled vtx attr {}", attr);
    if (v.present(attr)) {
        if (attr == kAttrPnMtxIdx) return "in_pnmtxidx";
        if (attr < kAttrPos) return fmt::format("in_texmtxidx{}", attr - 1);
        if (attr == kAttrPos) return "in_pos";
        if (attr == kAttrNrm) return "in_nrm";
        if (attr <= kAttrClr1) return fmt::format("in_clr{}", attr - kAttrClr0);
        return fmt::format("in_tex{}_uv", attr - kAttrTex0);
    }
    // An absent position matrix index, normal or colour has a default; a missing position, texture
    // coordinate or texture matrix index is refused.
    if (attr == kAttrPnMtxIdx) return "(imm.current_pnmtx & 0xFFu)";
    if (attr == kAttrNrm) return "vec3f(1.0, 0.0, 0.0)";
    if (attr == kAttrClr0 || attr == kAttrClr1) return "vec4f(1.0, 1.0, 1.0, 1.0)";
    refused("unmapped vtx attr {}", attr);
}

std::string attr_load(const VertexLayout& v, uint32_t attr, const std::string& vidx) {
    if (attr < 26 && !v.present(attr)) return attr_input_name(v, attr);
    if (attr > kAttrTex7) log_fatal(kGxLog, "attr_load: Unimplemented {}", attr);
    const AttrFields& d = v.attrs[attr];
    const AttrAddress a = attr_address(d, attr, vidx, v.stride, 0, 0);
    // Position matrix indices count rows, three to a matrix, so 6 selects matrix 2.
    if (attr == kAttrPnMtxIdx) return fmt::format("(raw_fetch_u8_1(&{}, {}) / 3u)", a.buffer, a.address);
    if (attr < kAttrPos) return fmt::format("raw_fetch_u8_1(&{}, {})", a.buffer, a.address);
    if (attr == kAttrPos) {
        const std::string e = fetch_attr(d, a);
        return d.count == 2 ? fmt::format("vec3f({}, 0.0)", e) : e;
    }
    if (attr == kAttrNrm) {
        // A count of nine holds three vectors. Only the first is loaded here; attr_load_nbt_slice
        // reaches the others.
        if (d.count < 4) return fetch_attr(d, a);
        AttrFields three = d;
        three.count = 3;
        return fetch_attr(three, a);
    }
    // For colours, comp_type selects a colour format rather than a number type.
    if (attr <= kAttrClr1) return fetch_color_attr(d.comp_type, a);
    const std::string e = fetch_attr(d, a);
    return d.count == 1 ? fmt::format("vec2f({}, 0.0)", e) : e;
}

// Loads one of the three vectors of a nine-component normal. With one index per slice, the slice's
// own index lies that many index widths further on in the stream, and the slice offset into the
// data still applies. For slice 2 with 16-bit indices and 16-bit components, that is 4 bytes on in
// the stream and 2 * 2 * 3 = 12 bytes into the entry.
std::string attr_load_nbt_slice(const VertexLayout& v, uint32_t slice, const std::string& vidx) {
    const AttrFields& d = v.attrs[kAttrNrm];
    if (d.type == 0 || d.count != 9)
        refused("attr_load_nbt_slice: GX_TG_BINRM/TANGENT requires GX_NRM_NBT or GX_NRM_NBT3");
    const uint32_t s = component_size(d.comp_type);
    uint32_t extra_index = 0;
    if (d.per_slice) extra_index = d.type == 2 ? slice : d.type == 3 ? 2 * slice : 0;
    const AttrAddress a = attr_address(d, kAttrNrm, vidx, v.stride, extra_index, slice * s * 3);
    AttrFields three = d;
    three.count = 3;
    return fetch_attr(three, a);
}

}  // namespace prism::shader
