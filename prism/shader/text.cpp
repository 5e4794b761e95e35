/*
 * Prints nine significant digits, enough to restore a 32-bit float, and adds ".0" to bare
 * integers.
 */
#include "prism/shader/text.h"

#include <cstdio>

namespace prism::shader {

std::string float_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    std::string s(buf);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

}  // namespace prism::shader
