// A title that reads its controllers the way the game does: PADInit, then
// PADRead into four 12-byte records it prefilled, then a rumble request.
typedef unsigned int u32;

#include "tests/recomp/ppc_guest/report.h"

void OSReport(const char* msg, ...);
int PADInit(void);
u32 PADRead(unsigned char* status);
void PADControlMotor(int chan, u32 cmd);

// The arena bounds are plain guest code; the host OSInit calls these.
static void* sArenaLo;
static void* sArenaHi;
void OSSetArenaLo(void* lo) { sArenaLo = lo; }
void OSSetArenaHi(void* hi) { sArenaHi = hi; }

static unsigned char sStatus[48] __attribute__((aligned(32)));

static void putHex(u32 v, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) {
        char c[2] = {kDigits[(v >> (4 * i)) & 15], 0};
        put(c);
    }
}

int main(void) {
    for (int i = 0; i < 48; ++i) sStatus[i] = 0xA0 + (i % 12);
    event("init", PADInit());
    const u32 mask = PADRead(sStatus);
    put("mask ");
    putHex(mask, 8);
    put(" bytes ");
    for (int i = 0; i < 48; ++i) putHex(sStatus[i], 2);
    put("\n");
    PADControlMotor(0, 1);
    OSReport(sLog);
    return 5;
}
