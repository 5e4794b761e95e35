#include "prism/shader/text.h"

#include <cstdio>
#include <vector>

namespace prism::shader {

std::string fmt(std::string_view pattern, std::initializer_list<TextArg> args) {
    const std::vector<const TextArg*> list = [&] {
        std::vector<const TextArg*> v;
        for (const TextArg& a : args) v.push_back(&a);
        return v;
    }();
    std::string out;
    out.reserve(pattern.size() + 32);
    size_t next_auto = 0;
    bool used_auto = false, used_explicit = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        if (c == '}' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            out += '}';
            ++i;
            continue;
        }
        if (c != '{') {
            out += c;
            continue;
        }
        const size_t close = pattern.find('}', i);
        if (close == std::string_view::npos) return "<bad format>";
        std::string_view spec = pattern.substr(i + 1, close - i - 1);
        std::string_view conv;
        if (const size_t colon = spec.find(':'); colon != std::string_view::npos) {
            conv = spec.substr(colon + 1);
            spec = spec.substr(0, colon);
        }
        size_t index = 0;
        if (spec.empty()) {
            used_auto = true;
            index = next_auto++;
        } else {
            used_explicit = true;
            for (char d : spec) {
                if (d < '0' || d > '9') return "<bad format>";
                index = index * 10 + static_cast<size_t>(d - '0');
            }
        }
        if ((used_auto && used_explicit) || index >= list.size()) return "<bad format>";
        const TextArg& a = *list[index];
        if (conv == "X" && a.is_number) {
            char buf[24];
            std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(a.number));
            out += buf;
        } else if (conv == "x" && a.is_number) {
            char buf[24];
            std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(a.number));
            out += buf;
        } else if (conv == "016x" && a.is_number) {
            char buf[24];
            std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(a.number));
            out += buf;
        } else {
            out += a.text;
        }
        i = close;
    }
    return out;
}

std::string float_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    std::string s(buf);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

}  // namespace prism::shader
