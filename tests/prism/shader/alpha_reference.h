#pragma once
// The alpha test's compare functions as GX numbers them (never, less, equal,
// lequal, greater, nequal, gequal, always), written out plainly as the
// reference the shader's folding and its rendered pixels are checked against.
#include <cstdint>

namespace prism::test {

inline bool gx_compare(uint32_t f, int a, int r) {
    switch (f) {
        case 0:
            return false;
        case 1:
            return a < r;
        case 2:
            return a == r;
        case 3:
            return a <= r;
        case 4:
            return a > r;
        case 5:
            return a != r;
        case 6:
            return a >= r;
        default:
            return true;
    }
}

}  // namespace prism::test
