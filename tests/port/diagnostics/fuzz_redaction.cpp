// libFuzzer: the report redaction on any bytes, with literal rules taken
// from the input's first line. It must end, and a text without any byte a
// pattern starts at must come out unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "port/diagnostics/redaction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t lf = input.find('\n');
    std::vector<port::crash::LiteralRule> rules;
    if (lf != std::string_view::npos && lf > 0) rules.push_back({std::string(input.substr(0, lf)), "<user>"});
    const std::string_view text = lf == std::string_view::npos ? input : input.substr(lf + 1);
    const std::string out = port::crash::redact(text, rules);
    bool plain = rules.empty();
    for (char c : text)
        if (!((c >= 'g' && c <= 'z') || c == ' ')) plain = false;
    if (plain && out != text) std::abort();
    return 0;
}
