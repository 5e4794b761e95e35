// The hook on the game's portal rectangle routine (fn_8001333C: r3 the
// portal, r4 the rectangle it writes, r5 the rectangle it lies inside):
// the game's routine under the widened projection, then the near-plane fix.
#include <atomic>
#include <cmath>
#include <numbers>
#include <optional>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/gx/widescreen.h"
#include "src/recomp/game/portal/portal.h"
#include "support/environment.h"

namespace recomp::portalFix {
namespace {

// Canonical addresses: the viewport (four halfwords) with the projection
// matrix 600 bytes on, and the view record.
constexpr u32 kViewport = 0x803A3C98;
constexpr u32 kProjectionOffset = 0x258;
constexpr u32 kViewRecord = 0x803A3820;
constexpr u32 kFieldOfView = 144;

bool (*g_setting)() = nullptr;
std::atomic<int> g_switch{-2};  // QV_PORTAL_FIX: -2 not read, -1 unset, 0 off, 1 on
u32 g_corners = 0;

bool fixOn() {
    int s = g_switch.load(std::memory_order_relaxed);
    if (s == -2) {
        const std::optional<bool> on = support::envSwitch("QV_PORTAL_FIX");
        s = on ? (*on ? 1 : 0) : -1;
        g_switch.store(s, std::memory_order_relaxed);
    }
    if (s >= 0) return s == 1;
    return !g_setting || g_setting();
}

Rect readRect(u32 a) {
    Rect r;
    for (int i = 0; i < 4; ++i) r[i] = static_cast<s16>(rd16(a + 2 * i));
    return r;
}

// The game's function at a canonical address, on a copy of the context.
u32 callGame(Ctx& c, u32 canonical, u32 a0, u32 a1 = 0) {
    Ctx copy = c;
    return callGuest(copy, ver::translateUsAddress(canonical), a0, a1);
}

void update(Ctx& c, u32 portal, u32 out, u32 clip) {
    if (!fixOn() || !isGuestRange(portal + 4, 4, regions::kMainRam) || !isGuestRange(out, 8) || !isGuestRange(clip, 8))
        return;
    if ((callGame(c, 0x8001B278, rd32(portal + 4)) & 0xFF) != 0) return;
    if (!g_corners) g_corners = hleAlloc(48, 32);
    callGame(c, 0x80018238, portal, g_corners);
    std::array<Corner, 4> corners;
    for (u32 i = 0; i < 4; ++i)
        corners[i] = {rdf32(g_corners + 12 * i), rdf32(g_corners + 12 * i + 4), rdf32(g_corners + 12 * i + 8)};
    const u32 viewport = ver::mapped<kViewport>();
    Matrix m;
    for (u32 j = 0; j < 4; ++j)
        for (u32 k = 0; k < 4; ++k) m[j][k] = rdf32(viewport + kProjectionOffset + 16 * j + 4 * k);
    const std::optional<Rect> r = clippedRect(m, corners, readRect(viewport), readRect(clip));
    if (!r) return;
    for (int i = 0; i < 4; ++i) wr16(out + 2 * i, static_cast<u32>((*r)[i]) & 0xFFFFu);
}

// The projection's rows 0 and 1 scaled for the call, put back after it
// (also when the guest thread ends inside it).
struct Widened {
    u32 rows = 0;
    u32 saved[8] = {};
    Widened() {
        if (!widescreen::active()) return;
        const u32 view = ver::mapped<kViewRecord>();
        const bool european = ver::isEuropean();
        const float x = static_cast<float>(rd32(view + (european ? 504 : 492)));
        const float width = static_cast<float>(rd32(view + (european ? 512 : 500)));
        if (!((x == 0 && width > 639) || widescreen::isCoopHalfViewport(x, width))) return;
        const double b = rdf32(view + kFieldOfView) * std::numbers::pi / 180.0;
        const double cScale = b > 0 ? widescreen::fovScaleFactor(static_cast<float>(1.0 / std::tan(b / 2))) : 1.0;
        const double dScale = widescreen::factor() * cScale;
        if (cScale == 1 && dScale == 1) return;
        rows = ver::mapped<kViewport>() + kProjectionOffset;
        for (u32 i = 0; i < 8; ++i) {
            saved[i] = rd32(rows + 4 * i);
            wrf32(rows + 4 * i, static_cast<float>(flt(saved[i]) * (i < 4 ? dScale : cScale)));
        }
    }
    ~Widened() {
        if (rows)
            for (u32 i = 0; i < 8; ++i) wr32(rows + 4 * i, saved[i]);
    }
};

void onPortalUpdate(Ctx& c) {
    const u32 portal = c.r[3], out = c.r[4], clip = c.r[5];
    Widened widened;
    callOriginal(c, "fn_8001333C");
    update(c, portal, out, clip);
}

}  // namespace

void setSettingSource(bool (*portalClipFix)()) { g_setting = portalClipFix; }
void connectConsole() { hleRegister("fn_8001333C", onPortalUpdate); }
void reloadForTests() { g_switch.store(-2, std::memory_order_relaxed); }

}  // namespace recomp::portalFix
