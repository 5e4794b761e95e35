#pragma once
// The draw observer: while one is set, every decoded draw is described by a
// record (its tag, primitive, matrices, viewport and where its vertices land
// on screen) and handed to it before the draw is decoded further.
#include <cstdint>
#include <functional>

namespace prism::draw {

struct DrawRecord {
    uint32_t draw_tag = 0;
    uint8_t primitive = 0;
    uint8_t vertex_format = 0;
    uint16_t reserved0 = 0;
    uint32_t vertex_count = 0;
    uint32_t matrix_index = 0;    // position matrix of the first vertex
    float pos_mtx[3][4] = {};     // that matrix
    float projection[4][4] = {};  // GX projection, rows
    uint32_t projection_type = 0;
    uint32_t reserved1 = 0;
    // left, top, width, height, near, far (the GX viewport, logical pixels)
    float viewport[6] = {};
    // Screen-space bounds of the vertices in front of the eye, in the
    // viewport's pixels; all 0 when none is.
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    float min_z = 0, max_z = 0;
    uint32_t projected = 0;  // vertices that went into the bounds
    uint8_t reserved2[12] = {};
};
static_assert(sizeof(DrawRecord) == 200);

}  // namespace prism::draw

namespace prism::draw {

using DrawObserver = std::function<void(const DrawRecord&)>;
// An empty function removes the observer.
void set_draw_observer(DrawObserver observer);
bool draw_observer_set();
// Builds the record of a draw from the GX state and its vertex bytes.
DrawRecord make_draw_record(uint8_t primitive, uint32_t vertex_format, uint32_t count, const uint8_t* vertices,
                            uint32_t vertex_size);
// Calls the observer, when one is set.
void observe_draw(uint8_t primitive, uint32_t vertex_format, uint32_t count, const uint8_t* vertices,
                  uint32_t vertex_size);

}  // namespace prism::draw
