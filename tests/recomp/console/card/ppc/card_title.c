// A title that saves the way the game does: mount slot A, open its save or
// create it, write it, set its status, and on the next start read it back,
// once with a callback. Everything it sees goes into one report.
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

typedef struct {
    int chan, fileNo, offset, length;
    u16 iBlock, pad;
} CARDFileInfo;

typedef struct {
    char fileName[32];
    u32 length, time;
    u8 gameName[4], company[2];
    u8 bannerFormat, pad;
    u32 iconAddr;
    u16 iconFormat, iconSpeed;
    u32 commentAddr;
    u32 offsets[12];
} CARDStat;

typedef void (*CARDCallback)(int chan, int result);

#include "tests/recomp/ppc_guest/report.h"

void OSReport(const char* msg, ...);
void CARDInit(void);
int CARDProbeEx(int chan, int* memSize, int* sectorSize);
int CARDMount(int chan, void* work, CARDCallback detach);
int CARDUnmount(int chan);
int CARDOpen(int chan, const char* name, CARDFileInfo* fi);
int CARDCreate(int chan, const char* name, u32 size, CARDFileInfo* fi);
int CARDClose(CARDFileInfo* fi);
int CARDRead(CARDFileInfo* fi, void* buf, int length, int offset);
int CARDReadAsync(CARDFileInfo* fi, void* buf, int length, int offset, CARDCallback cb);
int CARDWrite(CARDFileInfo* fi, const void* buf, int length, int offset);
int CARDGetStatus(int chan, int fileNo, CARDStat* stat);
int CARDSetStatus(int chan, int fileNo, CARDStat* stat);
int CARDFreeBlocks(int chan, int* bytes, int* files);

static char sBuf[8192] __attribute__((aligned(32)));
static char sWork[40960] __attribute__((aligned(32)));
static CARDFileInfo sFile, sOther;
static CARDStat sStat;
static volatile int sAsyncResult = -100;
static volatile int sAsyncChan = -100;

static void* sArenaLo;
static void* sArenaHi;
void OSSetArenaLo(void* lo) { sArenaLo = lo; }
void OSSetArenaHi(void* hi) { sArenaHi = hi; }

static void onRead(int chan, int result) {
    sAsyncChan = chan;
    sAsyncResult = result;
}

static const char kName[] = "quell title save";
static const char kText[] = "saved by the first run";

static int checksum(const char* p, int n) {
    u32 s = 0;
    for (int i = 0; i < n; ++i) s = s * 31 + (u8)p[i];
    return (int)(s & 0x7FFFFFFF);
}

int main(void) {
    int mem = 0, sector = 0;
    CARDInit();
    event("probe", CARDProbeEx(0, &mem, &sector));
    event("sector", sector);
    event("mount", CARDMount(0, sWork, 0));
    event("slot2", CARDMount(2, sWork, 0));
    int r = CARDOpen(0, kName, &sFile);
    event("open", r);
    if (r == -4) {
        event("create", CARDCreate(0, kName, 16384, &sFile));
        event("len", sFile.length);
        for (int i = 0; i < 8192; ++i) sBuf[i] = (char)(i * 7 + 3);
        for (int i = 0; kText[i]; ++i) sBuf[i] = kText[i];
        event("write", CARDWrite(&sFile, sBuf, 8192, 8192));
        event("offset", sFile.offset);
        event("sum", checksum(sBuf, 8192));
        event("stat", CARDGetStatus(0, sFile.fileNo, &sStat));
        sStat.commentAddr = 64;
        sStat.bannerFormat = 2;
        sStat.iconAddr = 0;
        sStat.iconFormat = 2;
        event("setstat", CARDSetStatus(0, sFile.fileNo, &sStat));
        event("again", CARDCreate(0, kName, 8192, &sOther));
    } else {
        event("len", sFile.length);
        for (int i = 0; i < 8192; ++i) sBuf[i] = 0;
        event("read", CARDRead(&sFile, sBuf, 8192, 8192));
        for (int i = 0; kText[i]; ++i) {
            char c[2] = {sBuf[i], 0};
            put(c);
        }
        put(" ");
        event("sum", checksum(sBuf, 8192));
        event("stat", CARDGetStatus(0, sFile.fileNo, &sStat));
        event("comment", (int)sStat.commentAddr);
        event("banner", sStat.bannerFormat);
        event("icons", (int)sStat.offsets[2]);
        event("length", (int)sStat.length);
        for (int i = 0; i < 8192; ++i) sBuf[i] = 0;
        event("async", CARDReadAsync(&sFile, sBuf, 8192, 8192, onRead));
        while (sAsyncResult == -100) {}
        event("cb", sAsyncResult);
        event("chan", sAsyncChan);
        event("sum", checksum(sBuf, 8192));
        event("past", CARDRead(&sFile, sBuf, 8192, 16384));
    }
    int bytes = 0, files = 0;
    event("free", CARDFreeBlocks(0, &bytes, &files));
    event("blocks", bytes / 8192);
    event("files", files);
    event("close", CARDClose(&sFile));
    event("unmount", CARDUnmount(0));
    event("unmounted", CARDOpen(0, kName, &sFile));
    put("\n");
    OSReport(sLog);
    return 3;
}
