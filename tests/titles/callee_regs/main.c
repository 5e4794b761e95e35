// Calls whose write-back and reload must follow what each callee really
// reads and changes: hand-written callees outside the calling convention
// (regs.S), recursion with values live across the recursive calls, and a
// longjmp through a frame that saves and restores its registers.
#include "title.h"

u32 viaR5(u32 x);
u32 viaR11(u32 x);
u32 keepAndClobber(u32 x);
u32 fakeRestore(u32 x);

typedef u32 jmp_buf[60];
int setjmp(jmp_buf env) __attribute__((returns_twice));
void longjmp(jmp_buf env, int val) __attribute__((noreturn));

// Mutual recursion: every level keeps a, b and n in callee-saved registers
// across both calls.
__attribute__((noinline)) static u32 odd(u32 n, u32 a, u32 b);
__attribute__((noinline)) static u32 even(u32 n, u32 a, u32 b) {
    if (n == 0) return a ^ b;
    const u32 l = odd(n - 1, a * 3 + 1, b);
    const u32 r = n > 2 ? odd(n - 2, b, a + n) : 7;
    return (l + r * 31) ^ (a << (n & 7)) ^ b ^ n;
}
__attribute__((noinline)) static u32 odd(u32 n, u32 a, u32 b) {
    if (n == 0) return a + b;
    return even(n - 1, b + n, a) * 5 + a - b;
}

static jmp_buf sEnv;
static int sWrong;

__attribute__((noinline)) static void deep(int v) {
    if (OPAQUE(v) > 0) longjmp(sEnv, v);
    ++sWrong;
}

// Saves LR and callee-saved registers, uses them, calls deep; the longjmp
// leaves this frame without the restore.
__attribute__((noinline)) static u32 middle(u32 v, u32 k) {
    u32 acc = v;
    for (u32 i = 0; i < k; ++i) acc = acc * 7 + i;
    deep((int)(acc & 0xFF) + 1);
    ++sWrong;
    return acc;
}

__attribute__((noinline)) static u32 catcher(u32 v) {
    volatile u32 keep = v * 11;
    const int got = setjmp(sEnv);
    if (got) return (u32)got * 1000 + keep;
    return middle(v, 5);
}

int main(void) {
    static const u32 xs[] = {0, 3, 10, 11, 0x7FFF, 0xFFFFFFF0u};
    for (u32 i = 0; i < COUNT(xs); ++i) {
        const u32 x = OPAQUE(xs[i]);
        report("x %08X r5/cr0 %08X r11/r12 %08X kept %u fake %08X\n", x, viaR5(x), viaR11(x), keepAndClobber(x),
               fakeRestore(x));
    }
    for (u32 n = 0; n < 12; n += 3) report("even %u %08X\n", n, even(OPAQUE(n), n + 1, n * 5));
    for (u32 v = 1; v < 4; ++v) report("catcher %u %u\n", v, catcher(OPAQUE(v)));
    report("wrong %d\n", sWrong);
    return 0;
}
