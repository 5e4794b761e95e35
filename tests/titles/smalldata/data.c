// Small globals and constants: built with the small-data model they live in
// .sdata, .sbss (reached through r13) and .sdata2 (through r2).
#include "smalldata.h"

s32 sd_counter = 5;
u16 sd_half = 0xBEEF;
u8 sd_bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
s64 sd_wide = 0x0123456789ABCDEFLL;
u32 sd_zero;
u8 sd_flag;
const u32 sd_const_word = 0xCAFEF00D;
const float sd_const_scale = 2.5f;
const double sd_const_half = 0.5;
const s16 sd_const_pair[2] = {-7, 300};

void sd_bump(s32 by) {
    sd_counter += by;
    sd_half ^= (u16)by;
    sd_zero += 1;
}
