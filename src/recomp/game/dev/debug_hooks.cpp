// The hooks that switch on the retail game's debug features: report texts
// captured for the overlay, the player's debug-info and scan-box bits and
// axis vectors, the HUD test's sprite sets, the font test's projection and
// a chosen gallery screen.
#include <initializer_list>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/dev/guest_words.h"
#include "src/recomp/game/dev/hooks.h"
#include "src/recomp/game/dev/internal.h"
#include "src/recomp/game/dev/report_texts.h"
#include "src/recomp/game/dev/scratch.h"

namespace recomp::dev {
namespace {

// A guest call on the hook's own context: arguments in, the call, and the
// whole context back as it was, so the hooked function goes on unchanged.
void callOnSavedContext(Ctx& c, u32 address, std::initializer_list<u32> args, const float* f1 = nullptr) {
    const Ctx saved = c;
    int reg = 3;
    for (u32 a : args) c.r[reg++] = a;
    if (f1) c.setSingle(1, *f1);
    c.call(address);
    c = saved;
}

u32 symbol(const char* name, u32& cache) {
    if (cache == 0) cache = guestSymbol(name);
    return cache;
}

// The axis vectors at the player: its placement times its model's matrix
// into the scratch matrix, drawn 150 units long.
void drawAxes(Ctx& c, u32 actor) {
    using namespace words;
    const u32 model = rd32(actor + kActorModel);
    if (!validPointer(model, kModelMatrix + 4)) return;
    const u32 matrix = rd32(model + kModelMatrix);
    if (!validPointer(matrix, 48)) return;
    static u32 concat = 0;
    callOnSavedContext(c, symbol("PSMTXConcat", concat), {actor + kActorPlacement, matrix, kScratchMatrix});
    const float length = 150.0f;
    callOnSavedContext(c, word<kAxesDraw>(), {kScratchMatrix}, &length);
}

}  // namespace

void onReportText(Ctx& c) {
    // The game's queue is not filled: the overlay shows the text instead.
    captureReport(s32(c.r[4]), s32(c.r[5]), c.r[7], c.r[8]);
}

void onInfoDisplay(Ctx& c) {
    using namespace words;
    const u32 actor = c.r[3];
    const u32 pass = c.r[4];
    const Settings s = settings();
    const Switches& sw = switches();
    u32 bit = 0;
    if (pass == 3 && (s.scanBoxes || sw.scanBoxes)) bit = kScanBoxesBit;
    if (pass == 6 && (s.infoDisplay || sw.infoDisplay)) bit = kDebugInfoBit;
    const bool valid = validPointer(actor, kActorAxesTimer + 4);
    if (!valid) bit = 0;
    const u32 flagsAt = actor + kActorDebugFlags;
    const u32 before = bit ? rd16(flagsAt) : 0;
    if (bit) wr16(flagsAt, before | bit);
    const bool axes = valid && pass == 2 && (s.axes || sw.axes) && s32(rd32(actor + kActorAxesTimer)) <= 0;
    callOriginal(c, "fn_800B172C");
    // The bit goes back to the game's value; the other bits stay as the
    // pass left them.
    if (bit) wr16(flagsAt, (rd16(flagsAt) & ~bit) | (before & bit));
    if (axes) drawAxes(c, actor);
}

void onHudDraw(Ctx& c) {
    const int t = hudTest();
    if (c.lr == words::word<words::kHudTestCaller>() && (t == 2 || t == 3)) c.r[3] += t == 2 ? u32(-0xD90) : u32(0x510);
    callOriginal(c, "fn_8003BEEC");
}

void onOrthoView(Ctx& c) {
    static u32 ortho = 0;
    if (rd16(words::word<words::kFontTest>()) != 0) callOnSavedContext(c, symbol("QVDefaultOrthoView__Fv", ortho), {});
    callOriginal(c, "fn_8003EBB0");
}

void onGalleryScreen(Ctx& c) {
    const int g = switches().galleryParam;
    if (g >= 0) {
        logf("[dev] QV_GALLERY_PARAM: gallery screen %d instead of %d", g, s32(c.r[3]));
        c.r[3] = u32(g);
    }
    callOriginal(c, "fn_8018712C");
}

}  // namespace recomp::dev
