// __builtin_setjmp/__builtin_longjmp: the jump goes through CTR to the
// receiver in the outer frame, with r1 reset to that frame.
#include "title.h"

static void* sBuf[5];
static int sDepth;

__attribute__((noinline)) static void jumper(int n) {
    if (n == 0) __builtin_longjmp(sBuf, 1);
    jumper(n - 1);
    ++sDepth;
    report("jumper returned normally (wrong)\n");
}

__attribute__((noinline)) static int catcher(int n) {
    volatile int mark = n * 7;
    if (__builtin_setjmp(sBuf)) return 100 + sDepth + mark;
    jumper(n);
    report("after jumper (wrong)\n");
    return -1;
}

int main(void) {
    for (int n = 0; n < 5; ++n) {
        sDepth = 0;
        report("catcher(%d) = %d\n", n, catcher(OPAQUE(n * 3)));
    }
    return 0;
}
