// zlib's adler32 and crc32 (with their combine functions) over generated data.
#include "zlib.h"
#include "title.h"

// The benchmark builds the title with more rounds (-DREPEAT=n): each further
// round changes one byte of the data and folds its results into one sum.
#ifndef REPEAT
#define REPEAT 1
#endif
#define say(...) (quiet ? (void)0 : report(__VA_ARGS__))

static unsigned char sData[70000];

static u32 checkAll(int quiet) {
    u32 sum = 0;
    static const u32 kLens[] = {0, 1, 3, 15, 16, 17, 255, 5552, 5553, 65536, 70000};
    for (u32 i = 0; i < COUNT(kLens); ++i) {
        u32 n = kLens[i];
        uLong a = adler32(adler32(0L, Z_NULL, 0), sData, n);
        uLong c = crc32(crc32(0L, Z_NULL, 0), sData, n);
        say("len %u: adler32 %08lx crc32 %08lx\n", n, a, c);
        sum = sum * 31u + (u32)(a ^ c);
    }
    // Misaligned starts and the combine functions.
    for (u32 off = 1; off < 8; ++off) {
        u32 n1 = 1000 + off * 77, n2 = 3000 - off * 13;
        uLong c1 = crc32(0L, sData + off, n1), c2 = crc32(0L, sData + off + n1, n2);
        uLong a1 = adler32(1L, sData + off, n1), a2 = adler32(1L, sData + off + n1, n2);
        uLong cc = crc32_combine(c1, c2, n2), cw = crc32(0L, sData + off, n1 + n2);
        uLong ac = adler32_combine(a1, a2, n2), aw = adler32(1L, sData + off, n1 + n2);
        say("off %u: crc %08lx %08lx combined %08lx whole %08lx; adler %08lx whole %08lx\n",
            off, c1, c2, cc, cw, ac, aw);
        sum = sum * 31u + (u32)(cc ^ cw ^ ac ^ aw);
    }
    say("text %08lx\n", crc32(0L, (const unsigned char*)"The quick brown fox jumps over the lazy dog", 43));
    return sum;
}

int main(void) {
    u32 x = 0x2545F491;
    for (u32 i = 0; i < sizeof(sData); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        sData[i] = (unsigned char)(x >> 24);
    }
    u32 sum = checkAll(0);
    for (u32 round = 1; round < REPEAT; ++round) {
        sData[(round * 7919u) % sizeof(sData)] ^= (unsigned char)round;
        sum = sum * 31u + checkAll(1);
    }
    if (REPEAT > 1) report("%u rounds: %08x\n", (u32)REPEAT, sum);
    return 0;
}
