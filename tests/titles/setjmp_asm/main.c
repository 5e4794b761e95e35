// setjmp/longjmp of the C library (jmp.S): longjmp from deep in a call chain
// continues after the setjmp of an outer frame, also from a recursive
// instance of the same function, and the code after each call must not run
// again in the frames it skipped.
#include "title.h"

typedef u32 jmp_buf[60];
int setjmp(jmp_buf env) __attribute__((returns_twice));
void longjmp(jmp_buf env, int val) __attribute__((noreturn));

static jmp_buf sTop, sRec;
static int sSteps;

__attribute__((noinline)) static void thrower(int depth, int val) {
    if (depth < 0) return;
    if (depth == 0) longjmp(sTop, val);
    thrower(depth - 1, val);
    report("thrower returned normally (wrong)\n");
    ++sSteps;
}

// Recursion that jumps back to its outermost instance's setjmp from below.
__attribute__((noinline)) static int recurse(int n, int jumpAt) {
    if (n == jumpAt) longjmp(sRec, 40 + n);
    if (n == 6) {
        volatile int got = setjmp(sRec);
        if (got) return 1000 + got;
    }
    const int r = recurse(n - 1, jumpAt);
    ++sSteps;
    return r + 1;
}

__attribute__((noinline)) static int guarded(int depth, int val) {
    volatile int local = depth * 3;
    const int got = setjmp(sTop);
    if (got) {
        report("landed %d local %d\n", got, local);
        return got;
    }
    thrower(depth, val);
    report("after thrower (wrong)\n");
    return -1;
}

int main(void) {
    static const int cases[][2] = {{0, 5}, {1, 7}, {5, 0}, {20, 123456}};
    for (u32 i = 0; i < COUNT(cases); ++i) {
        sSteps = 0;
        const int r = guarded(OPAQUE(cases[i][0]), OPAQUE(cases[i][1]));
        report("guarded(%d, %d) = %d, steps %d\n", cases[i][0], cases[i][1], r, sSteps);
    }
    for (int at = 0; at < 3; ++at) {
        sSteps = 0;
        const int r = recurse(OPAQUE(8), at);
        report("recurse jump at %d = %d, steps %d\n", at, r, sSteps);
    }
    return 0;
}
