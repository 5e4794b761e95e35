// Vertex submission, the vertex writers, display lists, and the vertex
// descriptor, format, array and texture-coordinate generation setters.
#include <cmath>
#include <cstring>

#include "prism/base/log.h"
#include "prism/gx/api_state.h"
#include "prism/gx/command_stream.h"
#include "prism/gx/gx.h"

namespace prism::gx {

namespace {

constexpr LogModule kLog{"prism::gx"};

// One open draw at a time per process.
struct DrawBookkeeping {
    uint8_t auto_size = 0;
    // Stream position of the size word to patch; it has meaning only while auto_size is set.
    uint32_t size_offset = 0;
    uint8_t draw_open = 0;
    // Stream position just past the draw header, from which GXEnd measures the vertex bytes.
    uint32_t draw_start = 0;
    uint16_t draw_vertices = 0;
    uint8_t vtxfmt = 0;
};
DrawBookkeeping g_draw;

// Snapshot taken by GXBeginDisplayList and put back by GXEndDisplayList. There is one slot, so
// recordings cannot nest.
ApiState g_saved;

// Has to run before the draw opcode is appended: state commands written afterwards would end up
// among the vertex bytes.
void pre_draw_flush() {
    ApiState& s = *g_api;
    if (s.dirty) flush_dirty_state();
    if (s.draw_pending || s.bp_sent) s.bp_sent = 0;
}

// Bytes of one vertex of a format under the current descriptor, for the
// sized draw's check; 0 when nothing is present.
uint32_t vertex_size(uint8_t fmt) {
    const ApiState& s = *g_api;
    const uint32_t lo = s.vcd_lo, hi = s.vcd_hi;
    const uint32_t a = s.vat_a[fmt], b = s.vat_b[fmt], c = s.vat_c[fmt];
    // Bytes per component by type code. Codes without a size count as 0, so the result may come
    // out too small but never reads past the table.
    static const uint8_t kCompSize[8] = {1, 1, 2, 2, 4, 0, 0, 0};
    static const uint8_t kColorSize[8] = {2, 3, 4, 2, 3, 4, 0, 0};
    uint32_t size = 0;
    // The lowest nine descriptor bits are matrix indices, one byte each when present.
    for (int i = 0; i < 9; ++i) size += (lo >> i) & 1;
    // Type 2 is an 8-bit index and type 3 a 16-bit one. Direct data, type 1, is sized separately
    // for each attribute.
    auto indexed = [](uint32_t type) -> uint32_t { return type == 2 ? 1 : type == 3 ? 2 : 0; };
    const uint32_t pos = (lo >> 9) & 3;
    if (pos == 1) size += ((a & 1) ? 3 : 2) * kCompSize[(a >> 1) & 7];
    size += indexed(pos);
    const uint32_t nrm = (lo >> 11) & 3;
    const uint32_t nbt = (a >> 9) & 1, nbt3 = (a >> 31) & 1;
    if (nrm == 1) size += (nbt ? 9 : 3) * kCompSize[(a >> 10) & 7];
    // Normal, binormal and tangent share one index unless bit 31 asks for three of them;
    // GXSetVtxAttrFmt sets that bit for count 2.
    size += indexed(nrm) * (nbt && nbt3 ? 3 : 1);
    const uint32_t c0 = (lo >> 13) & 3, c1 = (lo >> 15) & 3;
    if (c0 == 1) size += kColorSize[(a >> 14) & 7];
    size += indexed(c0);
    if (c1 == 1) size += kColorSize[(a >> 18) & 7];
    size += indexed(c1);
    // The texture coordinate formats are spread unevenly over the three VAT words, so each shift
    // is spelled out.
    const uint32_t tex_cnt[8] = {(a >> 21) & 1, b & 1,        (b >> 9) & 1,  (b >> 18) & 1,
                                 (b >> 27) & 1, (c >> 5) & 1, (c >> 14) & 1, (c >> 23) & 1};
    const uint32_t tex_type[8] = {(a >> 22) & 7, (b >> 1) & 7, (b >> 10) & 7, (b >> 19) & 7,
                                  (b >> 28) & 7, (c >> 6) & 7, (c >> 15) & 7, (c >> 24) & 7};
    for (int i = 0; i < 8; ++i) {
        const uint32_t t = (hi >> (2 * i)) & 3;
        // As an example, a direct position of three floats, one four-byte colour and one pair of
        // float coordinates add up to 12 + 4 + 8 = 24 bytes.
        if (t == 1) size += (tex_cnt[i] ? 2 : 1) * kCompSize[tex_type[i]];
        size += indexed(t);
    }
    return size;
}

uint8_t color_component(float v) {
    // Through int64: a negative or huge value keeps its low 8 bits instead of
    // being an undefined conversion; NaN gives 0.
    const double d = static_cast<double>(v) * 255.0;
    if (!(d == d)) return 0;
    // Just below the int64 maximum of about 9.22e18, so the cast stays defined.
    const double limit = 9.0e18;
    const double clamped = d > limit ? limit : (d < -limit ? -limit : d);
    // Truncates and wraps instead of saturating: 0.5 gives 127, 1.0 gives 255, and 1.5 gives 382,
    // whose low byte is 126.
    return static_cast<uint8_t>(static_cast<int64_t>(clamped) & 0xFF);
}

}  // namespace

}  // namespace prism::gx

using namespace prism::gx;
namespace fifo = prism::gx::fifo;

extern "C" {

// ---- vertex submission ------------------------------------------------------

void GXBegin(uint8_t primitive, uint8_t vtxfmt, uint16_t count) {
    pre_draw_flush();
    const uint8_t op = static_cast<uint8_t>(primitive | (vtxfmt & 7));
    // A count of 0xFFFF means the number of vertices is not known yet and the draw is measured in
    // bytes at GXEnd.
    g_draw.auto_size = count == 0xFFFF;
    g_draw.vtxfmt = vtxfmt & 7;
    if (!g_draw.auto_size) {
        fifo::append_u8(op);
        fifo::append_u16(count);
    } else {
        if (fifo::is_recording()) prism::log_fatal(kLog, "GXBegin: GX_AUTO not supported in display lists");
        // The size after the opcode byte is patched at GXEnd.
        g_draw.size_offset = fifo::HostCommand(cmd::GX_PRISM_DRAW_SIZED).u8(op).u32(0).append() + 1;
    }
    g_draw.draw_vertices = count;
    // Read after the header has been appended, so that GXEnd counts vertex bytes alone.
    g_draw.draw_start = fifo::append_size();
    g_draw.draw_open = 1;
}

void GXBeginIndexed(uint8_t vtxfmt, uint16_t count, const uint16_t* indices, uint32_t index_count) {
    // The arguments are checked before anything reaches the stream, so a bad call leaves no
    // half-written draw behind.
    if (count == 0) prism::log_fatal(kLog, "GXBeginIndexed: vertex count must be nonzero");
    if (!indices) prism::log_fatal(kLog, "GXBeginIndexed: indices must not be null");
    if (index_count == 0) prism::log_fatal(kLog, "GXBeginIndexed: index count must be nonzero");
    if (index_count % 3 != 0) prism::log_fatal(kLog, "GXBeginIndexed: index count must describe whole triangles");
    // With the top bit set, index_count * 2 would wrap in 32 bits: 0x80000000 doubled is 0.
    if (index_count & 0x80000000u) prism::log_fatal(kLog, "GXBeginIndexed: index data size overflow");
    pre_draw_flush();
    // The vertex count is known, so GXEnd checks against it and patches nothing.
    g_draw.auto_size = 0;
    g_draw.vtxfmt = vtxfmt & 7;
    // Indices in host byte order, as the reader expects; the vertices follow.
    fifo::HostCommand(cmd::GX_PRISM_DRAW_INDEXED)
        .u8(static_cast<uint8_t>(cmd::kDrawTriangles | (vtxfmt & 7)))
        .u16(count)
        .u32(index_count)
        .bytes(indices, index_count * 2)
        .append();
    g_draw.draw_vertices = count;
    // The indices belong to the header; measuring starts behind them.
    g_draw.draw_start = fifo::append_size();
    g_draw.draw_open = 1;
}

void GXEnd(void) {
    // A second GXEnd, or one without a begin, does nothing.
    if (!g_draw.draw_open) return;
    const uint32_t size = fifo::append_size() - g_draw.draw_start;
    if (g_draw.auto_size) {
        // The size must be in place before publish_after_draw at the end, or the draw would be
        // published with the placeholder 0.
        fifo::patch_u32(g_draw.size_offset, size);
        g_draw.auto_size = 0;
        const uint32_t vsize = vertex_size(g_draw.vtxfmt);
        // The zero test guards the modulo for a descriptor with nothing present. With 24-byte
        // vertices, 72 bytes pass and 70 bytes warn; the draw goes out either way.
        if (vsize != 0 && size % vsize != 0)
            prism::log_report(kLog, prism::kLogWarning,
                              "GXEnd: vertex data not evenly divisible: {} bytes for vertices of {} bytes", size,
                              vsize);
    } else if (g_draw.draw_vertices != 0 && size != 0 && size % g_draw.draw_vertices != 0) {
        // Checks only that the bytes divide evenly among the vertices, not that each has the size
        // the descriptor asks for. 70 bytes for 3 vertices warn, while an empty draw is let
        // through.
        prism::log_report(kLog, prism::kLogWarning, "GXEnd: vertex data not evenly divisible: {} bytes for {} vertices",
                          size, g_draw.draw_vertices);
    }
    g_draw.draw_open = 0;
    fifo::publish_after_draw();
}

// ---- vertex writers -----------------------------------------------------------

void GXWritePosition3F32(float x, float y, float z) {
    fifo::append_f32(x);
    fifo::append_f32(y);
    fifo::append_f32(z);
}
void GXWritePosition3U16(uint16_t x, uint16_t y, uint16_t z) {
    fifo::append_u16(x);
    fifo::append_u16(y);
    fifo::append_u16(z);
}
// Conversion to unsigned keeps the bit pattern, so -1 is written as 0xFFFF. The other signed
// writers rely on the same rule.
void GXWritePosition3S16(int16_t x, int16_t y, int16_t z) { GXWritePosition3U16(x, y, z); }
void GXWritePosition3U8(uint8_t x, uint8_t y, uint8_t z) {
    const uint8_t b[3] = {x, y, z};
    fifo::append(b, 3);
}
void GXWritePosition3S8(int8_t x, int8_t y, int8_t z) { GXWritePosition3U8(x, y, z); }
void GXWritePosition2F32(float x, float y) {
    fifo::append_f32(x);
    fifo::append_f32(y);
}
void GXWritePosition2U16(uint16_t x, uint16_t y) {
    fifo::append_u16(x);
    fifo::append_u16(y);
}
void GXWritePosition2S16(int16_t x, int16_t y) { GXWritePosition2U16(x, y); }
void GXWritePosition2U8(uint8_t x, uint8_t y) {
    const uint8_t b[2] = {x, y};
    fifo::append(b, 2);
}
void GXWritePosition2S8(int8_t x, int8_t y) { GXWritePosition2U8(x, y); }
void GXWritePositionIndex16(uint16_t index) { fifo::append_u16(index); }
void GXWritePositionIndex8(uint8_t index) { fifo::append_u8(index); }
// The stream has no attribute tags, so normals, colours and texture coordinates can share the
// position writers of the same width.
void GXWriteNormal3F32(float x, float y, float z) { GXWritePosition3F32(x, y, z); }
void GXWriteNormal3S16(int16_t x, int16_t y, int16_t z) { GXWritePosition3U16(x, y, z); }
void GXWriteNormal3S8(int8_t x, int8_t y, int8_t z) { GXWritePosition3U8(x, y, z); }
void GXWriteNormalIndex16(uint16_t index) { fifo::append_u16(index); }
void GXWriteNormalIndex8(uint8_t index) { fifo::append_u8(index); }
void GXWriteColor4F32(float r, float g, float b, float a) {
    // Floats are reduced to one byte per channel, so this suits an attribute declared with four
    // 8-bit components, not one of floats.
    const uint8_t v[4] = {color_component(r), color_component(g), color_component(b), color_component(a)};
    fifo::append(v, 4);
}
void GXWriteColor4U8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t v[4] = {r, g, b, a};
    fifo::append(v, 4);
}
void GXWriteColor3U8(uint8_t r, uint8_t g, uint8_t b) { GXWritePosition3U8(r, g, b); }
void GXWriteColor1U32(uint32_t rgba) { fifo::append_u32(rgba); }
void GXWriteColor1U16(uint16_t packed) { fifo::append_u16(packed); }
void GXWriteColorIndex8(uint8_t index) { fifo::append_u8(index); }
void GXWriteTexCoord2F32(float s, float t) { GXWritePosition2F32(s, t); }
void GXWriteTexCoord2U16(uint16_t s, uint16_t t) { GXWritePosition2U16(s, t); }
void GXWriteTexCoord2S16(int16_t s, int16_t t) { GXWritePosition2U16(s, t); }
void GXWriteTexCoord2U8(uint8_t s, uint8_t t) { GXWritePosition2U8(s, t); }
void GXWriteTexCoord2S8(int8_t s, int8_t t) { GXWritePosition2U8(s, t); }
void GXWriteTexCoord1F32(float s) { fifo::append_f32(s); }
void GXWriteTexCoord1U16(uint16_t s) { fifo::append_u16(s); }
void GXWriteTexCoord1S16(int16_t s) { fifo::append_u16(s); }
void GXWriteTexCoord1U8(uint8_t s) { fifo::append_u8(s); }
void GXWriteTexCoord1S8(int8_t s) { fifo::append_u8(s); }
void GXWriteTexCoordIndex16(uint16_t index) { fifo::append_u16(index); }
void GXWriteMatrixIndex8(uint8_t index) { fifo::append_u8(index); }
void GXWriteF32x3(float a, float b, float c) { GXWritePosition3F32(a, b, c); }
void GXWriteF32x4(float a, float b, float c, float d) {
    GXWritePosition3F32(a, b, c);
    fifo::append_f32(d);
}

// ---- display lists ------------------------------------------------------------

void* GXBeginDisplayList(void* buffer, uint32_t capacity) {
    ApiState& s = *g_api;
    // Pending state has to go to the normal stream first; flushed after recording begins, it would
    // land in the list instead.
    if (s.dirty) flush_dirty_state();
    // Recording changes g_api although the commands go to the list, so the state from before is
    // kept for GXEndDisplayList to restore.
    if (s.save_state_in_lists) g_saved = s;
    s.in_display_list = 1;
    return fifo::begin_recording(buffer, capacity);
}

uint32_t GXEndDisplayList(void) {
    ApiState& s = *g_api;
    // Done while still recording, so changes made since the last draw become part of the list.
    if (s.dirty) flush_dirty_state();
    // A list begun without a buffer records nothing on purpose: its overflow
    // is no error.
    const bool into_nothing = fifo::recorder().data == nullptr;
    // The test for a missing buffer above comes first, since it looks at the recorder while the
    // recording is still open.
    uint32_t size = fifo::end_recording();
    if (fifo::recording_overflowed()) {
        if (!into_nothing)
            prism::log_report(kLog, prism::kLogError,
                              "GXEndDisplayList: display list commands overflowed the buffer; returning 0");
        // An overflowed list is reported as empty, so its cut-off commands are not taken for a
        // usable list.
        size = 0;
    }
    // Restores everything, including changes flushed just above, as those belong to the list.
    // Clearing in_display_list comes after it because the assignment overwrites that field too.
    if (s.save_state_in_lists) s = g_saved;
    s.in_display_list = 0;
    return size;
}

void GXCallDisplayList(const void* list, uint32_t size) {
    ApiState& s = *g_api;
    // The list must run with the state set before the call, so that state goes into the stream
    // ahead of it.
    if (s.dirty) flush_dirty_state();
    if (s.draw_pending || s.bp_sent) s.bp_sent = 0;
    // The list's bytes are the game's (or whoever wrote the buffer): only the
    // sealed commands our recorder left intact there count as ours.
    fifo::append_list(list, size);
    fifo::publish();
}

// ---- vertex descriptors and formats ------------------------------------------

void GXSetVtxDesc(uint32_t attr, uint32_t type) {
    ApiState& s = *g_api;
    type &= 3;
    VcdField f;
    // Unknown attributes are ignored without marking anything dirty.
    if (!vcd_field(attr, f)) return;
    uint32_t& word = f.word ? s.vcd_hi : s.vcd_lo;
    // Attributes 10 and 25 are the normal and the normal with binormals; both use one descriptor
    // field.
    if (attr == 10 || attr == 25) {
        // Only a present attribute sets the shared type, so clearing one of the
        // two (as a restored descriptor list does) keeps the other's type.
        if (type != 0) s.normal_type = type;
        if (attr == 10) {
            s.has_normal = type != 0;
        } else {
            s.has_binormals = type != 0;
        }
        // The field is cleared only when both are absent. Setting 25 to type 1 and then 10 to 0
        // leaves type 1 in place; setting 25 to 0 after that clears it.
        set_field(word, f.shift, f.bits, (s.has_normal || s.has_binormals) ? s.normal_type : 0);
    } else {
        // A one-bit field can only say present or absent, so type 2, whose low bit is 0, must
        // still store 1.
        set_field(word, f.shift, f.bits, f.bits == 1 ? uint32_t{type != 0} : type);
    }
    s.dirty |= kDirtyVtxDesc;
}

void GXSetVtxDescv(const GXVtxDescList* list) {
    // The list ends at attribute 0xFF, and a null list does nothing. An array without that end
    // mark would be read past its end.
    for (; list && list->attr != 0xFF; ++list) GXSetVtxDesc(list->attr, list->type);
}

void GXClearVtxDesc(void) {
    ApiState& s = *g_api;
    s.vcd_lo = 1u << 9;  // position direct, as the console starts
    s.vcd_hi = 0;
    s.normal_type = 0;
    s.has_normal = 0;
    s.has_binormals = 0;
    s.dirty |= kDirtyVtxDesc;
}

void GXSetVtxAttrFmt(uint32_t vtxfmt, uint32_t attr, uint32_t cnt, uint32_t type, uint8_t frac) {
    ApiState& s = *g_api;
    const uint32_t n = vtxfmt & 7;
    uint32_t* words[3] = {&s.vat_a[n], &s.vat_b[n], &s.vat_c[n]};
    if (attr == 10 || attr == 25) {
        uint32_t& a = *words[0];
        // Count 0 is a plain normal, 1 adds binormal and tangent, and 2 also gives each its own
        // index through bit 31. frac is not used here.
        set_field(a, 9, 1, cnt != 0);
        set_field(a, 10, 3, type);
        set_field(a, 31, 1, cnt == 2);
    } else if (const VatFields* f = vat_fields(attr)) {
        set_field(*words[f->cnt.word], f->cnt.shift, 1, cnt);
        set_field(*words[f->type.word], f->type.shift, 3, type);
        if (f->has_frac) set_field(*words[f->frac.word], f->frac.shift, 5, frac);
    } else {
        // Returns before the dirty marks, so an unknown attribute causes no flush.
        return;
    }
    // Records which of the eight formats changed, alongside the general dirty flag.
    s.vat_dirty_mask |= static_cast<uint8_t>(1u << n);
    s.dirty |= kDirtyVtxFmt;
}

void GXSetVtxAttrFmtv(uint32_t vtxfmt, const GXVtxAttrFmtList* list) {
    for (; list && list->attr != 0xFF; ++list) GXSetVtxAttrFmt(vtxfmt, list->attr, list->cnt, list->type, list->frac);
}

void GXSetArray(uint32_t attr, const void* data, uint32_t size, uint8_t stride) {
    // Arrays are numbered from attribute 9, and 25 shares slot 1 with the normal, attribute 10. An
    // attribute below 9 wraps to a huge number and is turned away by the range check.
    const uint32_t n = attr == 25 ? 1 : attr - 9;
    if (n > 15) return;
    fifo::HostCommand(static_cast<uint16_t>(cmd::GX_PRISM_LOAD_ARRAYBASE + n))
        .u64(reinterpret_cast<uintptr_t>(data))
        .u32(size)
        .u8(0)
        .append();
    // The stride is no part of the host command; it goes to the CP register of the same slot.
    write_cp(static_cast<uint8_t>(0xB0 + n), stride);
}

void GXInvalidateVtxCache(void) { fifo::append_u8(cmd::kInvalidateVtxCache); }

void GXSetTexCoordGen2(uint32_t coord, uint32_t type, uint32_t src, uint32_t mtx, uint8_t normalize,
                       uint32_t post_mtx) {
    if (coord > 7) return;
    ApiState& s = *g_api;
    // Source row of each input: position, normal, colours, binormal, tangent,
    // then the eight texture-coordinate inputs.
    uint32_t row = 5;
    // A source not listed here keeps row 5, the first texture coordinate. Sources 4 to 11 give
    // rows 5 to 12, and 12 to 18 give rows 5 to 11.
    if (src == 0) row = 0;
    else if (src == 1) row = 1;
    else if (src == 2) row = 3;
    else if (src == 3) row = 4;
    else if (src >= 4 && src <= 11) row = 5 + (src - 4);
    else if (src >= 12 && src <= 18) row = 5 + (src - 12);
    else if (src == 19 || src == 20) row = 2;
    uint32_t value = 0;
    if (type == 0) value |= 1u << 1;  // 3x4 projection
    if (src <= 3) value |= 1u << 2;   // ABC1 input form
    if (type >= 2 && type <= 9) {     // emboss
        value |= 1u << 4;
        // Emboss needs an input coordinate and a light: source 13 with type 5 stores coordinate 1
        // at bit 12 and light 3 at bit 15.
        value |= ((src >= 12 && src <= 18) ? src - 12 : 0) << 12;
        value |= (type - 2) << 15;
    } else if (type == 10) {  // colour to texture coordinate
        value |= (src == 20 ? 3u : 2u) << 4;
    }
    // Type 0 with source 4 ends as 5 << 7 plus bit 1, or 0x282.
    value |= row << 7;
    write_xf1(static_cast<uint16_t>(0x1040 + coord), value);
    // Post-transform matrices are numbered from 64, so 64 is stored as 0 and 125 as 61.
    write_xf1(static_cast<uint16_t>(0x1050 + coord), ((post_mtx - 64) & 0x3F) | (uint32_t{normalize != 0} << 8));
    if (coord < 4) {
        // The lowest six bits belong to the position matrix set by GXSetCurrentMtx, so coordinate
        // 0 starts at bit 6 and coordinate 2 at bit 18. Coordinates 4 to 7 start again at bit 0 of
        // the second word.
        set_field(s.mtx_index_a, 6 + 6 * coord, 6, mtx);
    } else {
        set_field(s.mtx_index_b, 6 * (coord - 4), 6, mtx);
    }
    write_matrix_index();
}

void GXSetNumTexGens(uint32_t count) {
    ApiState& s = *g_api;
    set_field(s.gen_mode, 0, 4, count);
    s.dirty |= kDirtyGenMode;
    // The XF count is written now, while the copy in gen_mode waits for the next flush.
    write_xf1(0x103F, count);
    s.bp_sent = 0;
}

void GXSetLineWidth(uint8_t width, uint32_t tex_offsets) {
    ApiState& s = *g_api;
    // Line and point settings share one register, so each setter changes its own fields in the
    // kept word and sends all of it.
    set_field(s.line_point_size, 0, 8, width);
    set_field(s.line_point_size, 16, 3, tex_offsets);
    write_bp(s.line_point_size);
    s.bp_sent = 1;
}

void GXSetPointSize(uint8_t size, uint32_t tex_offsets) {
    ApiState& s = *g_api;
    set_field(s.line_point_size, 8, 8, size);
    set_field(s.line_point_size, 19, 3, tex_offsets);
    write_bp(s.line_point_size);
    s.bp_sent = 1;
}

void GXEnableTexOffsets(uint32_t coord, uint8_t line, uint8_t point) {
    if (coord > 7) return;
    ApiState& s = *g_api;
    // Bits 18 and 19 sit beside the scale, bias and wrap bits of the same word, which are sent
    // along unchanged.
    set_field(s.tex_scale_s[coord], 18, 1, line != 0);
    set_field(s.tex_scale_s[coord], 19, 1, point != 0);
    write_bp(s.tex_scale_s[coord]);
    s.bp_sent = 1;
}

}  // extern "C"
