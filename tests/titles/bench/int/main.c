// Benchmark: integer work of the kind game logic does: sorting, hashing,
// a sieve and a small state machine.
#include "title.h"

#define N (1 << 18)
static u32 sKeys[N];
static u32 sTmp[N];
static u8 sSieve[1 << 21];

// Merges runs of width w bottom-up, without recursion, and copies t back after each pass, so the
// result ends in a whatever the number of passes. Taking the left key on a tie keeps equal keys in
// order.
static void mergeSort(u32* a, u32* t, u32 n) {
    for (u32 w = 1; w < n; w *= 2) {
        for (u32 lo = 0; lo < n; lo += 2 * w) {
            // Both ends are clamped to n: with n = 5, w = 2 and lo = 4, mid and hi are 5 and the
            // lone key is just copied.
            u32 mid = lo + w < n ? lo + w : n, hi = lo + 2 * w < n ? lo + 2 * w : n;
            u32 i = lo, j = mid, k = lo;
            while (i < mid && j < hi) t[k++] = a[i] <= a[j] ? a[i++] : a[j++];
            while (i < mid) t[k++] = a[i++];
            while (j < hi) t[k++] = a[j++];
        }
        for (u32 i = 0; i < n; ++i) a[i] = t[i];
    }
}

// Takes bytes by shifting the value, low byte first, so the hash does not depend on the machine's
// byte order.
static u32 fnv(const u32* p, u32 n) {
    u32 h = 2166136261u;
    for (u32 i = 0; i < n; ++i) {
        u32 v = p[i];
        for (int b = 0; b < 4; ++b) {
            h ^= v & 0xFF;
            h *= 16777619u;
            v >>= 8;
        }
    }
    return h;
}

static u32 sieve(u32 n) {
    for (u32 i = 0; i < n; ++i) sSieve[i] = 1;
    sSieve[0] = sSieve[1] = 0;
    // Multiples of i below i * i were already cleared by smaller primes; for n = 2097152 the last
    // i is 1448.
    for (u32 i = 2; i * i < n; ++i)
        if (sSieve[i])
            for (u32 j = i * i; j < n; j += i) sSieve[j] = 0;
    u32 count = 0;
    for (u32 i = 0; i < n; ++i) count += sSieve[i];
    return count;
}

static u32 machine(u32 steps) {
    u32 state = 0, acc = 1;
    for (u32 i = 0; i < steps; ++i) {
        switch (state) {
            case 0:
                acc = acc * 3 + i;
                state = acc & 3;
                break;
            case 1:
                acc ^= acc >> 7;
                state = (acc >> 3) & 3;
                break;
            case 2:
                acc += 0x9E3779B9u;
                state = 3;
                break;
            default:
                acc = (acc << 5) | (acc >> 27);
                // Gives 0 to 2, so state 3 never follows itself.
                state = acc % 3;
                break;
        }
    }
    return acc ^ state;
}

int main(void) {
    u32 x = 1;
    for (u32 i = 0; i < N; ++i) {
        x = x * 1664525u + 1013904223u;
        sKeys[i] = x ^ (x >> 11);
    }
    mergeSort(sKeys, sTmp, N);
    u32 sorted = 1;
    for (u32 i = 1; i < N; ++i) sorted &= sKeys[i - 1] <= sKeys[i];
    report("sorted %u hash %08x\n", sorted, fnv(sKeys, N));
    report("primes %u\n", sieve(sizeof(sSieve)));
    report("machine %08x\n", machine(OPAQUE(60000000u)));
    return 0;
}
