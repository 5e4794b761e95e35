/* Integer behaviour title of the recompiler tests: run_all() stores
   (source line, value) pairs into results[]; the qemu-ppc run of the same ELF
   is the reference. Built freestanding with -fno-jump-tables. */
#include "../../titles/common/title_types.h"

/* Runs fixed integer, condition register, memory and control flow operations and logs every
   outcome in one flat array, so that two runs can be compared word by word. run_all() resets the
   cursor and calls the four test functions in turn; they report through put(), which tags a value
   with its source line and appends it. kValues supplies the operands, HIDE keeps them unknown to
   the compiler, and the CARRY and REC macros wrap instructions whose flags matter as much as their
   result. io_probe() stands apart: it fills its caller's array and leaves results alone. */
#define N_RESULTS 65536
u32 results[N_RESULTS];
u32 count;

static void put_(u32 line, u32 v) {
    /* A pair is stored whole or dropped whole, so count stays even and the array is not overrun.
       There is room for 32768 pairs; test_arith uses up to 51 for each of its 400 operand pairs,
       about 20400, so a longer kValues soon fills the rest. */
    if (count + 2 <= N_RESULTS) {
        results[count++] = line;
        results[count++] = v;
    }
}
/* Inside another macro __LINE__ is the line of the outermost use: the four puts of one CARRY2
   share a tag, and only their order tells them apart. */
#define put(v) put_(__LINE__, (u32)(v))

/* Opaque to the optimiser so every operation runs at run time. */
#define HIDE(x) __asm__ volatile("" : "+r"(x))

/* The volatile pointer keeps the compiler from recognising the loop as a memset and replacing it
   with a call to this very function. memcpy below needs the same. */
void* memset(void* d, int c, unsigned long n) {
    volatile u8* p = d;
    while (n--) *p++ = (u8)c;
    return d;
}
void* memcpy(void* d, const void* s, unsigned long n) {
    volatile u8* p = d;
    const volatile u8* q = s;
    while (n--) *p++ = *q++;
    return d;
}

/* Limits of sign, halfword and shift count. The order matters too: test_memory picks entries 10 to
   17 by index. */
static const u32 kValues[] = {0,          1,          2,          3,          31,         32,         33,
                              63,         0x7FFF,     0x8000,     0xFFFF,     0x10000,    0x12345678, 0x7FFFFFFF,
                              0x80000000, 0x80000001, 0xFFFF8000, 0xFFFFFFFE, 0xFFFFFFFF, 0xDEADBEEF};
#define NV (sizeof kValues / sizeof kValues[0])

static u32 xer_ca(void) {
    u32 x;
    __asm__ volatile("mfxer %0" : "=r"(x));
    return x & 0x20000000;
}
/* mtxer replaces the whole register, so this also clears the summary overflow bit that compares
   and record forms copy into their CR field. */
static void set_ca(u32 ca) {
    u32 x = ca ? 0x20000000 : 0;
    __asm__ volatile("mtxer %0" ::"r"(x));
}
static u32 cr(void) {
    u32 x;
    __asm__ volatile("mfcr %0" : "=r"(x));
    return x;
}

/* Runs the instruction with carry clear and then set, since adde and subfe read it. With adde,
   0xFFFFFFFF and 0, the first round gives 0xFFFFFFFF with no carry out, the second gives 0 with
   carry. */
#define CARRY2(insn, a, b)                                                          \
    do {                                                                            \
        for (u32 ci = 0; ci < 2; ci++) {                                            \
            u32 r_;                                                                 \
            set_ca(ci);                                                             \
            __asm__ volatile(insn " %0,%1,%2" : "=r"(r_) : "r"(a), "r"(b) : "xer"); \
            put(r_);                                                                \
            put(xer_ca());                                                          \
        }                                                                           \
    } while (0)
#define CARRY1(insn, a)                                                  \
    do {                                                                 \
        for (u32 ci = 0; ci < 2; ci++) {                                 \
            u32 r_;                                                      \
            set_ca(ci);                                                  \
            __asm__ volatile(insn " %0,%1" : "=r"(r_) : "r"(a) : "xer"); \
            put(r_);                                                     \
            put(xer_ca());                                               \
        }                                                                \
    } while (0)
/* mfcr sits in the same asm block so that no compare of the compiler's can change CR0 in between.
   The mask drops the other seven fields, which hold whatever the surrounding code left there. */
#define REC2(insn, a, b)                                                                              \
    do {                                                                                              \
        u32 r_, c_;                                                                                   \
        __asm__ volatile(insn " %0,%2,%3\n\tmfcr %1" : "=&r"(r_), "=r"(c_) : "r"(a), "r"(b) : "cr0"); \
        put(r_);                                                                                      \
        put(c_ & 0xF0000000);                                                                         \
    } while (0)

__attribute__((noinline)) void test_arith(void) {
    for (u32 i = 0; i < NV; i++) {
        for (u32 j = 0; j < NV; j++) {
            u32 a = kValues[i], b = kValues[j];
            HIDE(a);
            HIDE(b);
            put(a + b);
            put(a - b);
            put(a * b);
            /* Signed and unsigned high words differ for the same bits: 0xFFFFFFFF times itself
               gives 0 here and 0xFFFFFFFE on the next line. */
            put((u32)(((s64)(s32)a * (s64)(s32)b) >> 32));
            put((u32)(((u64)a * (u64)b) >> 32));
            /* Division by zero and the most negative value divided by -1 are undefined in C and
               leave no defined quotient on PowerPC, so neither could be compared. The unsigned
               forms need only the zero check. */
            if (b != 0 && !(a == 0x80000000 && b == 0xFFFFFFFF)) put((u32)((s32)a / (s32)b));
            if (b != 0) put(a / b);
            if (b != 0) put(a % b);
            put(a & b);
            put(a | b);
            put(a ^ b);
            put(~(a | b));
            put(~(a & b));
            put(~(a ^ b));
            put(a & ~b);
            put(a | ~b);
            put((s32)a < (s32)b);
            put(a < b);
            put((s32)a >= (s32)b);
            put(a == b);
            {
                u32 r;
                /* The shift reads six bits of the count, so 32 to 63 are valid and give 0, unlike
                   a C shift, where they are undefined. */
                __asm__("slw %0,%1,%2" : "=r"(r) : "r"(a), "r"(b & 63));
                put(r);
                __asm__("srw %0,%1,%2" : "=r"(r) : "r"(a), "r"(b & 63));
                put(r);
                /* Only the low five bits of b rotate, so 32 acts as 0; the mask from bit 4 to bit
                   27 is 0x0FFFFFF0. */
                __asm__("rlwnm %0,%1,%2,4,27" : "=r"(r) : "r"(a), "r"(b));
                put(r);
            }
            {
                u32 r;
                /* Carry is set only when a negative value loses one bits: 0x80000001 shifted by 1
                   sets it, 0x80000000 shifted by 1 does not, though both give 0xC0000000. */
                __asm__ volatile("sraw %0,%1,%2" : "=r"(r) : "r"(a), "r"(b & 63) : "xer");
                put(r);
                put(xer_ca());
            }
            CARRY2("addc", a, b);
            CARRY2("adde", a, b);
            CARRY2("subfc", a, b);
            CARRY2("subfe", a, b);
            REC2("add.", a, b);
            REC2("and.", a, b);
            REC2("subf.", a, b);
            {
                /* The halves are swapped between x and y so that the low words can carry into the
                   high ones. With a = 1 and b = 0xFFFFFFFF the low sum wraps to 0 and the high
                   word becomes 1 + 0xFFFFFFFF + 1 = 1. */
                u64 x = ((u64)a << 32) | b, y = ((u64)b << 32) | a;
                HIDE(x);
                put((u32)((x + y) >> 32));
                put((u32)(x - y));
                put((u32)((x - y) >> 32));
                put((u32)((x * y) >> 32));
            }
        }
        u32 a = kValues[i];
        HIDE(a);
        CARRY1("addze", a);
        CARRY1("addme", a);
        CARRY1("subfze", a);
        CARRY1("subfme", a);
        put(-a);
        put((u32)(s32)(s8)a);
        put((u32)(s32)(s16)a);
        put(a * 7u);
        put(a * (u32)-5);
        put(a * 0x12345u);
        put((s32)a >> 3);
        put((s32)a >> 31);
        put(a >> 17);
        put(a << 9);
        put((a << 5) | (a >> 27));
        /* Mixes a masked value with a shifted copy of itself: 0x12345678 gives 0x00340078 |
           0x34007800 = 0x34347878. */
        put((a & 0x00FF00FF) | ((a << 8) & 0xFF00FF00));
        {
            u32 r;
            __asm__("cntlzw %0,%1" : "=r"(r) : "r"(a));
            put(r);
            __asm__ volatile("srawi %0,%1,4" : "=r"(r) : "r"(a) : "xer");
            put(r);
            put(xer_ca());
            /* A shift by 0 loses no bits, so it must return the operand and clear the carry even
               for negative values. */
            __asm__ volatile("srawi %0,%1,0" : "=r"(r) : "r"(a) : "xer");
            put(r);
            put(xer_ca());
            __asm__ volatile("addic %0,%1,-1" : "=r"(r) : "r"(a) : "xer");
            put(r);
            put(xer_ca());
            /* Computes 100 - a; the carry means no borrow, so it is set for a up to 100 unsigned.
               With -1 as the immediate, below, the result is ~a and the carry is always set. */
            __asm__ volatile("subfic %0,%1,100" : "=r"(r) : "r"(a) : "xer");
            put(r);
            put(xer_ca());
            __asm__ volatile("subfic %0,%1,-1" : "=r"(r) : "r"(a) : "xer");
            put(r);
            put(xer_ca());
            u32 m = 0x0F0F0F0F;
            /* The destination is also an input, as the bits outside the mask 0x00FFF000 survive.
               For a = 0x12345678 the rotated word is 0x45678123 and m becomes 0x0F678F0F. */
            __asm__("rlwimi %0,%1,12,8,19" : "+r"(m) : "r"(a));
            put(m);
            /* The mask runs from bit 28 round to bit 3, which is 0xF000000F: 0x12345678 rotates to
               0x1A2B3C09 and leaves 0x10000009. */
            __asm__("rlwinm %0,%1,7,28,3" : "=r"(r) : "r"(a)); /* wrapped mask */
            put(r);
            u32 c_;
            __asm__ volatile("andi. %0,%2,0x8001\n\tmfcr %1" : "=&r"(r), "=r"(c_) : "r"(a) : "cr0");
            put(r);
            put(c_ & 0xF0000000);
            /* One signed and one unsigned compare, kept by the mask as fields 3 and 4. For
               0xFFFFFFFF the first is equal and the second greater, giving 0x00024000. */
            __asm__ volatile("cmpwi cr3,%1,-1\n\tcmplwi cr4,%1,0x8000\n\tmfcr %0" : "=r"(c_) : "r"(a) : "cr3", "cr4");
            put(c_ & 0x000FF000);
        }
    }
}

__attribute__((noinline)) void test_cr(void) {
    for (u32 i = 0; i < 16; i++) {
        /* The product repeats i in all eight CR fields and the XOR makes them differ. No logic
           instruction reads a bit that an earlier one wrote. For i = 0 the register starts as
           0xA5C3E187 and ends as 0x35C30185. */
        u32 v = i * 0x11111111u, out;
        HIDE(v);
        __asm__ volatile(
            "mtcrf 0xFF,%1\n\t"
            "crand 0,5,10\n\t"
            "cror 1,6,11\n\t"
            "crxor 2,7,12\n\t"
            "crnand 3,8,13\n\t"
            "crnor 16,9,14\n\t"
            "creqv 17,10,15\n\t"
            "crandc 18,11,4\n\t"
            "crorc 19,12,5\n\t"
            "mcrf 7,1\n\t"
            "mfcr %0"
            : "=r"(out)
            : "r"(v ^ 0xA5C3E187)
            : "cr0", "cr1", "cr4", "cr7");
        put(out);
        /* The field mask 0x81 selects fields 0 and 7 alone; the others are not set here, so they
           are masked out of the result. */
        __asm__ volatile("mtcrf 0x81,%1\n\tmfcr %0" : "=r"(out) : "r"(v) : "cr0", "cr7");
        put(out & 0xF000000F);
    }
    /* XER summary overflow reaches the compares; mcrxr moves and clears it. */
    for (u32 i = 0; i < 8; i++) {
        /* The three bits of i become summary overflow, overflow and carry. mcrxr has to come after
           the compare and the add, which read the summary bit it clears. For i = 5 the masked CR
           is 0x50A00500, the XER bits read 0 and r is 8. */
        u32 x = i << 29, c_, xo, r, a = i, b3 = 3;
        HIDE(a);
        __asm__ volatile(
            "mtxer %3\n\t"
            "cmpw cr5,%4,%5\n\t"
            "add. %2,%4,%5\n\t"
            "mcrxr cr2\n\t"
            "mfcr %0\n\t"
            "mfxer %1"
            : "=r"(c_), "=r"(xo), "=&r"(r)
            : "r"(x), "r"(a), "r"(b3)
            : "cr0", "cr2", "cr5", "xer");
        put(c_ & 0xF0F00F00);
        put(xo & 0xE0000000);
        put(r);
    }
}

struct Rec {
    u8 b;
    s8 sb;
    u16 h;
    s16 sh;
    u32 w;
};
static struct Rec recs[8];
static u8 bytes[64];
static u8 block[64] __attribute__((aligned(32)));

__attribute__((noinline)) void test_memory(void) {
    for (u32 i = 0; i < 8; i++) {
        u32 v = kValues[i + 10];
        HIDE(v);
        /* Equal bits in b and sb must load differently: for 0xFFFF both hold 0xFF, and the loop
           below reads 255 from one and 0xFFFFFFFF from the other. */
        recs[i].b = (u8)v;
        recs[i].sb = (s8)(v >> 4);
        recs[i].h = (u16)v;
        recs[i].sh = (s16)(v >> 8);
        recs[i].w = v;
    }
    for (u32 i = 0; i < 8; i++) {
        put(recs[i].b);
        put((s32)recs[i].sb);
        put(recs[i].h);
        put((s32)recs[i].sh);
        put(recs[i].w);
    }
    /* Pointer walks: update-form loads and stores. */
    u8* p = bytes;
    for (u32 i = 0; i < 64; i++) *p++ = (u8)(i * 37 + 5);
    const u32* q = (const u32*)bytes;
    u32 sum = 0;
    for (u32 i = 0; i < 16; i++) sum = sum * 31 + *q++;
    put(sum);
    const s16* hs = (const s16*)bytes;
    s32 hsum = 0;
    for (u32 i = 0; i < 32; i++) hsum += *hs++;
    put(hsum);
    u32 r, base = (u32)bytes;
    HIDE(base);
    /* The bytes start 05 2A 4F 74, so the reversed load gives 0x744F2A05. The literal 0 as base
       means no base register, not r0. */
    __asm__ volatile("lwbrx %0,0,%1" : "=r"(r) : "r"(base) : "memory");
    put(r);
    __asm__ volatile("lhbrx %0,%1,%2" : "=r"(r) : "r"(base), "r"(6) : "memory");
    put(r);
    /* Reversed stores read back with plain loads: 0x44332211 here, and 0xDDCC for the halfword,
       which takes only the low half of its source. */
    __asm__ volatile("stwbrx %0,0,%1" ::"r"(0x11223344), "r"(base + 8) : "memory");
    __asm__ volatile("sthbrx %0,0,%1" ::"r"(0xAABBCCDD), "r"(base + 12) : "memory");
    put(*(u32*)(bytes + 8));
    put(*(u16*)(bytes + 12));
    {
        /* Each update form leaves its effective address in ea: offsets 18, 23 and 26 from base.
           The "b" constraint keeps ea out of r0, which cannot be the base of an update form. */
        u32 ea = base + 16, lo;
        __asm__ volatile("lhau %0,2(%1)" : "=r"(lo), "+b"(ea) : : "memory");
        put(lo);
        put(ea - base);
        __asm__ volatile("lbzux %0,%1,%2" : "=r"(lo), "+b"(ea) : "r"(5) : "memory");
        put(lo);
        put(ea - base);
        __asm__ volatile("stwux %2,%1,%3" : "=m"(bytes[0]), "+b"(ea) : "r"(0xCAFEF00D), "r"(3) : "memory");
        put(ea - base);
        /* The store at offset 26 straddles two words, so both are read, and the XOR covers all
           four stored bytes. */
        put(*(u32*)(bytes + 24) ^ *(u32*)(bytes + 28));
    }
    {
        /* dcbz clears the 32-byte block holding the address. */
        for (u32 i = 0; i < 64; i++) block[i] = (u8)(i + 1);
        /* Offset 37 is inside the second block, so all of bytes 32 to 63 are cleared: s0 stays 1 +
           ... + 32 = 528 and s1 is 0. */
        __asm__ volatile("dcbz %0,%1" ::"b"(block), "r"(37) : "memory");
        u32 s0 = 0, s1 = 0;
        for (u32 i = 0; i < 32; i++) s0 += block[i], s1 += block[32 + i];
        put(s0);
        put(s1);
    }
    {
        /* lmw/stmw round trip through r26..r31. */
        u32 buf[6] = {1, 2, 3, 4, 5, 6};
        u32 out[6];
        /* The clobber list keeps both base registers out of r26 to r31, which lmw overwrites. The
           output is 11, 2, 3, 4, 5, 66. */
        __asm__ volatile(
            "lmw 26,0(%0)\n\t"
            "addi 26,26,10\n\t"
            "addi 31,31,60\n\t"
            "stmw 26,0(%1)"
            :
            : "b"(buf), "b"(out)
            : "r26", "r27", "r28", "r29", "r30", "r31", "memory");
        for (u32 i = 0; i < 6; i++) put(out[i]);
    }
}

static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
/* n must not be 0, which halves to itself for ever; test_control starts at 1. collatz(6) is 8. */
__attribute__((noinline)) u32 collatz(u32 n) {
    u32 steps = 0;
    while (n != 1) {
        n = (n & 1) ? 3 * n + 1 : n / 2;
        steps++;
    }
    return steps;
}
__attribute__((noinline)) u32 classify(s32 v) {
    switch (v) {
        case 0:
            return 100;
        case 1:
            return 101;
        case 2:
            return 105;
        case 3:
            return 107;
        case 5:
            return 111;
        case 8:
            return 113;
        case 13:
            return 117;
        case -1:
            return 7;
        default:
            return v < 0 ? 1 : 2;
    }
}
#include "machine.h"
__attribute__((noinline)) u32 odd(u32 n);
__attribute__((noinline)) u32 even(u32 n) { return n == 0 ? 1 : odd(n - 1); }
__attribute__((noinline)) u32 odd(u32 n) { return n == 0 ? 0 : even(n - 1); }
static u32 op_add(u32 a, u32 b) { return a + b; }
static u32 op_mul(u32 a, u32 b) { return a * b; }
static u32 op_sub(u32 a, u32 b) { return a - b; }
u32 (*const ops[])(u32, u32) = {op_add, op_mul, op_sub};
/* volatile makes each call load its pointer from writable memory, where the calls through the
   const table may be resolved at compile time. */
u32 (*volatile ops_rw[3])(u32, u32) = {op_sub, op_add, op_mul};

extern u32 jt_switch(u32 i);
extern u32 call_mid(u32 x);
extern u32 (*const mid_ptrs[])(u32);
extern u32 host_twice(u32 x);
u32 hooked_add(u32 a, u32 b);

/* noipa hides the body from callers in this same file, so test_control makes a real call and uses
   what comes back. */
__attribute__((noinline, noipa)) u32 hooked_add(u32 a, u32 b) { return a * 3 + b; }

__attribute__((noinline)) void test_control(void) {
    for (u32 n = 0; n < 20; n++) put(fib(n));
    for (u32 n = 1; n < 40; n++) put(collatz(n));
    for (s32 v = -3; v < 16; v++) put(classify(v));
    for (u32 n = 0; n < 9; n++) put(even(n));
    for (u32 n = 0; n < 6; n++) put(machine(n * 37, n + 1));
    for (u32 i = 0; i < 3; i++) put(ops[i](7, 9));
    for (u32 i = 0; i < 3; i++) put(ops_rw[i](100, 3));
    for (u32 i = 0; i < 6; i++) put(jt_switch(i));
    for (u32 x = 0; x < 4; x++) put(call_mid(x));
    for (u32 x = 0; x < 4; x++) put(mid_ptrs[0](x));
    for (u32 x = 0; x < 4; x++) put(host_twice(x + 20));
    for (u32 x = 0; x < 4; x++) put(hooked_add(x, 40));
    {
        u32 total = 0;
        for (u32 i = 0; i < 1000; i++) {
            u32 t = i;
            HIDE(t);
            total += t ^ (t >> 3);
        }
        put(total);
    }
}

/* Loads the runtime replays or serves from a mirror: I/O registers, the
   uncached mirror, a far repeat of the locked cache, an address that wraps.
   Not run under qemu-ppc, which maps none of them. */
void io_probe(volatile u32* out, const volatile u32* wrap) {
    out[0] = *(volatile u32*)0xCC002010;
    out[1] = *(volatile u16*)0xCC002012;
    out[2] = *(volatile u8*)0xCC002013;
    out[3] = *(volatile u32*)0xC0E00100;
    out[4] = *(volatile u32*)0xE0010010;
    {
        /* The eight bytes are loaded as one double and then split through memory, so a wide load
           is seen as two words. */
        volatile double d = *(volatile double*)0xCC002020;
        out[5] = ((volatile u32*)&d)[0];
        out[6] = ((volatile u32*)&d)[1];
    }
    out[7] = wrap[2];
}

void run_all(void) {
    count = 0;
    test_arith();
    test_cr();
    test_memory();
    test_control();
    /* An end marker: put_ drops pairs silently once the array is full, so a log without it as the
       last value was cut short. */
    put(0xE0D);
}
