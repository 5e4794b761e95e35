// A title that reads what mods replace, the way the game does: a map the
// enabled pack serves in place of the disc's (asked in other letter case),
// a file only the disc has, the protagonist's four sound files, and the
// game's main archive, which it decompresses with its own Yay0 routine at
// the game's address (the routine the program hooks). Each file's length,
// bytes read and FNV-1a hash, and the reads at and past a file's end, go
// into one report.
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
void fn_800071D0__18QVDvdFileInfoBlockFP18QVDvdFileInfoBlock(const void* source, void* destination);

static unsigned char sBuf[4096] __attribute__((aligned(32)));
static unsigned char sPacked[16384] __attribute__((aligned(32)));
static unsigned char sArchive[16384] __attribute__((aligned(32)));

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

static u32 be32(const unsigned char* p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }

// The game's Yay0 routine: flag words, links of count and distance, and the
// chunk bytes of literals and long counts.
void c_fn_800071D0__18QVDvdFileInfoBlockFP18QVDvdFileInfoBlock(const unsigned char* src, unsigned char* dst) {
    const u32 size = be32(src + 4);
    u32 links = be32(src + 8), chunks = be32(src + 12), masks = 16, mask = 0, out = 0;
    int bits = 0;
    while (out < size) {
        if (bits == 0) {
            mask = be32(src + masks);
            masks += 4;
            bits = 32;
        }
        if (mask & 0x80000000u) {
            dst[out++] = src[chunks++];
        } else {
            const u32 link = (u32)src[links] << 8 | src[links + 1];
            links += 2;
            const u32 distance = (link & 0xFFF) + 1;
            u32 count = link >> 12;
            count = count ? count + 2 : src[chunks++] + 18u;
            while (count-- && out < size) {
                dst[out] = dst[out - distance];
                ++out;
            }
        }
        mask <<= 1;
        --bits;
    }
}

static void readArchive(void) {
    DVDFileInfo f;
    put("/Game/game_usa.szp ");
    event("open", DVDOpen("/Game/game_usa.szp", &f));
    const int n = DVDReadPrio(&f, sPacked, (int)f.length, 0, 2);
    DVDClose(&f);
    event("read", n);
    fn_800071D0__18QVDvdFileInfoBlockFP18QVDvdFileInfoBlock(sPacked, sArchive);
    const int size = (int)be32(sPacked + 4);
    event("unpacked", size);
    putHex(fnv(sArchive, size, 2166136261u));
    put("\n");
}

int main(void) {
    readWhole("/MAP/Map2.SZP", 1);
    readWhole("/Map/other.szp", 0);
    readWhole("/AudioRes/Banks/OllSec0_0.aw", 0);
    readWhole("/AudioRes/Banks/OllSec1_0.aw", 0);
    readWhole("/AudioRes/Banks/OllSec2_0.aw", 0);
    readWhole("/AudioRes/JaiInit.aaf", 1);
    readArchive();
    OSReport(sLog);
    return 3;
}
