// bzip2's block sort (the main and the fallback algorithm) and its CRC table,
// on generated blocks.
#include "bzlib_private.h"
#include "title.h"

#define kBlock 100000
// The benchmark builds the title with more rounds (-DREPEAT=n): each further
// round sorts blocks from another seed and folds its results into one sum.
#ifndef REPEAT
#define REPEAT 1
#endif

static UInt32 sArr1[kBlock];
static UInt32 sArr2[kBlock + BZ_N_OVERSHOOT];
static UInt32 sFtab[65537];
static EState sState;

void bz_internal_error(int errcode) {
    report("bz_internal_error %d\n", errcode);
}

static u32 sortBlock(const char* name, Int32 n, int quiet) {
    EState* s = &sState;
    UChar* block = (UChar*)sArr2;
    s->arr1 = sArr1;
    s->arr2 = sArr2;
    s->ftab = sFtab;
    s->ptr = sArr1;
    s->block = block;
    s->mtfv = (UInt16*)sArr1;
    s->nblock = n;
    s->workFactor = 30;
    s->verbosity = 0;
    UInt32 crc;
    BZ_INITIALISE_CRC(crc);
    for (Int32 i = 0; i < n; ++i) BZ_UPDATE_CRC(crc, block[i]);
    BZ_FINALISE_CRC(crc);
    BZ2_blockSort(s);
    UInt32 h = 0;
    for (Int32 i = 0; i < n; ++i) h = h * 16777619u ^ s->ptr[i];
    if (!quiet)
        report("%s: n %d crc %08x origPtr %d ptr hash %08x first %u %u %u\n", name, n, crc,
               s->origPtr, h, s->ptr[0], s->ptr[1], s->ptr[n / 2]);
    return h ^ crc ^ (u32)s->origPtr;
}

static u32 sortAll(u32 round, int quiet) {
    UChar* block = (UChar*)sArr2;
    // Text-like data: words from a small alphabet.
    u32 x = 12345u + round * 7919u;
    for (Int32 i = 0; i < 60000; ++i) {
        x = x * 1103515245u + 12345u;
        u32 r = (x >> 16) & 31;
        block[i] = r < 5 ? ' ' : (UChar)('a' + (r % 19));
    }
    u32 sum = sortBlock("text", 60000, quiet);
    // Long repeats exhaust the main sort's budget and take the fallback path.
    for (Int32 i = 0; i < 40000; ++i) block[i] = (UChar)("abcabcabd"[(i + round) % 9]);
    sum = sum * 31u + sortBlock("repeats", 40000, quiet);
    for (Int32 i = 0; i < 5000; ++i) block[i] = (UChar)(i < 2500 ? 'z' : (i & 1 ? 'q' : 'z'));
    return sum * 31u + sortBlock("runs", 5000, quiet);
}

int main(void) {
    u32 sum = sortAll(0, 0);
    for (u32 round = 1; round < REPEAT; ++round) sum = sum * 31u + sortAll(round, 1);
    if (REPEAT > 1) report("%u rounds: %08x\n", (u32)REPEAT, sum);
    return 0;
}
