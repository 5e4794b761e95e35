// The hooks on the game's functions. On the European game each runs its
// original with the game's own mirroring switched to the mirror's state; on
// the USA game they flip what the game would have flipped: the screen copy's
// texture coordinates, the stick's X, the wipes, the HUD rectangles and the
// Scryglass map's matrix, focus and camera reset.
// What a hook changes for one call it puts back when the call ends, also
// when the call unwinds.
#include <algorithm>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/mirror/mirror.h"
#include "src/recomp/game/mirror/mirror_internal.h"

namespace recomp::mirror {
namespace {

// Runs its action when the scope ends, unwinding included.
template <class F>
struct OnExit {
    F f;
    ~OnExit() { f(); }
};
template <class F>
OnExit(F) -> OnExit<F>;

// Sets a flag for one call and puts its old value back after.
struct FlagFor {
    bool& flag;
    bool old;
    FlagFor(bool& f, bool v) : flag(f), old(f) { flag = v; }
    ~FlagFor() { flag = old; }
};

// The stick record's X values (floats at + 0x44 and + 0x54).
constexpr u32 kStickX0 = 0x44, kStickX1 = 0x54, kStickSize = 0x58;
// x0 + x1 of the HUD rectangle mirrored about x = 320 (its width then moves by 16).
constexpr s32 kMirroredRectSum = 624;
constexpr s32 kMirroredRectShift = 16;

// USA addresses of the Scryglass map: the matrix the map's world table is
// drawn with, the focus byte, the camera-reset floats.
constexpr u32 kMapMatrix = 0x803A39AC;
constexpr u32 kMapFocusByte = 0x804D8230;
constexpr u32 kCameraResetPointer = 0x804D833C;
constexpr u32 kCameraResetFloat = 0x803CD138;
constexpr u32 kMatrixWords = 12;

int g_previousWriteSize = 0;
bool g_screenCopyLogged = false, g_mapLogged = false;
bool g_wipe = false, g_hudProjection = false;
bool g_mapDraw = false, g_matrixPending = false, g_mapFocus = false;
std::vector<u32> g_negated;  // objects whose stick X is negated now
u32 g_scratch = 0;           // 64 bytes of guest memory: the mirrored matrix

u32 scratch() {
    if (!g_scratch) g_scratch = hleAlloc(64, 32);
    return g_scratch;
}

// Flips the float's sign for the call; flips it back when the call left it
// as it was set.
void withSignFlipped(Ctx& c, u32 address, const char* name) {
    const u32 flipped = rd32(address) ^ 0x80000000u;
    wr32(address, flipped);
    OnExit restore{[address, flipped] {
        if (rd32(address) == flipped) wr32(address, flipped ^ 0x80000000u);
    }};
    callOriginal(c, name);
}

// The 2-player deferral: a copy held back, and the late copy running.
bool (*g_coopViews)() = nullptr;
bool g_lateCopyPending = false, g_insideLateCopy = false, g_lateCopyLogged = false;
constexpr u32 kViewCount = 0x804CFF90;

u32 viewCount() {
    const u32 a = ver::translateUsAddress(kViewCount);
    return a ? rd32(a) : 0;
}

void screenCopy(Ctx& c) {
    static const char* const kName = "fn_8005F8B8";
    if (!g_insideLateCopy && coopViewsLateCopy()) {
        if (!g_lateCopyLogged) {
            g_lateCopyLogged = true;
            logf("[mirror] 2-player views: the mirrored scene copy is made after the last view");
        }
        g_lateCopyPending = true;
        return;
    }
    if (ver::isEuropean()) return runMirrored(c, kName);
    if (!activeOnUsaGame()) return callOriginal(c, kName);
    if (!g_screenCopyLogged) {
        g_screenCopyLogged = true;
        logf("[ub] PAL rule applied: %s", "fn_8005F8B8 mirrored screen copy");
    }
    g_previousWriteSize = 0;
    u32 (*const before)(u32, int) = pipeWriteFilter;
    // The direct path would let the copy's stores pass the filter.
    closeDirectPipe();
    pipeWriteFilter = screenCopyFilter;
    OnExit restore{[before] {
        closeDirectPipe();
        pipeWriteFilter = before;
    }};
    callOriginal(c, kName);
}

// The object of the stick record: a main-memory pointer (below 0x84000000),
// whose record lies wholly in guest memory.
bool stickObject(u32 object) {
    return object >= 0x80000000u && object < 0x84000000u && isGuestRange(object, kStickSize);
}

void stickX(Ctx& c, u32 object, const char* name) {
    if (ver::isEuropean()) return runMirrored(c, name);
    if (!activeOnUsaGame() || !stickObject(object) ||
        std::find(g_negated.begin(), g_negated.end(), object) != g_negated.end())
        return callOriginal(c, name);
    g_negated.push_back(object);
    wrf32(object + kStickX0, -rdf32(object + kStickX0));
    wrf32(object + kStickX1, -rdf32(object + kStickX1));
    OnExit restore{[object] {
        wrf32(object + kStickX0, -rdf32(object + kStickX0));
        wrf32(object + kStickX1, -rdf32(object + kStickX1));
        g_negated.erase(std::find(g_negated.begin(), g_negated.end(), object));
    }};
    callOriginal(c, name);
}

void stickAtWord(Ctx& c) {
    static const char* const kName = "fn_8007F9B8";
    const u32 word = c.r[4];
    stickX(c, isGuestRange(word, 4) ? rd32(word) : 0, kName);
}
void stickAtR3(Ctx& c) { stickX(c, c.r[3], "fn_800807EC"); }
void stickAtR4(Ctx& c) { stickX(c, c.r[4], "fn_800809CC"); }

void wipe(Ctx& c) {
    static const char* const kName = "fn_80041214";
    if (ver::isEuropean()) return runMirrored(c, kName);
    FlagFor inWipe{g_wipe, activeOnUsaGame()};
    callOriginal(c, kName);
}

void wipePiece(Ctx& c) {
    const u32 x = c.r[5];
    callOriginal(c, "fn_80009148");
    if (g_wipe && isGuestRange(x, 2)) wr16(x, (640u - rd16(x)) & 0xFFFFu);
}

void hudProjection(Ctx& c) {
    static const char* const kName = "fn_80055C54";
    if (ver::isEuropean()) return runMirrored(c, kName);
    FlagFor inHud{g_hudProjection, activeOnUsaGame()};
    callOriginal(c, kName);
}

void hudRectangle(Ctx& c) {
    if (g_hudProjection && static_cast<s32>(c.r[4] + c.r[6]) == kMirroredRectSum) {
        c.r[4] += kMirroredRectShift;
        c.r[6] += kMirroredRectShift;
    }
    callOriginal(c, "set__7JUTRectFiiii");
}

// Functions whose mirroring the European code holds; the USA game's run plain.
template <const char* kName>
void europeanOnly(Ctx& c) {
    if (ver::isEuropean()) return runMirrored(c, kName);
    callOriginal(c, kName);
}
constexpr char kPanel[] = "fn_80029A74", kMapA[] = "fn_8018865C", kMapB[] = "fn_80189054";

template <const char* kName>
void scryglassMap(Ctx& c) {
    if (ver::isEuropean()) return runMirrored(c, kName);
    if (!activeOnUsaGame()) return callOriginal(c, kName);
    if (!g_mapLogged) {
        g_mapLogged = true;
        logf("[mirror] Scryglass map drawn mirrored (%s)", kName);
    }
    g_mapDraw = true;
    OnExit clear{[] { g_mapDraw = g_matrixPending = g_mapFocus = false; }};
    callOriginal(c, kName);
}
constexpr char kScryDraw[] = "fn_80029DD4", kScryDraw2[] = "fn_8002A01C";

void mapFocus(Ctx& c) {
    static const char* const kName = "fn_8001D894";
    if (!g_mapFocus || ver::isEuropean()) return callOriginal(c, kName);
    const u32 old = rd8(kMapFocusByte);
    wr8(kMapFocusByte, 1);
    OnExit restore{[old] { wr8(kMapFocusByte, old); }};
    callOriginal(c, kName);
}

void cameraResetA(Ctx& c) {
    static const char* const kName = "fn_8002A5A0";
    if (!activeOnUsaGame()) return callOriginal(c, kName);
    const u32 target = rd32(kCameraResetPointer);
    if (!isGuestRange(target, 4, regions::kMainRam)) return callOriginal(c, kName);
    withSignFlipped(c, target, kName);
}

void cameraResetB(Ctx& c) {
    static const char* const kName = "fn_8002A74C";
    if (!activeOnUsaGame()) return callOriginal(c, kName);
    withSignFlipped(c, kCameraResetFloat, kName);
}

// The map marker, called through the stub while mirrored: drawn by the
// game's fn_80164F5C at its position with x negated (a copy in the scratch
// buffer, after the map matrix's 12 words).
constexpr u32 kMarkerReturn = 0x8002B038, kMarkerDraw = 0x80164F5C, kMarkerCopy = 4 * kMatrixWords;
void mapMarker(Ctx& c) {
    static const char* const kName = "fn_80164F58";
    if (ver::isEuropean() || c.lr != kMarkerReturn) return callOriginal(c, kName);
    const u32 position = c.r[4], copy = scratch();
    if (copy && position >= 0x80000000u && position < 0x81800000u && isGuestRange(position, 12)) {
        for (u32 i = 0; i < 3; ++i) {
            const u32 w = rd32(position + 4 * i);
            wr32(copy + kMarkerCopy + 4 * i, i == 0 ? w ^ 0x80000000u : w);
        }
        c.r[4] = copy + kMarkerCopy;
    }
    callGuest(c, kMarkerDraw, c.r[3], c.r[4], c.r[5], c.r[6]);
}

struct Registrar {
    Registrar() {
        hleRegister("fn_8005F8B8", screenCopy);
        hleRegister("fn_8007F9B8", stickAtWord);
        hleRegister("fn_800807EC", stickAtR3);
        hleRegister("fn_800809CC", stickAtR4);
        hleRegister("fn_80041214", wipe);
        hleRegister("fn_80009148", wipePiece);
        hleRegister("fn_80055C54", hudProjection);
        hleRegister("set__7JUTRectFiiii", hudRectangle);
        hleRegister(kPanel, europeanOnly<kPanel>);
        hleRegister(kMapA, europeanOnly<kMapA>);
        hleRegister(kMapB, europeanOnly<kMapB>);
        hleRegister(kScryDraw, scryglassMap<kScryDraw>);
        hleRegister(kScryDraw2, scryglassMap<kScryDraw2>);
        hleRegister("fn_8001D894", mapFocus);
        hleRegister("fn_8002A5A0", cameraResetA);
        hleRegister("fn_8002A74C", cameraResetB);
        hleRegister("fn_80164F58", mapMarker);
    }
} s_registrar;

}  // namespace

u32 screenCopyFilter(u32 value, int size) {
    const int previous = g_previousWriteSize;
    g_previousWriteSize = size;
    if (size == 2 && previous == 4 && value <= 0x8000u) return 0x8000u - value;
    return value;
}

void setCoopViewsSource(bool (*twoPlayerViews)()) { g_coopViews = twoPlayerViews; }

bool coopViewsLateCopy() { return active() && g_coopViews && g_coopViews() && viewCount() > 1; }

void lateScreenCopy(Ctx& c, u32 view) {
    if (!g_lateCopyPending || view + 1 < viewCount()) return;
    g_lateCopyPending = false;
    // The game's copy (this hook again, now mirroring), then its 2D set-up
    // for the HUD that follows.
    const u32 copy = ver::translateUsAddress(0x8005F8B8), ortho = findGuestSymbol("QVDefaultOrthoView__Fv");
    const u32 steps[3] = {ver::translateUsAddress(0x80009B80), ortho, ver::translateUsAddress(0x8005DF84)};
    if (copy) {
        g_insideLateCopy = true;
        OnExit inside{[] { g_insideLateCopy = false; }};
        Ctx saved = c;
        callGuest(saved, copy);
    }
    for (const u32 step : steps)
        if (step) {
            Ctx saved = c;
            callGuest(saved, step);
        }
}

void patchGuestTable(Ctx& c) {
    if (ver::isEuropean() || !g_mapDraw || c.r[3] != kMapMatrix) return;
    const u32 copy = scratch();
    if (!copy) return;
    for (u32 i = 0; i < kMatrixWords; ++i) {
        const u32 w = rd32(kMapMatrix + 4 * i);
        wr32(copy + 4 * i, i % 4 == 0 ? w ^ 0x80000000u : w);  // the first column negated
    }
    c.r[3] = copy;
    g_matrixPending = true;
}

void clearPending() {
    if (!g_matrixPending) return;
    g_matrixPending = false;
    g_mapFocus = true;
}

void resetHooksForTests() {
    g_previousWriteSize = 0;
    g_screenCopyLogged = g_mapLogged = false;
    g_lateCopyPending = g_insideLateCopy = g_lateCopyLogged = false;
    g_wipe = g_hudProjection = false;
    g_mapDraw = g_matrixPending = g_mapFocus = false;
    g_negated.clear();
}

}  // namespace recomp::mirror
