#pragma once
// The enhanced variants' per-pixel lighting: the WGSL library (occlusion
// masks, extra point lights, soft shadows, the flashlight beam) and the
// fragment form of a colour channel.
#include <cstdint>
#include <string>

#include "prism/command_processor/pipeline_config.h"

namespace prism::shader {

// The fixed library text (module-level private values and functions).
std::string enhanced_library();
// The flashlight's cut-off and beam profile (enh_beam_cut, enh_beam_profile):
// part of the library, and shared with the enhanced effect passes.
std::string beam_profile_library();

// A lit channel's diffuse term of `ldir` and the named normal, for the
// vertex and the fragment form alike (fatal for an unknown function: it
// would leave "var diff = ;" in the module).
std::string diffuse_term(uint32_t diff_fn, const char* normal);

// One half of colour channel k recomputed per pixel, assigning rast{k}.
std::string fragment_channel(const command_processor::ChannelConfig& ch, uint32_t k, bool alpha);

// The material colour of channel k's colour half as the fragment stage
// reads it.
std::string fragment_material(uint32_t mat_src, uint32_t k);

}  // namespace prism::shader
