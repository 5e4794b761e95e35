// Loads and stores of every width, sign extension, byte reversal, the
// indexed and update forms, unaligned words, lmw/stmw and dcbz.
#include "title.h"

// Runs PowerPC load and store instructions one by one through inline assembly and reports the
// loaded values, the stored bytes and how far an updated base register moved. Two static arrays
// carry the data: the byte tests share sBuf, the word and floating-point tests share sWords.
// fill() must run before loads(), and loads() before stores(), which overwrites the first 64 bytes
// of the pattern. The sWords tests write what they read themselves, so their order is free.
// Positions are printed relative to the array, which keeps the output independent of the link
// address.
static u8 sBuf[256] __attribute__((aligned(32)));
static u32 sWords[32] __attribute__((aligned(32)));

// The factor 37 is odd, so all 256 bytes differ and a load from a wrong address shows. The pattern
// starts 81 a6 cb f0 15 3a 5f 84 a9.
static void fill(void) {
    for (u32 i = 0; i < sizeof(sBuf); ++i) sBuf[i] = (u8)(i * 37 + 0x81);
}

static void loads(u32 off) {
    u8* base = sBuf + off;
    u32 a, b, c, d, e, f, g, h, p;
    // The "b" constraint keeps the base out of r0, which these instructions would read as literal
    // zero. The "memory" clobber makes the compiler finish its own array writes first.
    __asm__ volatile("lbz %0,0(%1)" : "=r"(a) : "b"(base) : "memory");
    __asm__ volatile("lhz %0,2(%1)" : "=r"(b) : "b"(base) : "memory");
    // The offset decides the sign: off 0 reads 153a and gives 0000153a, off 3 reads 84a9 and gives
    // ffff84a9.
    __asm__ volatile("lha %0,4(%1)" : "=r"(c) : "b"(base) : "memory");
    __asm__ volatile("lwz %0,8(%1)" : "=r"(d) : "b"(base) : "memory");
    // At off 0 the bytes 5f 84 come back as 0000845f.
    __asm__ volatile("lhbrx %0,0,%1" : "=r"(e) : "r"(base + 6) : "memory");
    __asm__ volatile("lwbrx %0,0,%1" : "=r"(f) : "r"(base + 12) : "memory");
    __asm__ volatile("lhax %0,%1,%2" : "=r"(g) : "b"(base), "r"(14) : "memory");
    __asm__ volatile("lwz %0,1(%1)" : "=r"(h) : "b"(base) : "memory");  // unaligned
    report("load +%u: %02x %04x %08x %08x %04x %08x %08x %08x\n", off, a, b, c, d, e, f, g, h);
    // Update forms: the base register moves to the effective address.
    p = (u32)base;
    // Each step starts where the last one ended: 3, 5, 7, 4, 13, 9, 15, 17. The line therefore
    // ends at off + 17, and one wrong update shifts the loads after it.
    __asm__ volatile("lbzu %0,3(%1)" : "=r"(a), "+b"(p) : : "memory");
    __asm__ volatile("lhzu %0,2(%1)" : "=r"(b), "+b"(p) : : "memory");
    __asm__ volatile("lhau %0,2(%1)" : "=r"(c), "+b"(p) : : "memory");
    __asm__ volatile("lwzu %0,-3(%1)" : "=r"(d), "+b"(p) : : "memory");
    __asm__ volatile("lbzux %0,%1,%2" : "=r"(e), "+b"(p) : "r"(9) : "memory");
    __asm__ volatile("lhzux %0,%1,%2" : "=r"(f), "+b"(p) : "r"(-4) : "memory");
    __asm__ volatile("lhaux %0,%1,%2" : "=r"(g), "+b"(p) : "r"(6) : "memory");
    __asm__ volatile("lwzux %0,%1,%2" : "=r"(h), "+b"(p) : "r"(2) : "memory");
    report("loadu +%u: %02x %04x %08x %08x %02x %04x %08x %08x at +%d\n", off, a, b, c, d, e, f, g, h,
           (int)(p - (u32)sBuf));
}

static void stores(u32 off, u32 v) {
    // The 0xEE background shows bytes a store should not have touched. Relative to base, bytes 1,
    // 4, 9, 17, 25, 32 and 36 stay untouched between the stores.
    for (u32 i = 0; i < 64; ++i) sBuf[i] = 0xEE;
    u8* base = sBuf + off;
    u32 p = (u32)base;
    __asm__ volatile("stb %0,0(%1)" : : "r"(v), "b"(base) : "memory");
    __asm__ volatile("sth %0,2(%1)" : : "r"(v), "b"(base) : "memory");
    __asm__ volatile("stw %0,5(%1)" : : "r"(v), "b"(base) : "memory");  // unaligned
    __asm__ volatile("sthbrx %0,0,%1" : : "r"(v), "r"(base + 10) : "memory");
    // For 0x12345678 this writes 78 56 34 12; the sthbrx before it writes 78 56.
    __asm__ volatile("stwbrx %0,0,%1" : : "r"(v), "r"(base + 12) : "memory");
    __asm__ volatile("stbx %0,%1,%2" : : "r"(v >> 8), "b"(base), "r"(16) : "memory");
    __asm__ volatile("sthx %0,%1,%2" : : "r"(v >> 4), "b"(base), "r"(18) : "memory");
    __asm__ volatile("stwx %0,%1,%2" : : "r"(~v), "b"(base), "r"(20) : "memory");
    // The base moves through 24, 26, 28, 33, 34 and 37. The last word ends at base + 40, which is
    // within the 48 printed bytes even at off 3.
    __asm__ volatile("stbu %1,24(%0)" : "+b"(p) : "r"(v) : "memory");
    __asm__ volatile("sthu %1,2(%0)" : "+b"(p) : "r"(v) : "memory");
    __asm__ volatile("stwu %1,2(%0)" : "+b"(p) : "r"(v) : "memory");
    __asm__ volatile("stbux %1,%0,%2" : "+b"(p) : "r"(v), "r"(5) : "memory");
    __asm__ volatile("sthux %1,%0,%2" : "+b"(p) : "r"(v), "r"(1) : "memory");
    __asm__ volatile("stwux %1,%0,%2" : "+b"(p) : "r"(v), "r"(3) : "memory");
    report("store +%u %08x at +%d:", off, v, (int)(p - (u32)sBuf));
    for (u32 i = 0; i < 48; ++i) report(" %02x", sBuf[i]);
    report("\n");
}

static void multiple(void) {
    for (u32 i = 0; i < 32; ++i) sWords[i] = 0x01010101u * i + 0x10203040u;
    // Seven registers fill out[0] to out[6]; out[7] is never written, so it isn't printed.
    u32 out[8];
    // lmw/stmw of r25..r31: the registers are saved around it by the clobbers.
    __asm__ volatile(
        "lmw 25,4(%0)\n\t"
        "addi 25,25,1\n\taddi 31,31,7\n\t"
        "stmw 25,0(%1)\n\t"
        "stmw 27,64(%0)"
        :
        : "b"(sWords), "b"(out)
        : "memory", "r25", "r26", "r27", "r28", "r29", "r30", "r31");
    // The clobber list also keeps both base operands out of r25 to r31, where lmw would overwrite
    // them. out[0] is 0x11213141 + 1 = 11213142. The second stmw puts r27 to r31 in sWords[16] to
    // [20], and the untouched sWords[21] must still read 25354555.
    report("lmw/stmw:");
    for (u32 i = 0; i < 7; ++i) report(" %08x", out[i]);
    for (u32 i = 16; i < 22; ++i) report(" %08x", sWords[i]);
    report("\n");
}

static void fpMemory(void) {
    // 0x00000001 has a zero exponent field, so lfs has to normalise it to the double
    // 36a0000000000000 and stfs has to turn it back.
    static const u32 kBits[] = {0x3F800000, 0xC0490FDB, 0x00000001, 0x7F7FFFFF,
                                0x80000000, 0x3EAAAAAB, 0x00800000, 0x7F800000};
    u32 out[4];
    for (u32 i = 0; i < COUNT(kBits); ++i) {
        sWords[0] = kBits[i];
        sWords[1] = 0x400921FB;
        sWords[2] = 0x54442D18;
        double d, d2;
        float f;
        u32 p = (u32)sWords;
        __asm__ volatile("lfs %0,0(%1)" : "=f"(d) : "b"(sWords) : "memory");
        // The double sits at offset 4, aligned to a word but not to eight bytes.
        __asm__ volatile("lfd %0,4(%1)" : "=f"(d2) : "b"(sWords) : "memory");
        __asm__ volatile("stfs %0,0(%1)\n\tstfd %0,4(%1)" : : "f"(d), "b"(out) : "memory");
        __asm__ volatile("frsp %0,%1" : "=f"(f) : "f"(d2));
        // Writes sWords[3] and leaves p at +12; the lfsx below reads that word back, and lfdux
        // steps back 8 to the double at +4.
        __asm__ volatile("stfsu %1,12(%0)" : "+b"(p) : "f"(d) : "memory");
        report("fmem %08x: %016llx %016llx %08x %08x %08x %08x %08x\n", kBits[i], dbits(d), dbits(d2), out[0], out[1],
               out[2], fbits(f), sWords[3]);
        double e;
        __asm__ volatile("lfsx %0,%1,%2" : "=f"(e) : "b"(sWords), "r"(12) : "memory");
        // Stores the low 32 bits of the register unconverted, so out[0] becomes 54442d18. The stfs
        // result there has already been reported.
        __asm__ volatile("stfiwx %0,%1,%2" : : "f"(d2), "b"(out), "r"(0) : "memory");
        __asm__ volatile("lfdux %0,%1,%2" : "=f"(d2), "+b"(p) : "r"(-8) : "memory");
        report("fmemx %016llx %08x %016llx at +%d\n", dbits(e), out[0], dbits(d2), (int)(p - (u32)sWords));
    }
}

// The remaining indexed and update forms, integer and floating point.
static void moreForms(void) {
    // Every word is distinct and also a normal single, so the same data serves integer and
    // floating-point loads. The integer line reads 90 0000 3fd00000.
    for (u32 i = 0; i < 32; ++i) sWords[i] = 0x3F800000u + i * 0x00100000u;
    u32 a, b, c, p = (u32)sWords;
    __asm__ volatile("lbzx %0,%1,%2" : "=r"(a) : "b"(sWords), "r"(5) : "memory");
    __asm__ volatile("lhzx %0,%1,%2" : "=r"(b) : "b"(sWords), "r"(10) : "memory");
    __asm__ volatile("lwzx %0,%1,%2" : "=r"(c) : "b"(sWords), "r"(20) : "memory");
    report("intx %02x %04x %08x\n", a, b, c);
    double d1, d2, d3, d4, d5;
    // The base goes to 8, 16, 28 and back to 12; lfdx uses sWords itself and leaves p alone.
    __asm__ volatile("lfsu %0,8(%1)" : "=f"(d1), "+b"(p) : : "memory");
    __asm__ volatile("lfdu %0,8(%1)" : "=f"(d2), "+b"(p) : : "memory");
    __asm__ volatile("lfsux %0,%1,%2" : "=f"(d3), "+b"(p) : "r"(12) : "memory");
    __asm__ volatile("lfdux %0,%1,%2" : "=f"(d4), "+b"(p) : "r"(-16) : "memory");
    __asm__ volatile("lfdx %0,%1,%2" : "=f"(d5) : "b"(sWords), "r"(24) : "memory");
    report("fload %016llx %016llx %016llx %016llx %016llx at +%d\n", dbits(d1), dbits(d2), dbits(d3), dbits(d4),
           dbits(d5), (int)(p - (u32)sWords));
    p = (u32)sWords + 64;
    // The five stores fill words 16 to 23 without a gap, with p ending at +88. Words 24 and 25 are
    // printed too and must keep 41000000 and 41100000.
    __asm__ volatile("stfsx %1,%0,%2" : : "b"(p), "f"(d1), "r"(0) : "memory");
    __asm__ volatile("stfdx %1,%0,%2" : : "b"(p), "f"(d2), "r"(4) : "memory");
    __asm__ volatile("stfdu %1,12(%0)" : "+b"(p) : "f"(d4) : "memory");
    __asm__ volatile("stfsux %1,%0,%2" : "+b"(p) : "f"(d3), "r"(8) : "memory");
    __asm__ volatile("stfdux %1,%0,%2" : "+b"(p) : "f"(d5), "r"(4) : "memory");
    report("fstore at +%d:", (int)(p - (u32)sWords));
    for (u32 i = 16; i < 26; ++i) report(" %08x", sWords[i]);
    report("\n");
}

static void zeroBlock(void) {
    for (u32 i = 0; i < 32; ++i) sWords[i] = 0xCAFEF00D;
    // Offset 36 lies inside a block on purpose: dcbz rounds down to the 32-byte block, clearing
    // bytes 32 to 63, words 8 to 15. The array's 32-byte alignment makes block and index agree, so
    // the line shows eight 1s, eight 0s, eight 1s.
    __asm__ volatile("dcbz %0,%1" : : "b"(sWords), "r"(36) : "memory");
    report("dcbz:");
    for (u32 i = 0; i < 24; ++i) report(" %x", sWords[i] == 0 ? 0 : 1);
    report("\n");
}

// The fields pack into 8 bytes without padding, at offsets 0, 2, 3 and 4.
struct Pair {
    s16 a;
    u8 b;
    s8 c;
    u32 d;
};

int main(void) {
    fill();
    // Eight offsets put each access at every position within a doubleword; at off 3 and 7 the load
    // at base + 1 is word aligned.
    for (u32 off = 0; off < 8; ++off) loads(off);
    static const u32 kVals[] = {0x12345678, 0x80FF017F, 0xFFFFFFFF, 0};
    for (u32 off = 0; off < 4; ++off)
        for (u32 i = 0; i < COUNT(kVals); ++i) stores(off, kVals[i]);
    multiple();
    fpMemory();
    moreForms();
    zeroBlock();
    // Structures and signed narrow fields as the compiler reads and writes them.
    static struct Pair pairs[8];
    for (int i = 0; i < 8; ++i) {
        // The last element goes out of range and wraps: 33000 becomes -32536, and c becomes -104
        // from 152.
        pairs[i].a = (s16)(i * 9000 - 30000);
        pairs[i].b = (u8)(i * 77);
        pairs[i].c = (s8)(i * 40 - 128);
        // Both factors are sign-extended before the unsigned multiply, which wraps without
        // undefined behaviour. For i = 1 this is -21000 * -88 + 77 = 1848077.
        pairs[i].d = (u32)pairs[i].a * (u32)pairs[i].c + pairs[i].b;
    }
    struct Pair copy[8];
    memcpy(copy, pairs, sizeof(copy));
    s32 total = 0;
    for (int i = 0; i < 8; ++i) total += copy[i].a + copy[i].b + copy[i].c + (s32)copy[i].d;
    report("pairs %d\n", total);
    return 0;
}
