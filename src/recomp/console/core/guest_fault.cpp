/*
 * Turns a faulting x86-64 load into a guest access that can be carried out by hand. planReplay has
 * decodeLoad take apart the instruction at rip, checks that its address falls in the guest space
 * and fills in the Replay. replayedBytes later fetches the value through rdSlow, in the byte order
 * the load itself would have left in the register. Nothing here changes the thread's registers:
 * the caller stores the value and moves on to the resume address.
 */
#include "src/recomp/console/core/guest_fault.h"

#include "src/recomp/console/core/memory.h"
#include "src/recomp/ctx.h"

namespace recomp::guest_fault {

namespace {

// Displacements are signed and little-endian: the single byte 0xF0 gives -16, which the caller
// adds as a wrapping 64-bit value.
std::int64_t readDisp(const std::uint8_t* p, int bytes) {
    if (bytes == 1) return static_cast<std::int8_t>(p[0]);
    const std::uint32_t v =
        std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    return static_cast<std::int32_t>(v);
}

}  // namespace

// For example 8B 44 08 10 has mod 1, rm 4 and a SIB byte naming rax and rcx, so it loads 4 bytes
// from rax + rcx + 16 into eax, with length 4. out is written only on success.
bool decodeLoad(const std::uint8_t* code, const Regs& regs, Load& out) {
    const std::uint8_t* p = code;
    const bool f3 = *p == 0xF3;  // only the double's move to a vector register has a prefix
    if (f3) ++p;
    std::uint8_t rex = 0;
    if ((*p & 0xF0) == 0x40) rex = *p++;
    const bool w = rex & 8, r = rex & 4, x = rex & 2, b = rex & 1;
    int size;
    if (f3) {
        if (p[0] != 0x0F || p[1] != 0x7E || w) return false;  // movq m64, xmm
        size = 8;
        p += 2;
    } else if (p[0] == 0x8B) {
        size = w ? 8 : 4;
        p += 1;
    } else if (p[0] == 0x0F && (p[1] == 0xB6 || p[1] == 0xB7) && !w) {
        size = p[1] == 0xB6 ? 1 : 2;
        p += 2;
    } else {
        return false;
    }
    const std::uint8_t modrm = *p++;
    const int mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3) return false;
    std::uint64_t address = 0;
    int dispBytes = mod == 1 ? 1 : mod == 2 ? 4 : 0;
    if (rm == 4) {
        const std::uint8_t sib = *p++;
        const int scale = sib >> 6, index = ((sib >> 3) & 7) | (x ? 8 : 0), base = (sib & 7) | (b ? 8 : 0);
        if (index != 4) address += regs.gpr[index] << scale;  // 4 without REX.X: no index
        if ((sib & 7) == 5 && mod == 0) dispBytes = 4;        // no base, a 32-bit displacement
        else address += regs.gpr[base];
    } else if (rm == 5 && mod == 0) {
        dispBytes = 4;  // relative to the next instruction
        address = regs.rip + static_cast<std::uint64_t>(p + 4 - code);
    } else {
        address += regs.gpr[rm | (b ? 8 : 0)];
    }
    if (dispBytes != 0) {
        address += static_cast<std::uint64_t>(readDisp(p, dispBytes));
        p += dispBytes;
    }
    out.size = size;
    out.reg = ((modrm >> 3) & 7) | (r ? 8 : 0);
    out.xmm = f3;
    out.length = static_cast<int>(p - code);
    out.address = address;
    return true;
}

bool planReplay(const Regs& regs, Replay& out) {
    u8* start = nullptr;
    std::size_t span = 0;
    guestSpace(start, span);
    Load load;
    if (!start || !decodeLoad(reinterpret_cast<const std::uint8_t*>(regs.rip), regs, load) ||
        (!load.xmm && load.reg == 4))
        return false;
    const std::uint64_t from = reinterpret_cast<std::uint64_t>(start);
    // The lower bound is tested first so that the subtraction cannot wrap; the load's last byte
    // must lie in the space too.
    if (load.address < from || load.address - from > span - static_cast<std::uint64_t>(load.size)) return false;
    // The guest address: offsets from the space's 0 wrap, as the guards do.
    out.address = static_cast<u32>(load.address - reinterpret_cast<std::uint64_t>(g_mem - kCachedBase));
    out.size = load.size;
    out.reg = load.reg;
    out.xmm = load.xmm;
    out.resume = regs.rip + static_cast<std::uint64_t>(load.length);
    return true;
}

// The swaps put the bytes back in memory order: the word 0x11223344 becomes 0x44332211. For 8
// bytes the word at a goes in the high half first, so the swap leaves it in the low half.
std::uint64_t replayedBytes(std::uint32_t a, int size) {
    switch (size) {
        case 1:
            return rdSlow(a, 1);
        case 2:
            return bswap16(static_cast<u16>(rdSlow(a, 2)));
        case 4:
            return bswap32(rdSlow(a, 4));
        default:  // two words, as the processor's two bus cycles would
            return __builtin_bswap64(std::uint64_t{rdSlow(a, 4)} << 32 | rdSlow(a + 4u, 4));
    }
}

}  // namespace recomp::guest_fault
