// xxHash's XXH32, XXH64 and XXH3 (64- and 128-bit) over generated data, with
// the streaming interface on stack states.
#define XXH_INLINE_ALL
#define XXH_STATIC_LINKING_ONLY
#include "xxhash.h"
#include "title.h"

// The benchmark builds the title with more rounds (-DREPEAT=n): each further
// round changes one byte of the data and folds its results into one sum.
#ifndef REPEAT
#define REPEAT 1
#endif
#define say(...) (quiet ? (void)0 : report(__VA_ARGS__))

static unsigned char sData[20000];

static u64 hashAll(int quiet) {
    u64 sum = 0;
    static const u32 kLens[] = {0, 1, 3, 4, 8, 9, 16, 17, 128, 129, 240, 241, 1000, 4096, 20000};
    for (u32 i = 0; i < COUNT(kLens); ++i) {
        u32 n = kLens[i];
        XXH128_hash_t h128 = XXH3_128bits_withSeed(sData, n, 0x1234);
        u32 h32 = XXH32(sData, n, 7);
        u64 h64 = XXH64(sData, n, 0x9E3779B97F4A7C15ull), h3 = XXH3_64bits(sData, n);
        say("len %u: xxh32 %08x xxh64 %016llx xxh3 %016llx xxh128 %016llx%016llx\n", n, h32, h64, h3,
            (u64)h128.high64, (u64)h128.low64);
        sum = sum * 31u + (h32 ^ h64 ^ h3 ^ h128.high64 ^ h128.low64);
    }
    XXH64_state_t s64;
    XXH3_state_t s3;
    XXH64_reset(&s64, 1);
    XXH3_64bits_reset(&s3);
    for (u32 off = 0; off < sizeof(sData); off += 777) {
        u32 n = off + 777 <= sizeof(sData) ? 777 : sizeof(sData) - off;
        XXH64_update(&s64, sData + off, n);
        XXH3_64bits_update(&s3, sData + off, n);
    }
    u64 d64 = XXH64_digest(&s64), w64 = XXH64(sData, sizeof(sData), 1);
    u64 d3 = XXH3_64bits_digest(&s3), w3 = XXH3_64bits(sData, sizeof(sData));
    say("stream xxh64 %016llx (whole %016llx) xxh3 %016llx (whole %016llx)\n", d64, w64, d3, w3);
    return sum * 31u + (d64 ^ w64 ^ d3 ^ w3);
}

int main(void) {
    u32 x = 0xA341316C;
    for (u32 i = 0; i < sizeof(sData); ++i) {
        x = x * 69069u + 1u;
        sData[i] = (unsigned char)(x >> 23);
    }
    u64 sum = hashAll(0);
    for (u32 round = 1; round < REPEAT; ++round) {
        sData[(round * 7919u) % sizeof(sData)] ^= (unsigned char)round;
        sum = sum * 31u + hashAll(1);
    }
    if (REPEAT > 1) report("%u rounds: %016llx\n", (u32)REPEAT, sum);
    return 0;
}
