#pragma once
// The fixed text of every GX shader module: the prelude of storage-read and
// conversion helpers, the immediates, the uniform head, the bindings and the
// two entry points, with named slots the generator fills.
#include <string>
#include <string_view>

namespace prism::shader {

// What the generator puts into the fixed text, by where it goes. Every slot
// may stay empty except the fragment return type and return.
struct ModuleSlots {
    // Structs and functions after the prelude (lights, fog, integer TEV and
    // enhanced-lighting helpers).
    std::string helpers;
    // Members of struct Uniform after the viewport fields.
    std::string uniform_members;
    // Group 0 storage bindings after vbuf and abuf.
    std::string storage_bindings;
    // Group 2 texture and sampler bindings after the uniform binding.
    std::string texture_bindings;
    // Members of struct VertexOutput after the position.
    std::string varyings;
    // Parameters of vs_main after the vertex index.
    std::string vertex_params;
    // The body of vs_main: index selection, attribute loads, position and
    // normal (head), then colour channels and texture coordinates (tail).
    std::string vertex_head;
    std::string vertex_tail;
    // The definition of struct FragmentOutput, when fs_main returns one.
    std::string fragment_output;
    // What fs_main returns: its type, then the statements that return it.
    std::string fragment_return_type;
    std::string fragment_return;
    // The body of fs_main before the TEV stages (registers, rasterised
    // colours, texture samples), then from them on (TEV, fog, alpha test, EFB
    // quantisation).
    std::string fragment_head;
    std::string fragment_tail;
};

// The prelude functions alone (also handy for small test modules).
std::string_view module_prelude();

// The complete module text with every slot filled in.
std::string format_module(const ModuleSlots& slots);

}  // namespace prism::shader
