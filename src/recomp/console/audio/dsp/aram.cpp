/*
 * Backs ARAM with one zeroed 16 MiB host buffer, made on first access, and hands out addresses
 * from a pointer that only grows until it is reset.
 */
#include "src/recomp/console/audio/dsp/aram.h"

#include <cstdlib>
#include <memory>

#include "src/recomp/console/core/log.h"
#include "src/recomp/ctx.h"

namespace recomp::audio::aram {
namespace {

struct Store {
    std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[kSize]()};
};

std::uint8_t* base() {
    static Store store;
    return store.bytes.get();
}

std::uint32_t g_next = 0x4000;
bool g_overLogged = false;

}  // namespace

std::uint32_t alloc(std::uint32_t length) {
    const std::uint32_t at = g_next;
    g_next += length;
    // Summed in 64 bits, since a wrapped 32-bit sum would look in range.
    if (!g_overLogged && std::uint64_t(at) + length > kSize) {
        g_overLogged = true;
        logf("[audio] ARAlloc passed the end of ARAM: %08X+%X", at, length);
    }
    return at;
}

void resetAllocator() {
    g_next = 0x4000;
    g_overLogged = false;
}

std::uint8_t* hostPtr(std::uint32_t address, std::uint32_t length) {
    // Subtracting from kSize cannot wrap as a sum could: at 0xFFFFFE a length of 2 passes and 3
    // gives null.
    if (address > kSize - 1 || length > kSize - address) return nullptr;
    return base() + address;
}

std::uint8_t* checkedPtr(std::uint32_t address, std::uint32_t length) {
    std::uint8_t* p = hostPtr(address, length);
    if (!p) fatal("ARAM access out of range: %08X+%X", address, length);
    return p;
}

}  // namespace recomp::audio::aram
