#pragma once
// The GX alpha test as a folded condition, the EFB pixel-format
// quantisation with its ordered dither, and the generator's switches.
#include <cstdint>
#include <string>

namespace prism::shader {

// A condition over the pixel's integer alpha `alphaCompare`: constant false
// (state 0), constant true (1), or an expression (-1).
struct Condition {
    std::string text;
    int state = -1;
    static Condition constant(bool v) { return {v ? "true" : "false", v ? 1 : 0}; }
    static Condition expr(std::string t) { return {std::move(t), -1}; }
    bool operator==(const Condition& o) const { return text == o.text && state == o.state; }
};

Condition alpha_compare(uint32_t function, uint32_t reference);
Condition cond_and(const Condition& a, const Condition& b);
Condition cond_or(const Condition& a, const Condition& b);
Condition cond_xor(const Condition& a, const Condition& b);
Condition cond_xnor(const Condition& a, const Condition& b);
Condition cond_not(const Condition& a);
// The logic op (0 AND, 1 OR, 2 XOR, 3 XNOR) of the two compares; fatal for
// another op.
Condition alpha_logic(uint32_t op, const Condition& a, const Condition& b);

struct QuantizeSettings {
    uint8_t efb_format = 0;  // flag byte 3 bits 4-5: 0x10 RGBA6, 0x20 RGB565
    bool dither = false;
    bool keep_alpha = false;
    bool dither_4x4 = true;
};
// The statements that rewrite `prev` to the EFB format's precision.
std::string quantization_block(const QuantizeSettings& q);

// Process-wide switches, read once (unset or any value not starting with
// "0" means on).
bool pixel_snap_enabled();
bool dither_4x4_enabled();
bool div2_trunc_enabled();

}  // namespace prism::shader
