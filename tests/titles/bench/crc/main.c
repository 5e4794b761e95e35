// Benchmark: zlib's crc32 and adler32 over a large buffer, several passes.
#include "title.h"
#include "zlib.h"

static unsigned char sData[4 << 20];

int main(void) {
    u32 x = 0x9E3779B9;
    for (u32 i = 0; i < sizeof(sData); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        sData[i] = (unsigned char)x;
    }
    uLong c = 0, a = 1;
    for (int pass = 0; pass < 16; ++pass) {
        c = crc32(c, sData + pass, sizeof(sData) - 16);
        a = adler32(a, sData + pass, sizeof(sData) - 16);
    }
    report("crc32 %08lx adler32 %08lx\n", c, a);
    return 0;
}
