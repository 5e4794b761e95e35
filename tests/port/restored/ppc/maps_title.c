// A title that opens the map archives the way the game does: maps 2 and 3
// (rebuilt when the restored placements are on) and the early maps 7 and 8
// (always converted). Each file's length, bytes read, FNV-1a hash and the
// reads at and past its end go into one report.
typedef unsigned int u32;

typedef struct {
    u32 w[12];
    u32 startAddr;
    u32 length;  // +52
    void* callback;
} DVDFileInfo;

#include "tests/recomp/ppc_guest/report.h"

void OSReport(const char* msg, ...);
int DVDOpen(const char* path, DVDFileInfo* fi);
int DVDClose(DVDFileInfo* fi);
int DVDReadPrio(DVDFileInfo* fi, void* dst, int length, int offset, int prio);

static char sBuf[4096] __attribute__((aligned(32)));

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

static void readWhole(const char* path) {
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
        for (int i = 0; i < n; ++i) hash = (hash ^ (unsigned char)sBuf[i]) * 16777619u;
        at += n;
        if (at >= (int)f.length) break;
    }
    event("read", at);
    putHex(hash);
    event("atEnd", DVDReadPrio(&f, sBuf, 32, (int)f.length, 2));
    event("pastEnd", DVDReadPrio(&f, sBuf, 32, (int)f.length + 1, 2));
    DVDClose(&f);
    put("\n");
}

int main(void) {
    readWhole("/Map/map2.szp");
    readWhole("/Map/map3.szp");
    readWhole("/Map/map7.szp");
    readWhole("/Map/map8.szp");
    readWhole("/Map/map5.szp");
    OSReport(sLog);
    return 3;
}
