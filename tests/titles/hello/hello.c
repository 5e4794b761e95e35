/*
 * Reports one line mixing integer, 64-bit, string and character formats, then returns 7.
 */
#include "title.h"
int main(void) {
    report("hello %d %u %x %08X %lld %llx %s %c%%\n", -42, 3000000000u, 0xbeef, 0xabc, -1234567890123LL,
           0x123456789abcdefULL, "str", 'Z');
    return 7;
}
