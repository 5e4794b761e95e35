// Fuzz entry for the recompiler's inputs: one buffer split into main.dol, the
// symbol map, splits, hooks and version map. Any bytes must end in a result or
// a clear error. Shared by the libFuzzer target and the replay test.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/recompiler/recompiler.h"

// Layout: u8 flags (bit 0: European release), u32 little-endian DOL length,
// the DOL, then the four texts separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    qvrc::Input in;
    in.version = (data[0] & 1) ? "GQVP01" : "GQVE01";
    size_t dolSize = size_t(data[1]) | size_t(data[2]) << 8 | size_t(data[3]) << 16 | size_t(data[4]) << 24;
    if (dolSize > size - 5) dolSize = size - 5;
    in.dol.assign(data + 5, data + 5 + dolSize);
    std::string_view rest(reinterpret_cast<const char*>(data + 5 + dolSize), size - 5 - dolSize);
    std::string* texts[] = {&in.symbols, &in.splits, &in.hooks, &in.versionMap};
    for (std::string* t : texts) {
        size_t nul = rest.find('\0');
        *t = std::string(rest.substr(0, nul));
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    qvrc::Output out;
    // A refusal always says why.
    if (const support::Result<> r = qvrc::recompile(in, out); !r && r.error().empty()) __builtin_trap();
    return 0;
}
