// Fuzz entry for the overlay tools: the first byte picks the reader, the
// rest is its input. Every failure must be one of the tools' exceptions;
// anything else (a crash, a sanitizer report, a hang) is a finding. Shared
// by the libFuzzer target and the replay test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "port/archive/archive_tools.h"

namespace {

void walk(const setup::Bytes& archive) {
    const setup::RarcIndex index = setup::parseRarc(archive);
    for (const auto& [path, entry] : index) {
        try {
            (void)setup::rarcMember(archive, entry);
        } catch (const std::runtime_error&) {}
    }
    if (index.empty()) return;
    const setup::Bytes out = setup::replaceRarcMember(archive, index.begin()->second, setup::Bytes{1, 2, 3});
    (void)setup::parseRarc(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    setup::Bytes in(data + 1, data + size);
    try {
        switch (data[0] % 3) {
            case 0:
                walk(setup::decompressSzp(in));
                break;
            case 1:
                if (in.size() >= 4) std::memcpy(in.data(), "Yay0", 4);
                (void)setup::decodeYay0(in);
                break;
            default:
                if (in.size() >= 4) std::memcpy(in.data(), "Yaz0", 4);
                (void)setup::decodeYaz0(in);
                break;
        }
    } catch (const std::runtime_error&) {}
    return 0;
}
