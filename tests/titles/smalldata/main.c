// Reads and writes small-data variables from another unit, takes their
// addresses and passes them on, so both base registers must be right.
#include "smalldata.h"

static u32 sum_bytes(const u8* p, u32 n) {
    u32 s = 0;
    for (u32 i = 0; i < n; ++i) s = s * 31 + p[i];
    return s;
}

int main(void) {
    report("initial %d %04X %u %llx %u %u\n", sd_counter, sd_half, sum_bytes(sd_bytes, 8), sd_wide, sd_zero, sd_flag);
    report("consts %08X %08X %llx %d %d\n", sd_const_word, fbits(sd_const_scale), dbits(sd_const_half),
           sd_const_pair[0], sd_const_pair[1]);
    for (s32 i = 1; i <= 10; ++i) sd_bump(i * OPAQUE(3));
    sd_bytes[OPAQUE(3)] = 0x40;
    sd_wide += sd_counter;
    sd_flag = (u8)(sd_counter & 0xFF);
    u32* z = &sd_zero;
    *z += 100;
    report("after %d %04X %u %llx %u %u\n", sd_counter, sd_half, sum_bytes(sd_bytes, 8), sd_wide, sd_zero, sd_flag);
    report("scaled %08X\n", fbits(sd_const_scale * (float)OPAQUE(sd_counter)));
    return (int)(sd_counter & 0x7F);
}
