// Drives the hand-written jump-table switches of dispatch.S.
#include "title.h"

// Calls both assembly dispatchers over small key ranges and reports the results, with sixteen
// dispatch2 values folded into one order-sensitive number.
u32 dispatch(u32 k, u32 v);
u32 dispatch2(u32 k);

int main(void) {
    for (u32 k = 0; k < 8; ++k)
        report("dispatch %u: %08x %08x\n", k, dispatch(OPAQUE(k), 0x1234), dispatch(OPAQUE(k), 0xFFFF0000));
    u32 s = 0;
    for (u32 k = 0; k < 16; ++k) s = s * 31 + dispatch2(OPAQUE(k));
    report("dispatch2 %08x %u %u\n", s, dispatch2(3), dispatch2(10));
    return 0;
}
