// xxHash's XXH32, XXH64 and XXH3 (64- and 128-bit) over generated data, with
// the streaming interface on stack states.
#define XXH_INLINE_ALL
#define XXH_STATIC_LINKING_ONLY
#include "xxhash.h"
#include "title.h"

static unsigned char sData[20000];

int main(void) {
    u32 x = 0xA341316C;
    for (u32 i = 0; i < sizeof(sData); ++i) {
        x = x * 69069u + 1u;
        sData[i] = (unsigned char)(x >> 23);
    }
    static const u32 kLens[] = {0, 1, 3, 4, 8, 9, 16, 17, 128, 129, 240, 241, 1000, 4096, 20000};
    for (u32 i = 0; i < COUNT(kLens); ++i) {
        u32 n = kLens[i];
        XXH128_hash_t h128 = XXH3_128bits_withSeed(sData, n, 0x1234);
        report("len %u: xxh32 %08x xxh64 %016llx xxh3 %016llx xxh128 %016llx%016llx\n", n,
               XXH32(sData, n, 7), (u64)XXH64(sData, n, 0x9E3779B97F4A7C15ull), (u64)XXH3_64bits(sData, n),
               (u64)h128.high64, (u64)h128.low64);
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
    report("stream xxh64 %016llx (whole %016llx) xxh3 %016llx (whole %016llx)\n", (u64)XXH64_digest(&s64),
           (u64)XXH64(sData, sizeof(sData), 1), (u64)XXH3_64bits_digest(&s3), (u64)XXH3_64bits(sData, sizeof(sData)));
    return 0;
}
