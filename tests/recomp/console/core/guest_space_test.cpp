// The guest space: every mirror of RAM is the same memory, displacements that
// wrap land where the wrapped address does, and loads from what is not mapped
// (I/O, the far mirrors of the locked cache) fault and are replayed.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <vector>

#include "src/recomp/console/core/guest_fault.h"
#include "src/recomp/console/core/memory.h"

using namespace recomp;

namespace {

class GuestSpace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(allocGuestMemory(), nullptr);
        setViRegisterRead(viRead);
        reads.clear();
    }
    void TearDown() override { setViRegisterRead(nullptr); }

    // Each VI register reads as its own address, so a replayed load shows
    // which address and width it took.
    static u32 viRead(u32 a, int size) {
        reads.push_back({a, size});
        return size == 4 ? a : size == 2 ? (a & 0xFFFFu) : (a & 0xFFu);
    }
    struct Read {
        u32 a;
        int size;
        bool operator==(const Read&) const = default;
    };
    static inline std::vector<Read> reads;
};

void put32(u32 offset, u32 v) {
    const u32 b = bswap32(v);
    std::memcpy(g_mem + offset, &b, 4);
}

}  // namespace

TEST_F(GuestSpace, EveryMirrorOfRamIsTheSameMemory) {
    put32(0x1230, 0x11223344);
    put32(0x3FFFFFC, 0xA1B2C3D4);
    for (u32 a : {0x80001230u, 0xC0001230u, 0x00001230u, 0x84001230u, 0xFC001230u, 0x8C001230u})
        EXPECT_EQ(rd32(a), 0x11223344u) << std::hex << a;
    EXPECT_EQ(rd32(0xCFFFFFFC), 0xA1B2C3D4u);
    put32(0x1001230, 0x99AABBCC);  // the I/O slot's upper part masks like the rest
    EXPECT_EQ(rd32(0xCD001230), 0x99AABBCCu);
    // A store through one mirror is seen through the others.
    wr32(0xC0001230u, 0x55667788);
    EXPECT_EQ(rd32(0x80001230u), 0x55667788u);
    EXPECT_EQ(rd16(0x00001232u), 0x7788u);
    EXPECT_EQ(rd8(0xF0001231u), 0x66u);
}

TEST_F(GuestSpace, DisplacementsThatWrapReadTheWrappedAddress) {
    put32(0x0, 0x01020304);
    put32(0x3FFFFFC, 0xF1F2F3F4);
    const GuestMem m = guestMem();
    EXPECT_EQ(rd32(m, 0xFFFFFFF8u, 8), 0x01020304u);
    EXPECT_EQ(rd32(m, 0x00000004u, -8), 0xF1F2F3F4u);
    EXPECT_EQ(rd32(m, 0xFFFFFFFEu), 0xF3F40102u);   // across the top
    EXPECT_EQ(rd16(m, 0x7FFFu, -0x8000), 0xF401u);  // 0xFFFFFFFF and 0
    EXPECT_EQ(rdf64(m, 0xFFFFFFFCu), dbl(0xF1F2F3F401020304ull));
}

TEST_F(GuestSpace, LockedCacheRepeatsEvery64KiB) {
    wr32(0xE0000010u, 0xCAFEF00D);
    EXPECT_EQ(rd32(0xE0000010u), 0xCAFEF00Du);
    EXPECT_EQ(rd32(0xE0010010u), 0xCAFEF00Du);  // a far mirror: replayed
    EXPECT_EQ(rd32(0xEFFF0010u), 0xCAFEF00Du);
    EXPECT_EQ(rd32(0xE0004010u), 0u);  // not a repeat of the 16 KiB
    EXPECT_EQ(hostp(0xE0010010u), hostp(0xE0000010u));
}

TEST_F(GuestSpace, IoLoadsOfEveryWidthAreReplayed) {
    EXPECT_EQ(rd32(0xCC002010u), 0xCC002010u);
    EXPECT_EQ(rd16(0xCC002012u), 0x2012u);
    EXPECT_EQ(rd8(0xCC002013u), 0x13u);
    // A double is two word reads, as the bus does it.
    EXPECT_EQ(bits64(rdf64(0xCC002020u)), 0xCC002020CC002024ull);
    // A word from the end of RAM's view into the I/O registers goes by its
    // first byte: the block's last two bytes, then its first two.
    put32(0x3FFFFFC, 0xA1B2C3D4);
    put32(0x0, 0x01020304);
    EXPECT_EQ(rd32(0xCBFFFFFEu), 0xC3D40102u);
    // Byte-reversed loads (lwbrx, lhbrx) read the register too, reversed.
    EXPECT_EQ(rd32r(0xCC002030u), 0x302000CCu);
    EXPECT_EQ(rd16r(0xCC002032u), 0x3220u);
    EXPECT_EQ(reads, (std::vector<Read>{{0xCC002010u, 4},
                                        {0xCC002012u, 2},
                                        {0xCC002013u, 1},
                                        {0xCC002020u, 4},
                                        {0xCC002024u, 4},
                                        {0xCC002030u, 4},
                                        {0xCC002032u, 2}}));
}

// Registers as destination and in the address, in the forms the assembler
// gives: with and without REX, an index and scale, displacements of one and
// four bytes (rsp and r12 as bases are in the decoding cases below).
TEST_F(GuestSpace, ReplayWritesTheDestinationAndStepsPastTheLoad) {
    const u8* io = g_mem - kCachedBase + 0xCC002000u;
    u64 r = 0;
#define LOAD(text, expect)                                                             \
    do {                                                                               \
        __asm__ volatile(text : "=&r"(r) : "r"(io), "r"(u64{4}) : "r8", "r11", "r13"); \
        EXPECT_EQ(r, u64{expect}) << text;                                             \
    } while (0)
    LOAD("movq $-1, %0; movl 0x10(%1), %k0", bswap32(0xCC002010u));
    LOAD("mov %1, %%r13; movl 0(%%r13), %%r11d; mov %%r11, %0", bswap32(0xCC002000u));
    LOAD("movzbl 0x113(%1,%2,4), %%r8d; mov %%r8, %0", 0x23u);
    LOAD("movzwl -2(%1,%2,8), %k0", bswap16(0x201Eu));
    LOAD("movq 0x20(%1), %0", __builtin_bswap64(0xCC002020CC002024ull));
#undef LOAD
}

// The replay runs in the thread's own context: every register but the
// destination, the flags and the vector registers come back as they were.
// A double's move (ctx.h with SSSE3) writes its vector register's low half
// and clears the next 64 bits.
TEST_F(GuestSpace, ReplayKeepsTheOtherRegistersAndTheFlags) {
    const u8* io = g_mem - kCachedBase + 0xCC002000u;
    u64 c, d, si, di, flags = 0, x0 = 0, x8 = 0, x15 = 0, x9[2] = {};
    register u64 r8 asm("r8");
    register u64 r9 asm("r9");
    register u64 r10 asm("r10");
    register u64 r11 asm("r11");
    __asm__ volatile(
        "mov $0x1111, %%rcx\n mov $0x2222, %%rdx\n mov $0x3333, %%rsi\n mov $0x4444, %%rdi\n"
        "mov $0x8888, %%r8\n mov $0xAAAA, %%r10\n mov $0xBBBB, %%r11\n"
        "mov $0x5555, %%rax\n movq %%rax, %%xmm0\n movq %%rax, %%xmm8\n movq %%rax, %%xmm15\n"
        "pcmpeqd %%xmm9, %%xmm9\n"
        "stc\n"
        "movl 0x10(%[io]), %%r9d\n"
        "movq 0x20(%[io]), %%xmm9\n"
        "pushfq\n pop %%rax\n mov %%rax, %[flags]\n"
        "movq %%xmm0, %%rax\n mov %%rax, %[x0]\n movq %%xmm8, %%rax\n mov %%rax, %[x8]\n"
        "movq %%xmm15, %%rax\n mov %%rax, %[x15]\n movdqu %%xmm9, %[x9]\n"
        : "=&c"(c), "=&d"(d), "=&S"(si), "=&D"(di), "=&r"(r8), "=&r"(r9), "=&r"(r10),
          "=&r"(r11), [flags] "=m"(flags), [x0] "=m"(x0), [x8] "=m"(x8), [x15] "=m"(x15), [x9] "=m"(x9)
        : [io] "b"(io)
        : "rax", "xmm0", "xmm8", "xmm9", "xmm15", "cc", "memory");
    const u64 dest = r9, other[] = {c, d, si, di, r8, r10, r11};
    EXPECT_EQ(dest, u64{bswap32(0xCC002010u)});
    EXPECT_EQ((std::vector<u64>(other, other + 7)),
              (std::vector<u64>{0x1111, 0x2222, 0x3333, 0x4444, 0x8888, 0xAAAA, 0xBBBB}));
    EXPECT_EQ(flags & 1u, 1u) << "the carry flag";
    EXPECT_EQ((std::vector<u64>{x0, x8, x15}), (std::vector<u64>{0x5555, 0x5555, 0x5555}));
    EXPECT_EQ((std::vector<u64>(x9, x9 + 2)), (std::vector<u64>{__builtin_bswap64(0xCC002020CC002024ull), 0}));
}

// The upper halves of the 256-bit registers, which the SSE moves leave alone,
// survive a service that clears them (as the C library's string functions do).
TEST_F(GuestSpace, ReplayKeepsTheUpperHalvesOfTheVectorRegisters) {
    if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no 256-bit registers";
    setViRegisterRead([](u32 a, int size) {
        __asm__ volatile("vzeroupper");
        return viRead(a, size);
    });
    const u8* io = g_mem - kCachedBase + 0xCC002000u;
    const u64 in3[4] = {1, 2, 3, 4}, in9[4] = {5, 6, 7, 8};
    u64 y3[4] = {}, y9[4] = {}, r = 0;
    __asm__ volatile(
        "vmovdqu %[in3], %%ymm3\n vmovdqu %[in9], %%ymm9\n"
        "movq 0x20(%[io]), %%xmm9\n"
        "movl 0x10(%[io]), %k[r]\n"
        "vmovdqu %%ymm3, %[y3]\n vmovdqu %%ymm9, %[y9]\n vzeroupper\n"
        : [y3] "=m"(y3), [y9] "=m"(y9), [r] "=&r"(r)
        : [io] "r"(io), [in3] "m"(in3), [in9] "m"(in9)
        : "xmm3", "xmm9", "memory");
    EXPECT_EQ(r, u64{bswap32(0xCC002010u)});
    EXPECT_EQ((std::vector<u64>(y3, y3 + 4)), (std::vector<u64>{1, 2, 3, 4}));
    EXPECT_EQ((std::vector<u64>(y9, y9 + 4)), (std::vector<u64>{__builtin_bswap64(0xCC002020CC002024ull), 0, 7, 8}));
}

namespace {

struct ServiceGaveUp {};
u32 throwingRead(u32, int) { throw ServiceGaveUp{}; }
// No cleanups, so no handler table: like module code, which a guest thread's
// exit unwinds through. Called through a pointer, so that the compiler cannot
// see that the load itself throws nothing.
u32 ioLoadBody(u32 a) { return rd32(a); }
u32 (*volatile ioLoad)(u32) = ioLoadBody;

}  // namespace

TEST_F(GuestSpace, AnExitFromAnIoServiceUnwindsThroughTheReplay) {
    setViRegisterRead(throwingRead);
    bool caught = false;
    try {
        ioLoad(0xCC002010u);
    } catch (const ServiceGaveUp&) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    setViRegisterRead(viRead);
    EXPECT_EQ(ioLoad(0xCC002014u), 0xCC002014u) << "a later fault is still replayed";
}

TEST(GuestFaultDecode, OnlyTheSpaceMovesAreTaken) {
    guest_fault::Regs regs{};
    for (int i = 0; i < 16; ++i) regs.gpr[i] = 0x1000u * u64(i);
    struct Case {
        std::vector<u8> code;
        bool taken;
        int size, reg, length;
        u64 address;
        bool xmm = false;
    } cases[] = {
        {{0x8B, 0x43, 0x10}, true, 4, 0, 3, 0x3010},                                   // mov eax,[rbx+0x10]
        {{0x46, 0x8B, 0x54, 0x8D, 0xF0}, true, 4, 10, 5, 0x5000 + 0x9000 * 4 - 0x10},  // mov r10d,[rbp+r9*4-16]
        {{0x49, 0x8B, 0x04, 0x24}, true, 8, 0, 4, 0xC000},                             // mov rax,[r12]
        {{0x41, 0x0F, 0xB6, 0x45, 0x00}, true, 1, 0, 5, 0xD000},                       // movzx eax,byte [r13+0]
        {{0x0F, 0xB7, 0x8C, 0x24, 0x00, 0x01, 0x00, 0x00}, true, 2, 1, 8, 0x4100},     // movzx ecx,word [rsp+0x100]
        {{0x8B, 0x04, 0x25, 0x00, 0x20, 0x00, 0x00}, true, 4, 0, 7, 0x2000},           // mov eax,[0x2000]
        {{0x89, 0x43, 0x10}, false, 0, 0, 0, 0},                                       // a store
        {{0x8B, 0xC3}, false, 0, 0, 0, 0},                                             // mov eax,ebx
        {{0x66, 0x8B, 0x43, 0x10}, false, 0, 0, 0, 0},                                 // a 16-bit mov
        {{0x48, 0x0F, 0xB6, 0x03}, false, 0, 0, 0, 0},                                 // movzx rax,byte [rbx]
        {{0x03, 0x43, 0x10}, false, 0, 0, 0, 0},                                       // add eax,[rbx+0x10]
        {{0xF3, 0x8B, 0x43, 0x10}, false, 0, 0, 0, 0},                                 // a prefix on mov
        // The double's move to a vector register, and its neighbours.
        {{0xF3, 0x0F, 0x7E, 0x43, 0x10}, true, 8, 0, 5, 0x3010, true},  // movq xmm0,[rbx+0x10]
        {{0xF3, 0x46, 0x0F, 0x7E, 0x54, 0x8D, 0xF0}, true, 8, 10, 7, 0x5000 + 0x9000 * 4 - 0x10, true},
        {{0xF3, 0x45, 0x0F, 0x7E, 0x7D, 0x08}, true, 8, 15, 6, 0xD008, true},  // movq xmm15,[r13+8]
        {{0xF3, 0x41, 0x0F, 0x7E, 0x0C, 0x24}, true, 8, 1, 6, 0xC000, true},   // movq xmm1,[r12]
        {{0xF3, 0x0F, 0x7E, 0x64, 0x24, 0x08}, true, 8, 4, 6, 0x4008, true},   // movq xmm4,[rsp+8]
        {{0xF3, 0x0F, 0x7E, 0xC1}, false, 0, 0, 0, 0},                         // movq xmm0,xmm1
        {{0xF3, 0x48, 0x0F, 0x7E, 0x43, 0x10}, false, 0, 0, 0, 0},             // REX.W, not emitted
        {{0xF3, 0x0F, 0x6F, 0x43, 0x10}, false, 0, 0, 0, 0},                   // movdqu: 16 bytes
        {{0x66, 0x0F, 0xD6, 0x43, 0x10}, false, 0, 0, 0, 0},                   // movq [rbx+0x10],xmm0
        {{0x66, 0x0F, 0x7E, 0x43, 0x10}, false, 0, 0, 0, 0},                   // movd [rbx+0x10],xmm0
        {{0x0F, 0x7E, 0x43, 0x10}, false, 0, 0, 0, 0},                         // movd [rbx+0x10],mm0
        {{0xC5, 0xFA, 0x7E, 0x43, 0x10}, false, 0, 0, 0, 0},                   // vmovq: clears to bit 255
    };
    for (const Case& k : cases) {
        guest_fault::Load load;
        ASSERT_EQ(guest_fault::decodeLoad(k.code.data(), regs, load), k.taken) << k.code.size();
        if (!k.taken) continue;
        EXPECT_EQ(load.size, k.size);
        EXPECT_EQ(load.reg, k.reg);
        EXPECT_EQ(load.length, k.length);
        EXPECT_EQ(load.address, k.address);
        EXPECT_EQ(load.xmm, k.xmm);
    }
}

TEST(GuestFaultDecode, RipRelativeCountsFromTheNextInstruction) {
    guest_fault::Regs regs{};
    regs.rip = 0x400000;
    const u8 code[] = {0x8B, 0x05, 0x10, 0x00, 0x00, 0x00};  // mov eax,[rip+0x10]
    guest_fault::Load load;
    ASSERT_TRUE(guest_fault::decodeLoad(code, regs, load));
    EXPECT_EQ(load.address, 0x400016u);
}

TEST(GuestFaultChain, OtherFaultsReachTheHandlerBefore) {
    // A crash outside the space still ends the process: by the signal, or by
    // a sanitizer's report.
    EXPECT_EXIT(
        {
            allocGuestMemory();
            volatile int* p = nullptr;
            *p = 1;
        },
        [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }, "");
}
