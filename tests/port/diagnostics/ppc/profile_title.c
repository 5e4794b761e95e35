// A title that spends its time in one guest function and one host function
// by turns, for the profiler: both must top its profile.
void OSReport(const char* msg, ...);
void QVHostSpin(void);

static void* sArenaLo;
static void* sArenaHi;
void OSSetArenaLo(void* lo) { sArenaLo = lo; }
void OSSetArenaHi(void* hi) { sArenaHi = hi; }

volatile unsigned gSink;

__attribute__((noipa)) unsigned hot_guest_work(unsigned n) {
    unsigned x = 1;
    for (unsigned i = 0; i < n; ++i) x = (x * 1103515245u + 12345u) ^ (x >> 7);
    return x;
}

int main(void) {
    for (int round = 0; round < 3000; ++round) {
        gSink += hot_guest_work(200000);
        QVHostSpin();
    }
    OSReport("done\n");
    return 0;
}
