// What csmith's generated programs expect of their runtime header, written
// for the test titles: the checksum of the globals, printf through the guest's
// own formatter, and the safe arithmetic that keeps every operation defined.
// The program's main is renamed so that main.c can call it with fixed
// arguments (qemu-ppc and the recompiled boot pass none we could rely on).
#pragma once

#include <stdint.h>

#include "title.h"

// Both macros stand after title.h, so its declarations keep their own names. From here on the word
// main is replaced wherever it appears, which is why main.c, holding the real entry point, must
// not include this header.
#define main csmith_main
#define printf report

// Stops at the first difference or at the end of a; if b is shorter, its zero byte is already a
// difference, so neither string is read past its end.
static inline int strcmp(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    // The unsigned casts keep the order the same whether plain char is signed or not: byte 0x80
    // against 'A' gives 128 - 65 = 63, not a negative number. Equal strings end on two zero bytes
    // and give 0.
    return (unsigned char)*a - (unsigned char)*b;
}

// All zero until crc32_gentab has run, so that call has to come before the first byte is hashed.
static uint32_t crc32_tab[256];
// The running value starts at all ones and is kept uncomplemented; just the printed copy is
// complemented, so hashing can go on after a report.
static uint32_t crc32_context = 0xFFFFFFFFu;

static void crc32_gentab(void) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Eight steps of the reflected CRC-32 division, one per bit. For i = 128 seven plain
        // shifts bring c to 1, and the eighth step finds the low bit set and leaves 0 ^
        // 0xEDB88320, so entry 128 is the polynomial itself.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crc32_tab[i] = c;
    }
}

// Folds in one byte through the table. From the starting value, byte 0xFF gives index 0xFF ^ 0xFF
// = 0, whose entry is 0, so the context becomes 0x00FFFFFF and its complement 0xFF000000.
static void crc32_byte(uint8_t b) { crc32_context = (crc32_context >> 8) ^ crc32_tab[(crc32_context ^ b) & 0xFF]; }

// Hashes a global by value. The call widens it to 64 bits, so a signed one arrives sign-extended:
// an int8_t of -1 feeds eight 0xFF bytes, and one of 1 feeds 0x01 and seven zeros.
static void transparent_crc(uint64_t val, char* vname, int flag) {
    // Shifting takes the low byte first whatever the machine's byte order, so big-endian and
    // little-endian builds agree.
    for (int i = 0; i < 8; ++i) crc32_byte((uint8_t)(val >> (8 * i)));
    if (flag) report("...checksum after hashing %s : %lX\n", vname, crc32_context ^ 0xFFFFFFFFu);
}

// Hashes memory as it lies, so an integer wider than a byte gives a result that depends on the
// target's byte order, unlike in transparent_crc. With nbytes at 0 or below nothing is hashed,
// though the line is still printed when flag is set.
static void transparent_crc_bytes(void* ptr, int nbytes, char* vname, int flag) {
    for (int i = 0; i < nbytes; ++i) crc32_byte(((uint8_t*)ptr)[i]);
    if (flag) report("...checksum after hashing %s : %lX\n", vname, crc32_context ^ 0xFFFFFFFFu);
}

static void platform_main_begin(void) {}

// Prints crc as it comes, without the complement the two functions above apply, so the caller
// hands in the finished value.
static void platform_main_end(uint32_t crc, int flag) {
    (void)flag;
    report("checksum = %X\n", crc);
}

// Signed operations: where C leaves the result undefined, the first operand.
// Shifts are done in the promoted type (int, or the 64-bit type itself).
#define SAFE_SIGNED(T, MIN, MAX, BITS)                                                                                 \
    static inline T safe_unary_minus_func_##T##_s(T a) { return a == MIN ? a : (T)-a; }                                \
    static inline T safe_add_func_##T##_s_s(T a, T b) {                                                                \
        return ((a > 0 && b > 0 && a > MAX - b) || (a < 0 && b < 0 && a < MIN - b)) ? a : (T)(a + b);                  \
    }                                                                                                                  \
    static inline T safe_sub_func_##T##_s_s(T a, T b) {                                                                \
        return ((b > 0 && a < MIN + b) || (b < 0 && a > MAX + b)) ? a : (T)(a - b);                                    \
    }                                                                                                                  \
    static inline T safe_mul_func_##T##_s_s(T a, T b) {                                                                \
        return ((a > 0 && b > 0 && a > MAX / b) || (a > 0 && b <= 0 && b < MIN / a) ||                                 \
                (a <= 0 && b > 0 && a < MIN / b) || (a <= 0 && b <= 0 && a != 0 && b < MAX / a))                       \
                   ? a                                                                                                 \
                   : (T)(a * b);                                                                                       \
    }                                                                                                                  \
    static inline T safe_div_func_##T##_s_s(T a, T b) { return (b == 0 || (a == MIN && b == -1)) ? a : (T)(a / b); }   \
    static inline T safe_mod_func_##T##_s_s(T a, T b) { return (b == 0 || (a == MIN && b == -1)) ? a : (T)(a % b); }   \
    static inline T safe_lshift_func_##T##_s_s(T a, int b) {                                                           \
        return (a < 0 || b < 0 || b >= BITS || a > (MAX >> b)) ? a : (T)(a << b);                                      \
    }                                                                                                                  \
    static inline T safe_lshift_func_##T##_s_u(T a, unsigned b) {                                                      \
        return (a < 0 || b >= BITS || a > (MAX >> b)) ? a : (T)(a << b);                                               \
    }                                                                                                                  \
    static inline T safe_rshift_func_##T##_s_s(T a, int b) { return (a < 0 || b < 0 || b >= BITS) ? a : (T)(a >> b); } \
    static inline T safe_rshift_func_##T##_s_u(T a, unsigned b) { return (a < 0 || b >= BITS) ? a : (T)(a >> b); }

// Unsigned operations wrap, done in an unsigned type at least as wide as int
// so that promotion to int cannot overflow.
#define SAFE_UNSIGNED(T, W, MAX, BITS)                                                                        \
    static inline T safe_unary_minus_func_##T##_u(T a) { return (T)(-(W)a); }                                 \
    static inline T safe_add_func_##T##_u_u(T a, T b) { return (T)((W)a + (W)b); }                            \
    static inline T safe_sub_func_##T##_u_u(T a, T b) { return (T)((W)a - (W)b); }                            \
    static inline T safe_mul_func_##T##_u_u(T a, T b) { return (T)((W)a * (W)b); }                            \
    static inline T safe_div_func_##T##_u_u(T a, T b) { return b == 0 ? a : (T)(a / b); }                     \
    static inline T safe_mod_func_##T##_u_u(T a, T b) { return b == 0 ? a : (T)(a % b); }                     \
    static inline T safe_lshift_func_##T##_u_s(T a, int b) {                                                  \
        return (b < 0 || b >= BITS || a > (MAX >> b)) ? a : (T)((W)a << b);                                   \
    }                                                                                                         \
    static inline T safe_lshift_func_##T##_u_u(T a, unsigned b) {                                             \
        return (b >= BITS || a > (MAX >> b)) ? a : (T)((W)a << b);                                            \
    }                                                                                                         \
    static inline T safe_rshift_func_##T##_u_s(T a, int b) { return (b < 0 || b >= BITS) ? a : (T)(a >> b); } \
    static inline T safe_rshift_func_##T##_u_u(T a, unsigned b) { return b >= BITS ? a : (T)(a >> b); }

// The guards compare before operating. For int8_t, 100 + 100 is caught because 100 > 127 - 100,
// and 16 * 8 because 16 > 127 / 8 = 15; both give back the first operand. BITS is 32 for the
// narrow types too, so the range test decides: 1 << 6 gives 64 (127 >> 6 is 1), while 1 << 7
// returns 1 (127 >> 7 is 0). For uint16_t, 65535 * 65535 would overflow int; in uint32_t it is
// 0xFFFE0001, cut to 1. T is pasted into the names, so it has to be a single word.
SAFE_SIGNED(int8_t, INT8_MIN, INT8_MAX, 32)
SAFE_SIGNED(int16_t, INT16_MIN, INT16_MAX, 32)
SAFE_SIGNED(int32_t, INT32_MIN, INT32_MAX, 32)
SAFE_SIGNED(int64_t, INT64_MIN, INT64_MAX, 64)
SAFE_UNSIGNED(uint8_t, uint32_t, UINT8_MAX, 32)
SAFE_UNSIGNED(uint16_t, uint32_t, UINT16_MAX, 32)
SAFE_UNSIGNED(uint32_t, uint32_t, UINT32_MAX, 32)
SAFE_UNSIGNED(uint64_t, uint64_t, UINT64_MAX, 64)

// Floating point: where the result would overflow (or divide by a tiny
// value), the first operand; scaled tests so that the test cannot overflow.
#define SAFE_FLOAT(T, ABS, MAX)                                                                                  \
    static inline T safe_add_func_##T##_f_f(T a, T b) { return ABS(0.5 * a + 0.5 * b) > 0.5 * MAX ? a : a + b; } \
    static inline T safe_sub_func_##T##_f_f(T a, T b) { return ABS(0.5 * a - 0.5 * b) > 0.5 * MAX ? a : a - b; } \
    static inline T safe_mul_func_##T##_f_f(T a, T b) {                                                          \
        return ABS((T)0x1.0p-100 * a * ((T)0x1.0p-28 * b)) > (T)0x1.0p-100 * ((T)0x1.0p-28 * MAX) ? a : a * b;   \
    }                                                                                                            \
    static inline T safe_div_func_##T##_f_f(T a, T b) {                                                          \
        return (ABS(b) < 1 &&                                                                                    \
                (b == 0 || ABS((T)0x1.0p-49 * a / ((T)0x1.0p100 * b)) > (T)0x1.0p-100 * ((T)0x1.0p-49 * MAX)))   \
                   ? a                                                                                           \
                   : a / b;                                                                                      \
    }

SAFE_FLOAT(float, __builtin_fabsf, __FLT_MAX__)
SAFE_FLOAT(double, __builtin_fabs, __DBL_MAX__)
