/*
 * Describes a draw by transforming its vertices on the CPU. Each position is read from the vertex
 * bytes or from an indexed array, taken through its position matrix and the projection, mapped
 * into the viewport and used to widen the screen bounds; the finished record goes to one global
 * callback. Registers are read from the global state during the call, so it must run while that
 * state still belongs to the draw. A vertex that cannot be resolved or lies behind the eye stays
 * out of the bounds, while the state fields are filled in regardless.
 */
#include "prism/draw/draw_observer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "prism/command_processor/register_state.h"
#include "prism/command_processor/vertex_formats.h"
#include "prism/gx/guest_window.h"

namespace prism::draw {

namespace {

DrawObserver g_observer;

uint32_t read_u16(const uint8_t* p, bool little) {
    return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : uint32_t(p[0]) << 8 | p[1];
}
uint32_t read_u32(const uint8_t* p, bool little) {
    return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                  : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// One position component of GX type `type` (u8, s8, u16, s16, f32).
float component(const uint8_t* p, uint32_t type, float scale, bool little) {
    switch (type) {
        case 0:
            return p[0] * scale;
        case 1:
            return static_cast<int8_t>(p[0]) * scale;
        case 2:
            return read_u16(p, little) * scale;
        case 3:
            return static_cast<int16_t>(read_u16(p, little)) * scale;
        // Any other type is read as a float, which takes no scale.
        default: {
            const uint32_t u = read_u32(p, little);
            float f;
            // Copying the bits reinterprets them without breaking the aliasing rules.
            std::memcpy(&f, &u, 4);
            return f;
        }
    }
}

}  // namespace

void set_draw_observer(DrawObserver observer) { g_observer = std::move(observer); }
bool draw_observer_set() { return static_cast<bool>(g_observer); }

// With null vertices or a count of 0, the record keeps its state fields but has a zero matrix and
// no bounds.
DrawRecord make_draw_record(uint8_t primitive, uint32_t fmt, uint32_t count, const uint8_t* vertices,
                            uint32_t vertex_size) {
    const command_processor::RegisterState& g = command_processor::g_register_state;
    DrawRecord r;
    r.draw_tag = g.draw_tag;
    r.primitive = primitive;
    r.vertex_format = static_cast<uint8_t>(fmt & 7);
    r.vertex_count = count;
    std::memcpy(r.projection, g.projection, sizeof r.projection);
    r.projection_type = g.projection_type;
    const command_processor::Rect4f& vp = g.viewport;
    const float viewport[6] = {vp.left, vp.top, vp.width, vp.height, vp.near, vp.far};
    std::memcpy(r.viewport, viewport, sizeof viewport);

    const command_processor::VtxAttrFmt& pf = g.vtx_fmts[fmt & 7].attrs[command_processor::kAttrPos];
    const uint32_t pos_kind = g.vtx_desc[command_processor::kAttrPos];
    // A count or size of 0 or less marks an unusable format, and the vertex loop then does not
    // run.
    const int comps = command_processor::try_comp_cnt_count(command_processor::kAttrPos, pf.cnt);
    const int size = command_processor::try_comp_type_size(command_processor::kAttrPos, pf.type);
    // Matrix indices (attributes 0-8) come first, one byte each when direct.
    uint32_t pos_offset = 0;
    for (uint32_t a = 0; a < command_processor::kAttrPos; ++a)
        if (g.vtx_desc[a] == command_processor::kAttrDirect) ++pos_offset;
    const bool per_vertex_matrix = g.vtx_desc[command_processor::kAttrPnMtxIdx] == command_processor::kAttrDirect;
    // Fixed-point positions carry frac fraction bits: with frac 8 the scale is 1/256, so a stored
    // 384 means 1.5.
    const float scale = pf.type == 4 ? 1.0f : std::ldexp(1.0f, -static_cast<int>(pf.frac));
    const command_processor::ArrayBinding& arr = g.arrays[command_processor::kAttrPos];
    // A zero stride counts as 1, the same rule upload_indexed_arrays uses to size its copy.
    const uint32_t stride = arr.stride ? arr.stride : 1;

    bool first = true;
    for (uint32_t i = 0; i < count && vertices && comps > 0 && size > 0; ++i) {
        const uint8_t* vtx = vertices + uint64_t(i) * vertex_size;
        // The per-vertex byte counts matrix rows, three to a matrix, so 6 selects matrix 2.
        uint32_t matrix = per_vertex_matrix ? vtx[0] / 3u : g.current_pn_mtx;
        // Keeps the index within ten matrices; a byte of 30 or more falls back to matrix 0.
        if (matrix >= 10) matrix = 0;
        // Taken before any of the skips below, so the first vertex supplies the matrix even when
        // it is not in the bounds.
        if (i == 0) {
            r.matrix_index = matrix;
            std::memcpy(r.pos_mtx, g.pos_nrm_mtx[matrix].pos, sizeof r.pos_mtx);
        }
        const uint8_t* src = nullptr;
        bool little = false;
        if (pos_kind == command_processor::kAttrDirect) {
            src = vtx + pos_offset;
        } else if (pos_kind == command_processor::kAttrIndex8 || pos_kind == command_processor::kAttrIndex16) {
            // Indices in the vertex stream are big-endian; only the array they point into can be
            // little-endian.
            const uint32_t index =
                pos_kind == command_processor::kAttrIndex8 ? vtx[pos_offset] : read_u16(vtx + pos_offset, false);
            // An all-ones index means no vertex: 0xFF for 8-bit and 0xFFFF for 16-bit indices.
            if (index == (pos_kind == command_processor::kAttrIndex8 ? 0xFFu : 0xFFFFu) || !arr.data) continue;
            const uint64_t at = uint64_t(index) * stride;
            const uint64_t need = uint64_t(comps) * size;
            // The sum is 64-bit, so a large index times the stride cannot wrap around and pass
            // this test.
            if (arr.size && at + need > arr.size) continue;
            src = static_cast<const uint8_t*>(arr.data) + at;
            if (!gx::guest_range_ok(src, need)) continue;
            little = arr.little_endian != 0;
        } else {
            // The descriptor holds for the whole draw, so without a position here no later vertex
            // has one either.
            break;
        }
        // A position with two components keeps z at 0.
        float p[4] = {0, 0, 0, 1};
        for (int c = 0; c < comps; ++c) p[c] = component(src + c * size, pf.type, scale, little);
        const float(&m)[3][4] = g.pos_nrm_mtx[matrix].pos;
        float eye[4] = {0, 0, 0, 1};
        for (int row = 0; row < 3; ++row) eye[row] = m[row][0] * p[0] + m[row][1] * p[1] + m[row][2] * p[2] + m[row][3];
        float clip[4];
        for (int row = 0; row < 4; ++row)
            clip[row] = g.projection[row][0] * eye[0] + g.projection[row][1] * eye[1] + g.projection[row][2] * eye[2] +
                        g.projection[row][3] * eye[3];
        if (!(clip[3] > 0.0f)) continue;  // behind the eye (or NaN)
        // Maps -1..1 onto the viewport: with left 0 and width 640, a ratio of 0 lands on 320. The
        // y line is flipped because screen rows grow downwards, so a ratio of 1 is the top edge.
        const float x = vp.left + (clip[0] / clip[3] + 1.0f) * 0.5f * vp.width;
        const float y = vp.top + (1.0f - clip[1] / clip[3]) * 0.5f * vp.height;
        // Stays the plain projected ratio; the viewport's near and far are not applied.
        const float z = clip[2] / clip[3];
        // The first vertex sets both ends, as starting from the zero defaults would stretch the
        // bounds to include 0.
        if (first) {
            r.min_x = r.max_x = x;
            r.min_y = r.max_y = y;
            r.min_z = r.max_z = z;
            first = false;
        } else {
            r.min_x = std::min(r.min_x, x);
            r.max_x = std::max(r.max_x, x);
            r.min_y = std::min(r.min_y, y);
            r.max_y = std::max(r.max_y, y);
            r.min_z = std::min(r.min_z, z);
            r.max_z = std::max(r.max_z, z);
        }
        ++r.projected;
    }
    return r;
}

void observe_draw(uint8_t primitive, uint32_t fmt, uint32_t count, const uint8_t* vertices, uint32_t vertex_size) {
    // Tested first, so no vertex is decoded while no observer is set.
    if (!g_observer) return;
    g_observer(make_draw_record(primitive, fmt, count, vertices, vertex_size));
}

}  // namespace prism::draw
