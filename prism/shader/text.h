#pragma once
// Text building for the generated WGSL: a positional formatter ("{}", "{0}",
// "{1:X}", "{{" and "}}") over pre-rendered arguments, so the emitters can
// keep the exact spelling of each line next to the line itself.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace prism::shader {

// One argument: text, or a number rendered in decimal or upper-case hex
// when the placeholder asks for ":X".
struct TextArg {
    TextArg(std::string_view s) : text(s) {}
    TextArg(const std::string& s) : text(s) {}
    TextArg(const char* s) : text(s) {}
    TextArg(uint32_t v) : text(std::to_string(v)), number(v), is_number(true) {}
    TextArg(int32_t v)
        : text(std::to_string(v)),
          number(static_cast<uint64_t>(static_cast<int64_t>(v))),
          is_number(true),
          is_signed(true) {}
    TextArg(uint64_t v) : text(std::to_string(v)), number(v), is_number(true) {}

    std::string text;
    uint64_t number = 0;
    bool is_number = false;
    bool is_signed = false;
};

// Formats `pattern`; automatic and explicit argument numbers may not be
// mixed (a programming error, reported as "<bad format>").
std::string fmt(std::string_view pattern, std::initializer_list<TextArg> args);

// A float literal as WGSL needs it ("1.0", "0.5", "-128.0").
std::string float_text(double v);

}  // namespace prism::shader
