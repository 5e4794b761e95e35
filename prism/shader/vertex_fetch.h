#pragma once
// Vertex pulling: WGSL expressions that read one GX vertex attribute of the
// current vertex from the raw guest bytes in `vbuf` (direct) or `abuf`
// (indexed arrays), and convert it to floats.
#include <cstdint>
#include <string>

#include "prism/shader/config_rules.h"

namespace prism::shader {

// GX vertex attribute numbers.
enum : uint32_t {
    kAttrPnMtxIdx = 0,
    kAttrTex0MtxIdx = 1,
    kAttrPos = 9,
    kAttrNrm = 10,
    kAttrClr0 = 11,
    kAttrClr1 = 12,
    kAttrTex0 = 13,
    kAttrTex7 = 20,
};

// The eight bytes of one attribute descriptor, as the emitters read them.
struct AttrFields {
    uint8_t type = 0;       // 0 absent, 1 direct, 2 8-bit index, 3 16-bit index
    uint8_t count = 0;      // components (9: normal, binormal, tangent)
    uint8_t comp_type = 0;  // component type, or colour format for colours
    uint8_t offset = 0;     // byte offset in the vertex
    uint8_t stride = 0;     // array element stride
    uint8_t frac = 0;       // fraction bits
    uint8_t little_endian = 1;
    uint8_t per_slice = 0;
    static AttrFields from_bytes(const uint8_t b[8]) { return {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]}; }
};

struct AttrAddress {
    std::string address;
    std::string buffer;  // "vbuf" or "abuf"
    bool little_endian = false;
};

// Per-vertex view of the attributes the emitters need: the descriptors by
// attribute number and the vertex stride.
struct VertexLayout {
    AttrFields attrs[26];
    uint32_t stride = 0;
    bool present(uint32_t a) const { return a < 26 && attrs[a].type != 0; }
};

// Byte size of one component of a non-colour attribute.
uint32_t component_size(uint32_t comp_type);

std::string array_start(uint32_t attr);
AttrAddress attr_address(const AttrFields& d, uint32_t attr, const std::string& vidx, uint32_t stride,
                         uint32_t extra_index, uint32_t extra_byte);
std::string fetch_attr(const AttrFields& d, const AttrAddress& a);
std::string fetch_color_attr(uint32_t format, const AttrAddress& a);
std::string attr_input_name(const VertexLayout& v, uint32_t attr);
std::string attr_load(const VertexLayout& v, uint32_t attr, const std::string& vidx);
std::string attr_load_nbt_slice(const VertexLayout& v, uint32_t slice, const std::string& vidx);

}  // namespace prism::shader
