// The AR, ARQ and DSP calls the audio titles make (their stubs are in
// sdk_stubs.S), and the report every title builds.
#ifndef TANDRY_TESTS_RECOMP_AUDIO_PPC_AUDIO_SDK_H
#define TANDRY_TESTS_RECOMP_AUDIO_PPC_AUDIO_SDK_H

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

typedef struct ARQRequest {
    struct ARQRequest* next;
    u32 owner, type, priority, source, dest, length;
    void (*callback)(u32);
} ARQRequest;

#include "tests/recomp/ppc_guest/report.h"

void OSReport(const char* msg, ...);
u32 ARInit(u32* stack, u32 entries);
u32 ARAlloc(u32 length);
u32 ARGetSize(void);
void ARQInit(void);
void ARQPostRequest(ARQRequest* r, u32 owner, u32 type, u32 prio, u32 src, u32 dst, u32 length, void (*cb)(u32));
u32 DSPSendCommands__FPUlUl(u32* words, u32 count);
void DSPReleaseHalt__Fv(void);

#endif
