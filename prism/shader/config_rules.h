#pragma once
// The rules of a usable GX shader configuration, each defined once here.
// validate_pipeline_config (config_validate.h) refuses a stored
// configuration that breaks one; the generator and its emitters assert them
// on the values they read (expect_valid), and a value outside every case an
// emitter knows is refused the same way (refused). A configuration the
// check accepts therefore never reaches an assertion. The live GX state of
// a game that writes a value GX does not define can, and that is fatal,
// with the generator's own text.
#include <cstdint>

#include "prism/base/log.h"
#include "prism/command_processor/pipeline_config.h"

namespace prism::shader::rule {

// TEV stages.
constexpr bool stage_count(uint32_t n) { return n >= 1 && n <= 16; }
constexpr bool color_arg(uint32_t a) { return a <= 15; }
constexpr bool alpha_arg(uint32_t a) { return a <= 7; }
constexpr bool tev_op(uint32_t op) { return op <= 1 || (op >= 8 && op <= 15); }
constexpr bool tev_bias(uint32_t bias) { return bias <= 2; }
constexpr bool tev_scale(uint32_t scale) { return scale <= 3; }
constexpr bool tev_register(uint32_t reg) { return reg <= 3; }
constexpr bool konst_color(uint32_t sel) { return sel <= 7 || (sel >= 12 && sel <= 31); }
constexpr bool konst_alpha(uint32_t sel) { return sel <= 7 || (sel >= 16 && sel <= 31); }
// Swap-table selections and the channel selectors of a swap table.
constexpr bool swap(uint32_t v) { return v <= 3; }
// A texture coordinate or texture map number (255 is "none" where allowed).
constexpr bool tex_slot(uint32_t v) { return v <= 7; }

// Indirect texturing.
constexpr bool ind_format(uint32_t format) { return format <= 3; }
constexpr bool ind_bias(uint32_t bias) { return bias <= 7; }
constexpr bool ind_alpha(uint32_t sel) { return sel <= 3; }
constexpr bool ind_matrix(uint32_t m) { return m <= 3 || (m >= 5 && m <= 7) || (m >= 9 && m <= 11); }
constexpr bool ind_wrap(uint32_t mode) { return mode <= 6; }
constexpr bool ind_scale(uint32_t scale) { return scale <= 8; }

// Colour channels: the diffuse and the attenuation function.
constexpr bool channel_function(uint32_t fn) { return fn <= 2; }

// Texture coordinate generation.
constexpr bool texgen_type(uint32_t type) { return type <= 10; }
constexpr bool texgen_source(uint32_t src) { return src <= 21; }
// Sources 12-18 (texture coordinates of bump maps) do not feed a plain
// (type 0 or 1) texgen.
constexpr bool plain_texgen_source(uint32_t src) { return texgen_source(src) && (src < 12 || src > 18); }
// Matrices: a row of the position and texture matrix memory (every third
// row up to 57) is what the generator can read; a stored texgen names a
// texture matrix (30-57) or the identity (60).
constexpr bool matrix_row(uint32_t m) { return m % 3 == 0 && m <= 57; }
constexpr bool texgen_matrix(uint32_t m) { return m == 60 || (m >= 30 && matrix_row(m)); }
constexpr bool post_matrix(uint32_t m) { return (m >= 64 && m <= 121 && (m - 64) % 3 == 0) || m == 125; }

// Fog, alpha test, blending source.
constexpr bool fog_type(uint32_t f) {
    return f == 0 || f == 2 || (f >= 4 && f <= 7) || f == 10 || (f >= 12 && f <= 15);
}
constexpr bool alpha_compare(uint32_t fn) { return fn <= 7; }
constexpr bool alpha_op(uint32_t op) { return op <= 3; }
constexpr bool alpha_ref(uint32_t ref) { return ref <= 255; }
// Bits 4-5 of flags 0.
constexpr bool logic_op_source(uint32_t source) { return source <= 2; }

// Vertex attributes: the component type (for colours, the colour format).
constexpr bool component_type(uint32_t type) { return type <= 5; }

}  // namespace prism::shader::rule

namespace prism::shader {

// What a TEV stage reads, counted the same way by the check and the
// generator: a texture (colour arguments 8-9, alpha argument 4), and
// indirect texturing (a matrix, a wrap or add-previous).
constexpr bool stage_reads_texture(const command_processor::TevStage& t) {
    for (uint32_t a : {t.color_a, t.color_b, t.color_c, t.color_d})
        if (a == 8 || a == 9) return true;
    for (uint32_t a : {t.alpha_a, t.alpha_b, t.alpha_c, t.alpha_d})
        if (a == 4) return true;
    return false;
}
constexpr bool stage_is_indirect(const command_processor::TevStage& t) {
    return t.ind_matrix != 0 || t.ind_wrap_s != 0 || t.ind_wrap_t != 0 || t.ind_add_prev != 0;
}

}  // namespace prism::shader

namespace prism::shader {

inline constexpr LogModule kGxLog{"prism::gfx::gx"};

// A value no rule lets through reached generation: fatal, with the text.
template <typename... Args>
[[noreturn]] void refused(format_string<Args...> text, const Args&... args) {
    log_fatal(kGxLog, text, args...);
}

// Asserts a rule on a value generation reads.
template <typename... Args>
void expect_valid(bool valid, format_string<Args...> text, const Args&... args) {
    if (!valid) [[unlikely]]
        log_fatal(kGxLog, text, args...);
}

}  // namespace prism::shader
