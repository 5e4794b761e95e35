/*
 * Appends index lists to a buffer the caller owns, leaving earlier contents in place. Both
 * functions return the growth in size, not the total.
 */
#include "prism/draw/index_gen.h"

#include "prism/base/log.h"
#include "prism/draw/populate.h"

namespace prism::draw {

namespace {
constexpr LogModule kLog{"prism::gx::fifo"};
}

uint32_t generate_indices(IndexBuilder& out, uint8_t primitive, uint32_t base, uint32_t count) {
    const size_t start = out.size();
    // The cast wraps at 65536, so callers must keep base + count within that.
    auto v = [base](uint32_t i) { return static_cast<uint16_t>(base + i); };
    switch (primitive) {
        case kPrimQuads:
            // Only whole quads; a trailing partial group draws nothing.
            for (uint32_t q = 0; q + 4 <= count; q += 4)
                out.insert(out.end(), {v(q), v(q + 1), v(q + 2), v(q + 2), v(q + 3), v(q)});
            break;
        case kPrimTriangles:
            for (uint32_t i = 0; i < count; ++i) out.push_back(v(i));
            break;
        case kPrimTriangleStrip:
            // Odd triangles swap their first two vertices to keep the winding: five vertices give
            // 0 1 2, 2 1 3, 2 3 4.
            for (uint32_t i = 0; i < count; ++i) {
                if (i < 3) {
                    out.push_back(v(i));
                } else if (i & 1) {
                    out.insert(out.end(), {v(i - 1), v(i - 2), v(i)});
                } else {
                    out.insert(out.end(), {v(i - 2), v(i - 1), v(i)});
                }
            }
            break;
        case kPrimTriangleFan:
            for (uint32_t i = 0; i < count; ++i) {
                if (i < 3) {
                    out.push_back(v(i));
                } else {
                    out.insert(out.end(), {v(0), v(i - 1), v(i)});
                }
            }
            break;
        case kPrimLines:
        case kPrimLineStrip:
        case kPrimPoints:
            // `base` and `count` are ignored here; the six values are corners of the quad, not
            // vertex numbers.
            out.insert(out.end(), {0, 1, 3, 3, 2, 0});
            break;
        default:
            log_fatal(kLog, "unsupported primitive type {}", primitive);
    }
    return static_cast<uint32_t>(out.size() - start);
}

uint32_t to_wireframe_indices(IndexBuilder& out, const uint16_t* t, uint32_t count) {
    const size_t start = out.size();
    // A trailing partial triangle is dropped. `t` must not point into `out`, since an insert can
    // reallocate the buffer.
    for (uint32_t i = 0; i + 3 <= count; i += 3)
        out.insert(out.end(), {t[i], t[i + 1], t[i + 1], t[i + 2], t[i + 2], t[i]});
    return static_cast<uint32_t>(out.size() - start);
}

}  // namespace prism::draw
