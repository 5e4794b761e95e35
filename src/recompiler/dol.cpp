#include "src/recompiler/dol.h"

#include <stdexcept>

#include "src/recompiler/inputs.h"

namespace qvrc {

Dol::Dol(const std::vector<u8>& d) : data(d) {
    DolHeader header;
    if (!readDolHeader(data.data(), data.size(), header)) throw std::runtime_error("main.dol is too small");
    if (data.size() > kMaxDolBytes)
        throw std::runtime_error(fmt("main.dol is %zu bytes, more than the %u MiB an executable can be", data.size(),
                                     unsigned(kMaxDolBytes >> 20)));
    for (u32 i = 0; i < kDolSlots; i++) {
        const u32 size = header.slots[i].size;
        if (size == 0) continue;
        const u32 off = header.slots[i].off;
        const u32 addr = header.slots[i].addr;
        if (u64(off) + size > data.size()) throw std::runtime_error("main.dol section out of range");
        // A partial last word would read past the section, and a section that
        // wraps at 2^32 breaks every address range test.
        if (size % 4 != 0)
            throw std::runtime_error(fmt("main.dol section %u size %08X is not a multiple of 4", i, size));
        if (u64(addr) + size > 0x100000000ull)
            throw std::runtime_error(fmt("main.dol section %u wraps at the end of the address space", i));
        // The loader copies every section into MEM1: one outside it, or two that
        // share bytes, would leave the recompiled code and the loaded image apart.
        if (addr < kMem1Base || u64(addr) + size > u64(kMem1Base) + kMem1Bytes)
            throw std::runtime_error(
                fmt("main.dol section %u (%08X, %08X bytes) lies outside the console's memory", i, addr, size));
        for (const Section& other : sections)
            if (addr < u64(other.addr) + other.size && other.addr < u64(addr) + size)
                throw std::runtime_error(fmt("main.dol section %u (%08X, %08X bytes) overlaps the section at %08X", i,
                                             addr, size, other.addr));
        sections.push_back(Section{addr, off, size});
        if (i <= 6) textCount = sections.size();
    }
}

u32 Dol::be(size_t off) const {
    return (u32(data[off]) << 24) | (u32(data[off + 1]) << 16) | (u32(data[off + 2]) << 8) | u32(data[off + 3]);
}

u32 Dol::word(u32 addr) const {
    for (const Section& s : sections) {
        if (addr >= s.addr && u64(addr) + 4 <= u64(s.addr) + s.size) return be(size_t(s.off) + (addr - s.addr));
        if (addr >= s.addr && addr - s.addr < s.size) break;  // straddles the section's end
    }
    throw std::runtime_error(fmt("address %08X is outside main.dol", addr));
}

bool Dol::has(u32 addr) const {
    for (const Section& s : sections)
        if (addr >= s.addr && addr - s.addr < s.size) return true;
    return false;
}

}  // namespace qvrc
