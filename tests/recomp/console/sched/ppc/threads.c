// Guest threads as the game uses them: producer and consumer over a message
// queue, mutex contention, priorities, sleeping and waking, a periodic alarm,
// OSYieldThread and a few frames. Every event is appended to a log that main
// prints at the end.
typedef unsigned int u32;
typedef unsigned long long u64;

typedef struct {
    u32 w[196];
} OSThread;  // 784 bytes
typedef struct {
    u32 w[8];
} OSMessageQueue;
typedef struct {
    u32 w[6];
} OSMutex;
typedef struct {
    u32 w[10];
} OSAlarm;
typedef struct {
    u32 w[2];
} OSThreadQueue;

void OSReport(const char* msg, ...);
int OSCreateThread(OSThread* t, void* (*entry)(void*), void* arg, void* stackTop, u32 stackSize, int prio, u32 attr);
int OSResumeThread(OSThread* t);
int OSSuspendThread(OSThread* t);
OSThread* OSGetCurrentThread(void);
int OSIsThreadTerminated(OSThread* t);
void OSInitThreadQueue(OSThreadQueue* q);
void OSSleepThread(OSThreadQueue* q);
void OSWakeupThread(OSThreadQueue* q);
void OSYieldThread(void);
void OSInitMessageQueue(OSMessageQueue* q, void** msgs, int count);
int OSSendMessage(OSMessageQueue* q, void* msg, int flags);
int OSJamMessage(OSMessageQueue* q, void* msg, int flags);
int OSReceiveMessage(OSMessageQueue* q, void** msg, int flags);
void OSInitMutex(OSMutex* m);
void OSLockMutex(OSMutex* m);
int OSTryLockMutex(OSMutex* m);
void OSUnlockMutex(OSMutex* m);
void OSCreateAlarm(OSAlarm* a);
void OSSetPeriodicAlarm(OSAlarm* a, u64 start, u64 period, void (*handler)(OSAlarm*, void*));
void OSCancelAlarm(OSAlarm* a);
u64 OSGetTime(void);
int OSDisableInterrupts(void);
int OSRestoreInterrupts(int level);
void VIWaitForRetrace(void);
void VISetNextFrameBuffer(void* fb);

#define BLOCK 1
#define STACK 16384

static char sLog[2048];
static u32 sLen;
static OSThread sThreads[4] __attribute__((aligned(32)));
static char sStacks[4][STACK] __attribute__((aligned(32)));
static OSMessageQueue sQueue, sAlarmQueue;
static void* sMsgs[2];
static void* sAlarmMsgs[8];
static OSMutex sMutex;
static OSThreadQueue sSleepers;
static OSAlarm sAlarm;
// Initialised small globals: built with small data they are reached through
// r13 from the threads and the alarm handler, which then must have the boot's.
static volatile u32 sAlarmCount = 100;
static volatile u32 sFirstMessage = 1;

static void put(const char* s) {
    while (*s && sLen < sizeof sLog - 1) sLog[sLen++] = *s++;
}
static void putNum(u32 v) {
    char b[12];
    int n = 0;
    do {
        b[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) {
        char c[2] = {b[--n], 0};
        put(c);
    }
}
static void event(const char* s, u32 v) {
    put(s);
    putNum(v);
    put(" ");
}

static void* producer(void* arg) {
    for (u32 i = sFirstMessage; i <= 5; ++i) {
        OSSendMessage(&sQueue, (void*)i, BLOCK);
        event("p", i);
    }
    return arg;
}

static void* consumer(void* arg) {
    for (int i = 0; i < 5; ++i) {
        void* m;
        OSReceiveMessage(&sQueue, &m, BLOCK);
        event("c", (u32)m);
    }
    return 0;
}

static void* locker(void* arg) {
    event("lock", (u32)arg);
    OSLockMutex(&sMutex);
    event("locked", (u32)arg);
    OSUnlockMutex(&sMutex);
    return 0;
}

static void* sleeper(void* arg) {
    OSSleepThread(&sSleepers);
    event("woke", (u32)arg);
    return 0;
}

static char sBigStack[1 << 20] __attribute__((aligned(32)));

// A real frame per call: the volatile local keeps gcc from making a loop.
static __attribute__((noinline)) u32 recurse(u32 n) {
    volatile u32 here = n;
    return n ? recurse(n - 1) + (here != 0) : 0;
}

static void* depth(void* arg) {
    event("depth", recurse((u32)arg));
    return 0;
}

static void onAlarm(OSAlarm* a, void* ctx) {
    ++sAlarmCount;
    OSSendMessage(&sAlarmQueue, (void*)sAlarmCount, 0);
}

static void* top(int i) { return sStacks[i] + STACK; }

// The arena bounds are plain guest code; the host OSInit calls these.
static void* sArenaLo;
static void* sArenaHi;
void OSSetArenaLo(void* lo) { sArenaLo = lo; }
void OSSetArenaHi(void* hi) { sArenaHi = hi; }

int main(void) {
    // Producer 12 beats consumer 14 beats main 16; two slots make the
    // producer wait for room.
    OSInitMessageQueue(&sQueue, sMsgs, 2);
    OSCreateThread(&sThreads[0], consumer, 0, top(0), STACK, 14, 0);
    OSCreateThread(&sThreads[1], producer, (void*)77, top(1), STACK, 12, 0);
    OSResumeThread(&sThreads[0]);
    put("| ");
    OSResumeThread(&sThreads[1]);
    event("state", ((unsigned short*)&sThreads[1])[0x2C8 / 2]);
    event("result", sThreads[1].w[0x2D8 / 4]);
    event("done", OSIsThreadTerminated(&sThreads[0]));
    put("\n");

    // Mutex contention: the better thread waits until both unlocks.
    OSInitMutex(&sMutex);
    OSLockMutex(&sMutex);
    OSLockMutex(&sMutex);
    OSCreateThread(&sThreads[2], locker, (void*)1, top(2), STACK, 10, 0);
    OSResumeThread(&sThreads[2]);
    put("u1 ");
    OSUnlockMutex(&sMutex);
    put("u2 ");
    OSUnlockMutex(&sMutex);
    event("owner", sMutex.w[2]);
    event("try", OSTryLockMutex(&sMutex));
    OSUnlockMutex(&sMutex);
    put("\n");

    // Sleepers wake in priority order; yielding to equals does nothing.
    OSInitThreadQueue(&sSleepers);
    OSCreateThread(&sThreads[0], sleeper, (void*)1, top(0), STACK, 13, 0);
    OSCreateThread(&sThreads[1], sleeper, (void*)2, top(1), STACK, 9, 0);
    OSCreateThread(&sThreads[2], sleeper, (void*)3, top(2), STACK, 16, 0);
    OSResumeThread(&sThreads[0]);
    OSResumeThread(&sThreads[1]);
    OSResumeThread(&sThreads[2]);
    OSYieldThread();
    put("wake ");
    OSWakeupThread(&sSleepers);
    put("main ");
    OSYieldThread();
    put("\n");

    // Deep guest recursion on a guest thread's host stack.
    OSCreateThread(&sThreads[3], depth, (void*)20000, sBigStack + sizeof sBigStack, sizeof sBigStack, 8, 0);
    OSResumeThread(&sThreads[3]);
    put("\n");

    // A periodic alarm: its guest handler runs as an interrupt.
    OSInitMessageQueue(&sAlarmQueue, sAlarmMsgs, 8);
    OSCreateAlarm(&sAlarm);
    OSSetPeriodicAlarm(&sAlarm, OSGetTime(), 40500000 / 100, onAlarm);
    for (int i = 0; i < 4; ++i) {
        void* m;
        OSReceiveMessage(&sAlarmQueue, &m, BLOCK);
        event("alarm", (u32)m);
    }
    OSCancelAlarm(&sAlarm);
    event("handler", sAlarm.w[0] == (u32)onAlarm);
    put("\n");

    // A few frames through the frame hand-off.
    for (int f = 0; f < 3; ++f) {
        VIWaitForRetrace();
        VISetNextFrameBuffer((void*)0x80600000);
        event("frame", f);
    }
    put("\n");
    event("arena", sArenaLo == (void*)0x81000020 && sArenaHi == (void*)0x817FAE80);
    put("\n");
    OSReport(sLog);
    return 7;
}
