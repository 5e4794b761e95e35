#include "prism/command_processor/pipeline_config.h"

#include <cstring>

#include "prism/command_processor/uniform_layout.h"

namespace prism::command_processor {
namespace {

template <typename T>
void zero(T& pad) {
    std::memset(&pad, 0, sizeof(pad));
}

// Padding is defined as zero; a record read back from a file may hold
// anything there, and it must still hash like the one that was written.
void zero_padding(ShaderConfig& s) {
    for (TevStage& stage : s.stages) {
        zero(stage.color_pad);
        zero(stage.alpha_pad);
        zero(stage.ind_pad);
    }
    for (ChannelConfig& ch : s.channels) zero(ch.pad);
    for (TexGen& g : s.texgens) zero(g.pad);
}

}  // namespace

uint8_t logic_op_class(uint32_t logic_op) {
    switch (logic_op) {
        case 8:
        case 9:
        case 12:
        case 13:
            return 2;
        case 10:
        case 14:
        case 15:
            return 1;
        default:
            return 0;
    }
}

void PipelineConfig::canonicalize() {
    if (dst_alpha != 0 && dst_alpha != 0xFFFFFFFF) dst_alpha = 255;
    ShaderConfig& s = shader;
    if ((s.flags0 & kFlags0Spare) || (s.flags2 & kFlags2Spare)) s.flags3 &= static_cast<uint8_t>(~kFlags3EnhancedMask);
    zero_padding(s);
    if (s.stage_count > kMaxTevStages || s.ind_stage_count > kMaxIndStages) return;

    // A config outside the ranges (only a damaged file holds one) is left as
    // it is; its hash then differs from every valid one.
    UniformLayout layout;
    if (!compute_uniform_layout(s, kDefaultUniformAlignment, layout)) return;

    uint32_t used = layout.tex_coords;
    for (uint32_t i = 0; i < s.stage_count; ++i)
        if (s.stages[i].tex_coord < 8) used |= 1u << s.stages[i].tex_coord;
    for (uint32_t i = 0; i < s.ind_stage_count; ++i)
        if (s.ind_stages[i].tex_coord < 8) used |= 1u << s.ind_stages[i].tex_coord;
    for (uint32_t c = 0; c < kMaxTexGens; ++c)
        if (!(used & (1u << c))) s.texgens[c] = TexGen{};
    for (uint32_t c = 0; c < 2; ++c) {
        if (layout.channels & (1u << c)) continue;
        s.channels[c] = ChannelConfig{};
        s.channels[c + 2] = ChannelConfig{};
    }
}

}  // namespace prism::command_processor
