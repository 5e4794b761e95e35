#pragma once
// Text building for the generated WGSL: the emitters format their lines with
// libfmt; float literals need WGSL's spelling, which libfmt does not give.
#include <string>

namespace prism::shader {

// A float literal as WGSL needs it ("1.0", "0.5", "-128.0").
std::string float_text(double v);

}  // namespace prism::shader
