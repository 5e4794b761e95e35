// The Windows process runner is not built yet: nothing can be started.
#include "port/setup/process.h"

namespace setup {

int runProcess(const std::string&, const std::vector<std::string>&, const std::string&) { return -1; }

std::u16string widenUtf8(const std::string& text) {
    std::u16string out;
    for (unsigned char c : text) out.push_back(c < 0x80 ? char16_t(c) : char16_t(0xFFFD));
    return out;
}

}  // namespace setup
