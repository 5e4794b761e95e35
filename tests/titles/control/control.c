// Calls and control flow: recursion, function pointers, tail calls, switch
// chains, conditional returns, CTR loops and entries in the middle of
// functions (see entries.S).
#include "title.h"

typedef u32 (*Fn)(u32);
extern const Fn kEntryTable[4];
u32 multi(u32);
u32 callBuilt(u32);
u32 tailA(u32);
u32 tailB(u32);
u32 condReturn(s32);
u32 ctrLoops(u32);
u32 ctrReturn(u32);

static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

// Ends because each call lowers m, or keeps m and lowers n. The inner call's result is needed as
// an argument, so it nests on the stack; ackermann(2, 3) is 9 and ackermann(3, 3) is 61.
static u32 ackermann(u32 m, u32 n) {
    if (m == 0) return n + 1;
    if (n == 0) return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

// Mutual recursion the compiler turns partly into tail calls.
static int isEven(u32 n);
static __attribute__((noinline)) int isOdd(u32 n) { return n == 0 ? 0 : isEven(n - 1); }
static __attribute__((noinline)) int isEven(u32 n) { return n == 0 ? 1 : isOdd(n - 1); }

// noinline keeps this a real call, so that forward has something to jump to. The product wraps
// modulo 2^32.
__attribute__((noinline)) u32 leaf(u32 x, u32 y) { return x * 2654435761u ^ y; }
// A tail call with different arguments.
__attribute__((noinline)) u32 forward(u32 x) { return leaf(x + 1, x >> 3); }

static u32 op_add(u32 x) { return x + 17; }
static u32 op_mul(u32 x) { return x * 13; }
static u32 op_rot(u32 x) { return (x << 5) | (x >> 27); }
static u32 op_not(u32 x) { return ~x; }
// The index is the op number main prints, so a new entry belongs at the end. main calls each one
// on its own result, so each must accept any u32.
static const Fn kOps[] = {op_add, op_mul, op_rot, op_not, forward, multi, tailA, tailB};

// main calls area through the pointer and passes the same shape back, so the target is known only
// from the data.
struct Shape {
    u32 (*area)(const struct Shape*);
    u32 w, h;
};
static u32 rectArea(const struct Shape* s) { return s->w * s->h; }
// The halving is done on integers and drops the remainder: 9 by 9 gives 40.
static u32 triArea(const struct Shape* s) { return s->w * s->h / 2; }

// Without jump tables a switch becomes a chain of compares.
static __attribute__((noinline)) u32 pick(u32 k, u32 v) {
    // The case values are sparse, and each branch computes something different, so a wrong branch
    // usually changes the result.
    switch (k) {
        case 0:
            return v;
        case 1:
            return v + 1;
        case 2:
            return v * 2;
        case 5:
            return v ^ 0xFF;
        case 9:
            return v >> 1;
        case 100:
            return 0;
        case 1000:
            return v - 1000;
        default:
            return v * 3 + k;
    }
}

// Returns the first matching index, or 0xFFFFFFFF when nothing matches or n is 0.
static __attribute__((noinline)) u32 earlyOut(const u32* p, u32 n, u32 key) {
    for (u32 i = 0; i < n; ++i)
        if (p[i] == key) return i;
    return 0xFFFFFFFF;
}

int main(void) {
    for (u32 n = 0; n < 22; n += 3) report("fib %u = %u\n", n, fib(n));
    report("ack %u %u\n", ackermann(2, 3), ackermann(3, 3));
    report("even %d %d %d\n", isEven(10), isEven(77), isOdd(123));
    for (u32 i = 0; i < COUNT(kOps); ++i) {
        // Each op starts from a different value and is fed its own result five times. Five
        // inversions equal one, so op 3 turns 0x1237 into ffffedc8.
        u32 v = 0x1234 + i;
        for (u32 k = 0; k < 5; ++k) v = kOps[i](v);
        report("op %u -> %08x\n", i, v);
    }
    for (u32 i = 0; i < 4; ++i) report("entry %u: %08x\n", i, kEntryTable[i](OPAQUE(40u + i)));
    report("built %u tail %08x %08x\n", callBuilt(OPAQUE(5u)), tailA(OPAQUE(9u)), tailB(OPAQUE(9u)));
    // The elements are s32, so 0x8001 is the positive 32769, just past the signed 16-bit range,
    // and not a negative number.
    static const s32 kCond[] = {0, 1, 49, 50, 100, 101, -5, 0x7FFF, 0x8001};
    for (u32 i = 0; i < COUNT(kCond); ++i) report("cond %d -> %u\n", kCond[i], condReturn(OPAQUE(kCond[i])));
    static const u32 kLoops[] = {1, 2, 4, 5, 6, 10, 1000};
    for (u32 i = 0; i < COUNT(kLoops); ++i)
        report("loops %u -> %08x %u\n", kLoops[i], ctrLoops(OPAQUE(kLoops[i])), ctrReturn(OPAQUE(kLoops[i])));
    struct Shape shapes[4] = {{rectArea, 3, 4}, {triArea, 5, 6}, {rectArea, 100, 7}, {triArea, 9, 9}};
    u32 total = 0;
    for (int i = 0; i < 4; ++i) total += shapes[i].area(&shapes[i]);
    report("areas %u\n", total);
    u32 s = 0;
    // Steps of 7 from 0 meet case 0 and otherwise the default; the direct calls below add cases 5,
    // 1000 and 100, with the sum 252 + 1000 + 0 = 0x4e4.
    for (u32 k = 0; k < 1100; k += 7) s = s * 7 + pick(OPAQUE(k), k);
    report("pick %08x %08x\n", s, pick(5, 3) + pick(1000, 2000) + pick(100, 1));
    u32 arr[64];
    for (u32 i = 0; i < 64; ++i) arr[i] = i * i;
    // The array holds squares: 49 is found at index 7, while 50 is missing and prints as
    // 4294967295.
    report("find %u %u\n", earlyOut(arr, 64, 49), earlyOut(arr, 64, 50));
    return 12;
}
