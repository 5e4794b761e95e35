// A guest title's whole-file reads through the game's DVD calls, each
// file's open result, length, bytes read and FNV-1a hash (and, when asked,
// the reads at and past its end) put into the title's report. Included
// once by the title's own source.
#ifndef TANDRY_TESTS_PPC_GUEST_DVD_READ_H
#define TANDRY_TESTS_PPC_GUEST_DVD_READ_H

#include "tests/recomp/ppc_guest/report.h"

typedef unsigned int u32;

typedef struct {
    u32 w[12];
    u32 startAddr;
    u32 length;  // +52
    void* callback;
} DVDFileInfo;

void OSReport(const char* msg, ...);
int DVDOpen(const char* path, DVDFileInfo* fi);
int DVDClose(DVDFileInfo* fi);
int DVDReadPrio(DVDFileInfo* fi, void* dst, int length, int offset, int prio);

static unsigned char sBuf[4096] __attribute__((aligned(32)));

static void* sArenaLo;
static void* sArenaHi;
void OSSetArenaLo(void* lo) { sArenaLo = lo; }
void OSSetArenaHi(void* hi) { sArenaHi = hi; }

static void putHex(u32 v) {
    char s[9];
    for (int i = 0; i < 8; ++i) s[i] = "0123456789abcdef"[(v >> (28 - 4 * i)) & 15];
    s[8] = 0;
    put(s);
    put(" ");
}

static u32 fnv(const unsigned char* p, int n, u32 h) {
    for (int i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

static void readWhole(const char* path, int ends) {
    DVDFileInfo f;
    put(path);
    put(" ");
    event("open", DVDOpen(path, &f));
    event("len", (int)f.length);
    u32 hash = 2166136261u;
    int at = 0;
    for (;;) {
        int n = DVDReadPrio(&f, sBuf, sizeof sBuf, at, 2);
        if (n <= 0) break;
        hash = fnv(sBuf, n, hash);
        at += n;
        if (at >= (int)f.length) break;
    }
    event("read", at);
    putHex(hash);
    if (ends) {
        event("atEnd", DVDReadPrio(&f, sBuf, 32, (int)f.length, 2));
        event("pastEnd", DVDReadPrio(&f, sBuf, 32, (int)f.length + 1, 2));
    }
    DVDClose(&f);
    put("\n");
}

#endif
