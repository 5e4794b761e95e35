// bzip2's block sort (the main and the fallback algorithm) and its CRC table,
// on generated blocks.
#include "bzlib_private.h"
#include "title.h"

#define kBlock 100000

static UInt32 sArr1[kBlock];
static UInt32 sArr2[kBlock + BZ_N_OVERSHOOT];
static UInt32 sFtab[65537];
static EState sState;

void bz_internal_error(int errcode) {
    report("bz_internal_error %d\n", errcode);
}

static void sortBlock(const char* name, Int32 n) {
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
    report("%s: n %d crc %08x origPtr %d ptr hash %08x first %u %u %u\n", name, n, crc,
           s->origPtr, h, s->ptr[0], s->ptr[1], s->ptr[n / 2]);
}

int main(void) {
    UChar* block = (UChar*)sArr2;
    // Text-like data: words from a small alphabet.
    u32 x = 12345;
    for (Int32 i = 0; i < 60000; ++i) {
        x = x * 1103515245u + 12345u;
        u32 r = (x >> 16) & 31;
        block[i] = r < 5 ? ' ' : (UChar)('a' + (r % 19));
    }
    sortBlock("text", 60000);
    // Long repeats exhaust the main sort's budget and take the fallback path.
    for (Int32 i = 0; i < 40000; ++i) block[i] = (UChar)("abcabcabd"[i % 9]);
    sortBlock("repeats", 40000);
    for (Int32 i = 0; i < 5000; ++i) block[i] = (UChar)(i < 2500 ? 'z' : (i & 1 ? 'q' : 'z'));
    sortBlock("runs", 5000);
    return 0;
}
