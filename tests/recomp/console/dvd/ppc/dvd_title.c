// A title that reads its files the way the game does: by path and by entry
// number, synchronously and with a callback, lists a directory and reads a
// file that a provider substitutes. Everything it sees goes into one report.
typedef unsigned int u32;

typedef struct {
    u32 w[12];       // command block: state at +12, transferred size at +32
    u32 startAddr;   // +48
    u32 length;      // +52
    void* callback;  // +56
} DVDFileInfo;
typedef struct {
    u32 entryNum, location, next;
} DVDDir;
typedef struct {
    u32 entryNum;
    int isDir;
    char* name;
} DVDDirEntry;

#include "tests/recomp/ppc_guest/report.h"

void OSReport(const char* msg, ...);
int DVDOpen(const char* path, DVDFileInfo* fi);
int DVDFastOpen(int entry, DVDFileInfo* fi);
int DVDClose(DVDFileInfo* fi);
int DVDConvertPathToEntrynum(const char* path);
int DVDReadPrio(DVDFileInfo* fi, void* dst, int length, int offset, int prio);
int DVDReadAsyncPrio(DVDFileInfo* fi, void* dst, int length, int offset, void (*cb)(int, DVDFileInfo*), int prio);
int DVDOpenDir(const char* path, DVDDir* dir);
int DVDReadDir(DVDDir* dir, DVDDirEntry* entry);
int DVDCloseDir(DVDDir* dir);

static char sBuf[4096] __attribute__((aligned(32)));
static DVDFileInfo sFile, sFile2;
static volatile int sAsyncResult = -100;
static volatile DVDFileInfo* sAsyncFile;

static void putBytes(const char* p, int n) {
    for (int i = 0; i < n; ++i) {
        char c[2] = {p[i] == '\n' ? '|' : p[i], 0};
        put(c);
    }
    put(" ");
}

// The arena bounds are plain guest code; the host OSInit calls these.
static void* sArenaLo;
static void* sArenaHi;
void OSSetArenaLo(void* lo) { sArenaLo = lo; }
void OSSetArenaHi(void* hi) { sArenaHi = hi; }

static void onRead(int result, DVDFileInfo* fi) {
    sAsyncFile = fi;
    sAsyncResult = result;
}

int main(void) {
    event("open", DVDOpen("/data/a.txt", &sFile));
    event("len", (int)sFile.length);
    event("read", DVDReadPrio(&sFile, sBuf, 12, 0, 2));
    putBytes(sBuf, 12);
    event("tail", DVDReadPrio(&sFile, sBuf, 100, (int)sFile.length - 6, 2));
    putBytes(sBuf, 6);
    put("\n");

    // With a callback: it runs as an interrupt while main polls.
    event("async", DVDReadAsyncPrio(&sFile, sBuf, 5, 6, onRead, 2));
    event("busy", (int)sFile.w[3]);
    while (sAsyncResult == -100) {}
    event("done", sAsyncResult);
    event("same", sAsyncFile == &sFile);
    event("state", (int)sFile.w[3]);
    putBytes(sBuf, 5);
    DVDClose(&sFile);
    put("\n");

    // By entry number, and a miss.
    int entry = DVDConvertPathToEntrynum("/data/sub/deep.dat");
    event("fast", DVDFastOpen(entry, &sFile2));
    event("len", (int)sFile2.length);
    event("read", DVDReadPrio(&sFile2, sBuf, 4096, 39000, 2));
    DVDClose(&sFile2);
    event("missing", DVDConvertPathToEntrynum("/data/none.bin"));
    event("open", DVDOpen("/data/none.bin", &sFile2));
    put("\n");

    // A directory listing.
    DVDDir dir;
    DVDDirEntry e;
    if (DVDOpenDir("/data", &dir)) {
        while (DVDReadDir(&dir, &e)) {
            put(e.name);
            put(e.isDir ? "/ " : " ");
        }
        DVDCloseDir(&dir);
    }
    put("\n");

    // A file a provider serves in place of the disc.
    event("sub", DVDOpen("/extra/hello.txt", &sFile));
    event("len", (int)sFile.length);
    int n = DVDReadPrio(&sFile, sBuf, 64, 0, 2);
    event("read", n);
    putBytes(sBuf, n > 0 ? n : 0);
    DVDClose(&sFile);
    put("\n");
    OSReport(sLog);
    return 3;
}
