// Leaves whose frames hold only words of their own, as game code's are: the
// two words of an integer's conversion to double and the fctiwz result stored
// and loaded back, callee-saved registers saved in a leaf's frame, a local
// kept in memory round a loop, a word built from byte stores, and a pointer
// into the frame that stays in a register at the return. Compared with
// qemu-ppc.
#include "title.h"

typedef float f32;

#define LEAF __attribute__((noinline))

LEAF f32 toFloat(s32 i, u32 u) { return (f32)i * 0.5f + (f32)u; }
LEAF s32 toInt(f32 x, f32 y) { return (s32)x + ((s32)(y * 3.0f) << 8); }

// Four channels clamped and converted, the colour of a lit vertex.
LEAF u32 packColour(f32 light, u32 rgba) {
    u32 out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        f32 c = (f32)((rgba >> shift) & 0xFFu) * light;
        if (c > 255.0f) c = 255.0f;
        out |= (u32)c << shift;
    }
    return out;
}

// Enough live values that the leaf saves callee-saved GPRs in its frame.
LEAF u32 mix(const u32* v, u32 n) {
    u32 a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8, i = 9, j = 10, k = 11, l = 12, m = 13, o = 14;
    for (u32 x = 0; x < n; ++x) {
        const u32 w = v[x];
        a += w;
        b ^= a;
        c += b << 1;
        d ^= c >> 3;
        e += d * 3;
        f ^= e;
        g += f >> 2;
        h ^= g;
        i += h;
        j ^= i << 5;
        k += j;
        l ^= k >> 7;
        m += l;
        o ^= m * 5;
    }
    return a ^ b ^ c ^ d ^ e ^ f ^ g ^ h ^ i ^ j ^ k ^ l ^ m ^ o;
}

// A local in memory across a loop (its word stored and loaded each time round).
LEAF u32 volatileSum(u32 n) {
    volatile u32 acc = 0;
    for (u32 i = 0; i < n; ++i) acc += i * 3u + (acc >> 5);
    return acc;
}

// A word made of byte stores and read whole: not a word of the frame's own.
LEAF u32 bytesWord(u32 a, u32 b) {
    volatile union {
        u8 b[4];
        u32 w;
    } u;
    u.b[0] = (u8)a;
    u.b[1] = (u8)b;
    u.b[2] = (u8)(a ^ b);
    u.b[3] = (u8)(a + b);
    return u.w;
}

// Leaves in assembly (frame_words.S).
s32 truncAtReturn(double x);    // fctiwz through addi r9,r1,k; r9 still holds it at the blr
u32 halfTouched(u32 a, u32 b);  // an lfd over a word and a word a byte store touches

int main(void) {
    static const s32 ints[] = {0, 1, -1, 7, -8, 123456, -2147483647 - 1, 2147483647};
    static const f32 floats[] = {0.0f, 0.49f, -0.5f, 1.75f, -3.25f, 65535.5f, 3e9f, -3e9f};
    u32 sum = 0;
    for (u32 k = 0; k < COUNT(ints); ++k) {
        const f32 f = toFloat(OPAQUE(ints[k]), OPAQUE((u32)ints[k] * 3u));
        const s32 i = toInt(OPAQUE_F(floats[k]), OPAQUE_F(floats[COUNT(floats) - 1 - k]));
        report("conv %u %08X %08X\n", k, fbits(f), (u32)i);
        report("colour %u %08X\n", k,
               packColour(OPAQUE_F(floats[k] * 0.01f + 0.5f), OPAQUE(0x80FF2040u + k * 0x01020304u)));
        report("trunc %u %08X\n", k, (u32)truncAtReturn(OPAQUE_F((double)floats[k] * 1.5)));
        report("half %u %08X\n", k, halfTouched(OPAQUE((u32)ints[k]), OPAQUE(k * 77u)));
        sum += (u32)ints[k] * 2654435761u;
    }
    static u32 words[64];
    for (u32 k = 0; k < COUNT(words); ++k) words[k] = k * 2654435761u ^ sum;
    report("mix %08X %08X\n", mix(words, OPAQUE(64u)), mix(words + 7, OPAQUE(13u)));
    report("sum %08X %08X\n", volatileSum(OPAQUE(1000u)), volatileSum(OPAQUE(0u)));
    report("bytes %08X %08X\n", bytesWord(OPAQUE(0x12u), OPAQUE(0xF0u)), bytesWord(OPAQUE(0xFFu), OPAQUE(1u)));
    return 0;
}
