#pragma once
// TEV expression builders: operands, wraps, combiners and clamps of the
// float path, the integer path's stage text and helper library, and the
// indirect-texturing helpers the operands use (bump alpha, coordinate wrap).
#include <cstdint>
#include <string>

namespace prism::shader {

// What the operand tables read of one TEV stage.
struct TevStageView {
    uint32_t index = 0;
    uint32_t color_in[4] = {15, 15, 15, 15};
    uint32_t alpha_in[4] = {7, 7, 7, 7};
    uint32_t color_op = 0, color_bias = 0, color_scale = 0, color_reg = 0;
    bool color_clamp = true;
    uint32_t alpha_op = 0, alpha_bias = 0, alpha_scale = 0, alpha_reg = 0;
    bool alpha_clamp = true;
    uint32_t kcsel = 0, kasel = 0;
    uint32_t texcoord = 255, texmap = 255, channel = 255;
    // Letters of the rasterised and texture swap tables (r, g, b, a).
    char ras_swap[4] = {'r', 'g', 'b', 'a'};
    char tex_swap[4] = {'r', 'g', 'b', 'a'};
    // Bump alpha expression of the stage (used by channels 7 and 8).
    std::string bump_alpha = "0.0";
};

// Swap-table component letter ("?" past 3).
char swap_letter(uint32_t sel);

// Float operands.
std::string color_operand(uint32_t input, const TevStageView& s);
std::string alpha_operand(uint32_t input, const TevStageView& s);
std::string konst_color(uint32_t sel);
std::string konst_alpha(uint32_t sel);
std::string scale_text(uint32_t scale);
std::string bias_text(uint32_t bias);
// Combiner of op with the given (already wrapped) operands; `zero` is the
// zero literal of the type.
std::string combiner(uint32_t op, const std::string& bias, const std::string& scale, const std::string& a,
                     const std::string& b, const std::string& c, const std::string& d, const std::string& zero);

// Range flags the fragment stage keeps per register: colour / alpha known
// to lie in 0..1.
struct RegisterRanges {
    bool color[4] = {false, false, false, false};
    bool alpha[4] = {false, false, false, false};
};
std::string wrapped_color_operand(uint32_t input, const TevStageView& s, const RegisterRanges& r);
std::string wrapped_alpha_operand(uint32_t input, const TevStageView& s, const RegisterRanges& r);
// The colour and alpha results of a float stage (clamped), without the
// enhanced shadow form.
std::string float_color_result(const TevStageView& s, const RegisterRanges& r);
std::string float_alpha_result(const TevStageView& s, const RegisterRanges& r);

// Integer path.
std::string int_color_operand(uint32_t input, const TevStageView& s, bool is_d);
std::string int_alpha_operand(uint32_t input, const TevStageView& s, bool is_d);
std::string packed_compare(uint32_t op, const std::string& e);
// The stage text (comment, tevcN, tevaN, register stores). With
// `soft_shadow`, an alpha GR16_GT compare becomes the enhanced soft shadow:
// the callback returns the block for (receiver, comparison), inserted
// before the alpha line.
using SoftShadowBlock = std::string (*)(const void* context, const std::string& receiver,
                                        const std::string& comparison);
std::string int_stage(const TevStageView& s, SoftShadowBlock soft_shadow = nullptr, const void* context = nullptr);
// The helper library and the divide-by-two switch constant.
std::string int_tev_library(bool div2_trunc);

// Indirect texturing helpers.
std::string bump_alpha(uint32_t stage_index, uint32_t ind_stage, uint32_t num_ind_stages, uint32_t alpha_sel,
                       uint32_t format);
std::string indirect_wrap(uint32_t mode, const std::string& x);

}  // namespace prism::shader
