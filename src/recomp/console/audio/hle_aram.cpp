// AR and ARQ replacements: ARAM is a host buffer and every request completes
// at once on the calling guest thread; its callback follows as an interrupt.
#include <cstring>

#include "src/recomp/console/audio/dsp/aram.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/sched/sched.h"
#include "src/recomp/ctx.h"

namespace recomp::audio {
namespace {

// Host pointer to a main-RAM range; null for a range that would leave the
// guest block (or the 16 KiB locked cache).
u8* mainRamRange(u32 a, u32 length) {
    if ((a >> 28) == 0xEu) return length > 0x4000u - (a & 0x3FFFu) ? nullptr : hostp(a);
    return length > kHostMemSize - (a & kHostMemMask) ? nullptr : hostp(a);
}

u32 g_refusals = 0;

void refuse(u32 address, u32 length, const char* side, const char* leaves) {
    if (g_refusals >= 16) return;
    ++g_refusals;
    logf("[audio] ARQ request %08X+%X %s %s; nothing copied", address, length, side, leaves);
}

void hle_ARInit(Ctx& c) { c.r[3] = 0x4000; }
void hle_ARGetBaseAddress(Ctx& c) { c.r[3] = 0x4000; }
void hle_ARGetSize(Ctx& c) { c.r[3] = audio::aram::kSize; }
void hle_ARAlloc(Ctx& c) { c.r[3] = audio::aram::alloc(c.r[3]); }
void hle_ARQInit(Ctx&) {}

void hle_ARQPostRequest(Ctx& c) {
    const u32 req = c.r[3], type = c.r[5], src = c.r[7], dst = c.r[8], length = c.r[9], callback = c.r[10];
    wr32(req + 0, 0);
    wr32(req + 4, c.r[4]);
    wr32(req + 8, type);
    wr32(req + 12, c.r[6]);
    wr32(req + 16, src);
    wr32(req + 20, dst);
    wr32(req + 24, length);
    wr32(req + 28, callback);
    // A range past ARAM or guest memory (a damaged request) copies nothing;
    // the callback still comes, as the game waits for it.
    if (type != 0) {
        const u8* from = audio::aram::hostPtr(src, length);
        u8* to = mainRamRange(dst, length);
        if (!from) {
            refuse(src, length, "from ARAM", "leaves ARAM");
        } else if (!to) {
            refuse(dst, length, "to main memory", "leaves guest memory");
        } else if (length) {
            watchHostWrite(dst, length, "ARQ");
            std::memmove(to, from, length);
        }
    } else {
        const u8* from = mainRamRange(src, length);
        u8* to = audio::aram::hostPtr(dst, length);
        if (!from) {
            refuse(src, length, "from main memory", "leaves guest memory");
        } else if (!to) {
            refuse(dst, length, "to ARAM", "leaves ARAM");
        } else if (length) {
            std::memmove(to, from, length);
        }
    }
    if (callback) sched::postInterrupt([callback, req](Ctx& ic) { callGuest(ic, callback, req); });
}

const HleRegistrar kRegs[] = {
    {"ARInit", hle_ARInit},       {"ARGetBaseAddress", hle_ARGetBaseAddress},
    {"ARGetSize", hle_ARGetSize}, {"ARAlloc", hle_ARAlloc},
    {"ARQInit", hle_ARQInit},     {"ARQPostRequest", hle_ARQPostRequest},
};

}  // namespace
}  // namespace recomp::audio
