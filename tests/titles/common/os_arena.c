// The arena bounds are plain guest code (translated, not replaced): the host
// OSInit calls these two with the bounds it works out.
static void* sArenaLo;
static void* sArenaHi;

void OSSetArenaLo(void* lo) { sArenaLo = lo; }
void OSSetArenaHi(void* hi) { sArenaHi = hi; }
void* OSGetArenaLo(void) { return sArenaLo; }
void* OSGetArenaHi(void) { return sArenaHi; }
