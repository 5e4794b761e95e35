/*
 * Maps raw GX attribute, type, count and channel values to sizes, counts and slots, and turns the
 * same raw values into text. The lookups come in two layers: the try_ functions answer -1 for a
 * value outside their tables, and their unprefixed partners report that -1 through log_fatal. The
 * naming functions accept any value and fall back to printing the number, so a message can name
 * the very value that was rejected. No mutable state is kept.
 */
#include "prism/command_processor/vertex_formats.h"

#include "prism/base/log.h"

namespace prism::command_processor {
namespace {
constexpr LogModule kLog{"prism::gx"};

// Relies on the matrix indices being the first nine attribute values: 0 for position/normal, 1-8
// for the texture coordinates, directly below kAttrPos.
bool is_matrix_index(uint32_t attr) { return attr <= 8; }
bool is_color(uint32_t attr) { return attr == kAttrClr0 || attr == kAttrClr1; }
bool is_tex_coord(uint32_t attr) { return attr >= kAttrTex0 && attr <= kAttrTex7; }
}  // namespace

// One type number means different things by attribute: type 1 is 3 bytes for a colour but 1 byte
// for a scalar. A colour's size covers the whole packed value, which pairs with the count of 1
// below. So size times count gives the attribute's bytes: an F32 XYZ position is 4 * 3 = 12, an
// RGBA8 colour 4 * 1 = 4.
int try_comp_type_size(uint32_t attr, uint32_t type) {
    if (is_matrix_index(attr)) return 1;
    if (is_color(attr)) {
        static constexpr int kColor[] = {2, 3, 4, 2, 3, 4};  // RGB565 RGB8 RGBX8 RGBA4 RGBA6 RGBA8
        return type < 6 ? kColor[type] : -1;
    }
    static constexpr int kScalar[] = {1, 1, 2, 2, 4};  // U8 S8 U16 S16 F32
    return type < 5 ? kScalar[type] : -1;
}

int try_comp_cnt_count(uint32_t attr, uint32_t cnt) {
    if (attr == kAttrPos) return cnt == 0 ? 2 : cnt == 1 ? 3 : -1;
    // Counts 1 and 2 both hold normal, binormal and tangent, three components each; they differ in
    // how the vectors are indexed, not in size.
    if (attr == kAttrNrm) return cnt == 0 ? 3 : cnt <= 2 ? 9 : -1;
    if (is_tex_coord(attr)) return cnt == 0 ? 1 : cnt == 1 ? 2 : -1;
    // A packed colour is one component; matrix indices have no count field.
    if (is_matrix_index(attr) || is_color(attr)) return 1;
    return -1;
}

// Colour, alpha and combined ids of a channel share one slot. Ids from 6 up, GX_COLOR_ZERO and the
// bump ids among them, have none.
int try_color_channel_index(uint32_t id) {
    switch (id) {
        case 0:
        case 2:
        case 4:
            return 0;  // COLOR0, ALPHA0, COLOR0A0
        case 1:
        case 3:
        case 5:
            return 1;  // COLOR1, ALPHA1, COLOR1A1
        default:
            return -1;
    }
}

uint32_t comp_type_size(uint32_t attr, uint32_t type) {
    const int size = try_comp_type_size(attr, type);
    if (size < 0) log_fatal(kLog, "comp_type_size: Unsupported component type {}", comp_type_name(type));
    // Depends on log_fatal not returning: the cast would turn -1 into 4294967295.
    return static_cast<uint32_t>(size);
}

uint32_t comp_cnt_count(uint32_t attr, uint32_t cnt) {
    const int count = try_comp_cnt_count(attr, cnt);
    if (count < 0) log_fatal(kLog, "comp_cnt_count: Unsupported attr/cnt {} {}", attr_name(attr), comp_cnt_name(cnt));
    return static_cast<uint32_t>(count);
}

uint32_t color_channel_index(uint32_t id) {
    const int index = try_color_channel_index(id);
    if (index < 0) log_fatal(kLog, "unimplemented color channel {}", channel_id_name(id));
    return static_cast<uint32_t>(index);
}

// Matrix ids advance by three per matrix, so 36 is (36 - 30) / 3 = GX_TEXMTX2 and 67 is
// GX_PTTEXMTX1. An id between two steps, such as 31, is printed as a number.
std::string tex_mtx_name(uint32_t mtx) {
    if (mtx >= 30 && mtx <= 57 && (mtx - 30) % 3 == 0) return format("GX_TEXMTX{}", (mtx - 30) / 3);
    if (mtx == 60) return "GX_IDENTITY";
    if (mtx >= 64 && mtx <= 121 && (mtx - 64) % 3 == 0) return format("GX_PTTEXMTX{}", (mtx - 64) / 3);
    if (mtx == 125) return "GX_PTIDENTITY";
    return format("GXTexMtx({})", mtx);
}

std::string attr_name(uint32_t attr) {
    // Indexed by the attribute value itself, so the order must follow the kAttr constants.
    static const char* const kNames[] = {"GX_VA_PNMTXIDX",   "GX_VA_TEX0MTXIDX", "GX_VA_TEX1MTXIDX", "GX_VA_TEX2MTXIDX",
                                         "GX_VA_TEX3MTXIDX", "GX_VA_TEX4MTXIDX", "GX_VA_TEX5MTXIDX", "GX_VA_TEX6MTXIDX",
                                         "GX_VA_TEX7MTXIDX", "GX_VA_POS",        "GX_VA_NRM",        "GX_VA_CLR0",
                                         "GX_VA_CLR1",       "GX_VA_TEX0",       "GX_VA_TEX1",       "GX_VA_TEX2",
                                         "GX_VA_TEX3",       "GX_VA_TEX4",       "GX_VA_TEX5",       "GX_VA_TEX6",
                                         "GX_VA_TEX7",       "GX_POS_MTX_ARRAY", "GX_NRM_MTX_ARRAY", "GX_TEX_MTX_ARRAY",
                                         "GX_LIGHT_ARRAY",   "GX_VA_NBT"};
    if (attr < sizeof(kNames) / sizeof(kNames[0])) return kNames[attr];
    if (attr == 0xFF) return "GX_VA_NULL";
    return format("GXAttr({})", attr);
}

std::string attr_type_name(uint32_t type) {
    static const char* const kNames[] = {"GX_NONE", "GX_DIRECT", "GX_INDEX8", "GX_INDEX16"};
    if (type < 4) return kNames[type];
    return format("GXAttrType({})", type);
}

std::string comp_type_name(uint32_t type) {
    // The attribute is not known here, so each entry gives the scalar and the colour reading. Type
    // 5 exists for colours alone.
    static const char* const kNames[] = {"GX_U8|GX_RGB565", "GX_S8|GX_RGB8",   "GX_U16|GX_RGBX8",
                                         "GX_S16|GX_RGBA4", "GX_F32|GX_RGBA6", "GX_RGBA8"};
    if (type < 6) return kNames[type];
    return format("GXCompType({})", type);
}

std::string comp_cnt_name(uint32_t cnt) {
    if (cnt == 0) return "GX_POS_XY|GX_NRM_XYZ|GX_CLR_RGB|GX_TEX_S";
    if (cnt == 1) return "GX_POS_XYZ|GX_NRM_NBT|GX_CLR_RGBA|GX_TEX_ST";
    if (cnt == 2) return "GX_NRM_NBT3";
    return format("GXCompCnt({})", cnt);
}

std::string channel_id_name(uint32_t id) {
    static const char* const kNames[] = {"GX_COLOR0",     "GX_COLOR1",     "GX_ALPHA0",
                                         "GX_ALPHA1",     "GX_COLOR0A0",   "GX_COLOR1A1",
                                         "GX_COLOR_ZERO", "GX_ALPHA_BUMP", "GX_ALPHA_BUMPN"};
    if (id < 9) return kNames[id];
    if (id == 0xFF) return "GX_COLOR_NULL";
    return format("GXChannelID({})", id);
}

}  // namespace prism::command_processor
