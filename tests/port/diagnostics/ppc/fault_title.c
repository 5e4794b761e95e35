// A title whose guest code calls through a null function pointer two calls
// below main, with a value it passes in r3: the crash report must show the
// guest's registers and its call chain.
typedef void (*Handler)(unsigned value);

void OSReport(const char* msg, ...);

static void* sArenaLo;
static void* sArenaHi;
void OSSetArenaLo(void* lo) { sArenaLo = lo; }
void OSSetArenaHi(void* hi) { sArenaHi = hi; }

Handler volatile gHandler;
volatile int gCounter;

__attribute__((noinline)) int crash_in_guest(unsigned value) {
    gHandler(value);
    return gCounter + 1;
}

__attribute__((noinline)) int guest_caller(void) {
    const int r = crash_in_guest(0x12345678);
    return r + gCounter;
}

int main(void) {
    OSReport("before\n");
    const int r = guest_caller();
    OSReport("after\n");
    return r;
}
