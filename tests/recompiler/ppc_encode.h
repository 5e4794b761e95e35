// Hand encoders for the few instruction words the analysis tests need.
#pragma once

#include "src/recompiler/recompiler.h"

namespace qvrc::enc {

// Builds big-endian-numbered PowerPC words by shifting fields into place; branches take absolute
// addresses and work out the displacement themselves.
constexpr u32 kBlr = 0x4E800020;
constexpr u32 kBctr = 0x4E800420;
constexpr u32 kNop = 0x60000000;
// Backward branches wrap: 0x80003104 to 0x80003100 gives 0x4BFFFFFC. The mask drops higher bits,
// so targets must be within 32 MB.
constexpr u32 b(u32 from, u32 to, bool link = false) {
    return 0x48000000u | ((to - from) & 0x03FFFFFCu) | (link ? 1u : 0u);
}
constexpr u32 ba(u32 to) { return 0x48000002u | (to & 0x03FFFFFCu); }
constexpr u32 bc(u32 bo, u32 bi, u32 from, u32 to, bool link = false) {
    return (16u << 26) | (bo << 21) | (bi << 16) | ((to - from) & 0xFFFCu) | (link ? 1u : 0u);
}
constexpr u32 bca(u32 bo, u32 bi, u32 to) { return (16u << 26) | (bo << 21) | (bi << 16) | (to & 0xFFFCu) | 2u; }
constexpr u32 lis(u32 d, u32 imm) { return (15u << 26) | (d << 21) | (imm & 0xFFFFu); }
constexpr u32 addi(u32 d, u32 a, u32 imm) { return (14u << 26) | (d << 21) | (a << 16) | (imm & 0xFFFFu); }
// Unlike addi, the destination a sits in the lower register field.
constexpr u32 ori(u32 a, u32 s, u32 imm) { return (24u << 26) | (s << 21) | (a << 16) | (imm & 0xFFFFu); }
constexpr u32 hi(u32 addr) { return addr >> 16; }
// Makes up for addi sign-extending its immediate: 0x80018000 gives 0x8002, not 0x8001.
constexpr u32 hiAdj(u32 addr) { return (addr + 0x8000u) >> 16; }  // @ha

}  // namespace qvrc::enc
