// A title that reads what mods replace, the way the game does: a map the
// enabled pack serves in place of the disc's (asked in other letter case),
// a file only the disc has, the protagonist's four sound files, and the
// game's main archive, which it decompresses with its own Yay0 routine at
// the game's address (the routine the program hooks). Each file's length,
// bytes read and FNV-1a hash, and the reads at and past a file's end, go
// into one report.
#include "tests/recomp/ppc_guest/dvd_read.h"

void fn_800071D0__18QVDvdFileInfoBlockFP18QVDvdFileInfoBlock(const void* source, void* destination);

static unsigned char sPacked[16384] __attribute__((aligned(32)));
static unsigned char sArchive[16384] __attribute__((aligned(32)));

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
