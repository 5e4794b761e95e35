#pragma once
// The WGSL text of the enhanced effect passes ("Enhanced lighting effects"):
// the Fx block, the full-screen triangle, the shared functions and every
// fragment entry point, with the beam profile the lit draws also use.
#include <string>

namespace prism::enhanced {

std::string fx_source();

}  // namespace prism::enhanced
