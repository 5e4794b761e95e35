#pragma once
// What the command processor reports of a rendered draw, for the judder
// tests and benchmark: the given position matrix under a plain perspective
// projection, on a full 640 x 480 view, with a 100 x 100 box inside it.

#include <cstring>

#include "prism/draw/draw_observer.h"
#include "src/recomp/ctx.h"

namespace judder_fixture {

inline prism::draw::DrawRecord rendered(recomp::u32 tag, const float (&m)[3][4]) {
    prism::draw::DrawRecord r;
    r.draw_tag = tag;
    std::memcpy(r.pos_mtx, m, sizeof m);
    const float p[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -2}, {0, 0, -1, 0}};
    std::memcpy(r.projection, p, sizeof p);
    const float v[6] = {0, 0, 640, 480, 0, 1};
    std::memcpy(r.viewport, v, sizeof v);
    r.projected = 3;
    r.min_x = 270;
    r.min_y = 190;
    r.max_x = 370;
    r.max_y = 290;
    return r;
}

}  // namespace judder_fixture
