#pragma once
// Guest-memory fixtures of the lighting features: the game's camera record,
// room table, player actor and shadow words at their canonical addresses; a
// stand-in game module whose "original" bodies of the hooked functions are
// the test's own; and the FIFO bytes the calling thread writes, recorded and
// decoded by the tests' own decoder.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "prism/enhanced/config.h"
#include "prism/gx/extension.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/ctx.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/lights/frame_config.h"
#include "src/recomp/game/lights/game_data.h"
#include "src/recomp/game/lights/ghost_lights.h"
#include "src/recomp/game/lights/install.h"
#include "src/recomp/game/lights/light_list.h"
#include "src/recomp/game/lights/map_lamps.h"
#include "src/recomp/game/lights/ranking.h"
#include "src/recomp/game/lights/scene_tags.h"
#include "src/recomp/game/lights/shadow_camera.h"
#include "src/recomp/game/lights/world_effects.h"
#include "src/recomp/game/lights/world_lights.h"
#include "src/recomp/module_abi.h"
#include "tests/recomp/game/lights/fifo_decoder.h"

namespace lightstest {

using namespace recomp;

// ---- guest data ---------------------------------------------------------------------------

inline void putVec3(u32 a, float x, float y, float z) {
    wrf32(a, x);
    wrf32(a + 4, y);
    wrf32(a + 8, z);
}

inline constexpr u32 kCamera = lights::kCameraRecord;
inline constexpr u32 kRoomTable = 0x80700000;  // where the fixture keeps the table the pointer names
inline constexpr u32 kPlayer = 0x80710000;
inline constexpr u32 kRoomRecord = 0x80720000;
inline constexpr u32 kShadowRecord = 0x80730000;  // the shadow-camera function's argument

// The camera at eye looking at target, with a view matrix made the same way
// worldToView makes its frame (rows right, up, back; world to view).
inline void setCamera(const float eye[3], const float target[3]) {
    putVec3(kCamera + lights::kCameraEye, eye[0], eye[1], eye[2]);
    putVec3(kCamera + lights::kCameraTarget, target[0], target[1], target[2]);
    float f[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    const float l = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float& v : f) v /= l;
    const float h = std::sqrt(f[0] * f[0] + f[2] * f[2]);
    const float r[3] = {f[2] / h, 0, -f[0] / h};
    const float u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
    const float* rows[3] = {r, u, f};
    for (int i = 0; i < 3; ++i) {
        const float t = -(rows[i][0] * eye[0] + rows[i][1] * eye[1] + rows[i][2] * eye[2]);
        for (int k = 0; k < 3; ++k) wrf32(kCamera + 396 + 16 * i + 4 * k, rows[i][k]);
        wrf32(kCamera + 396 + 16 * i + 12, t);
    }
}

// Room i's box as the game keeps it (integers).
inline void setRoom(u32 i, const int mn[3], const int mx[3]) {
    wr32(lights::kRoomTablePointer, kRoomTable);
    const u32 e = kRoomTable + i * lights::kRoomEntryBytes;
    for (u32 k = 0; k < 3; ++k) {
        wr32(e + 8 + 4 * k, u32(mn[k]));
        wr32(e + 20 + 4 * k, u32(mx[k]));
    }
}

inline void setPlayer(float x, float y, float z) {
    wr32(lights::kPlayerActorPointer, kPlayer);
    putVec3(kPlayer + 68, x, y, z);
}

// ---- the game module's stand-in -------------------------------------------------------------

// The hooked functions the lighting registers, with bodies the test sets,
// and the game functions the lighting calls (the room's presence test and
// the room-light test), each a body the test sets too.
inline const char* const kHooked[] = {"fn_8000BB98", "fn_80029050", "fn_800293A8", "fn_8005D984",
                                      "fn_8005D8CC", "fn_8005DCA0", "fn_8005DD50", "getResource__10JKRArchiveFUlPCc",
                                      "fn_8015FE9C", "fn_80029250", "fn_800C0F08", "fn_80081BCC",
                                      "fn_80018D78", "fn_8001CE1C"};
inline constexpr u32 kHookedAddr[] = {0x8000BB98, 0x80029050, 0x800293A8, 0x8005D984, 0x8005D8CC,
                                      0x8005DCA0, 0x8005DD50, 0x80300000, 0x8015FE9C, 0x80029250,
                                      0x800C0F08, 0x80081BCC, 0x80018D78, 0x8001CE1C};
inline constexpr size_t kHookedCount = 12;  // the rest are called, not hooked
inline constexpr size_t kFunctionCount = 14;

inline std::function<void(Ctx&)>& body(size_t i) {
    static std::function<void(Ctx&)> bodies[kFunctionCount];
    return bodies[i];
}
inline size_t hookIndex(const char* name) {
    for (size_t i = 0; i < kFunctionCount; ++i)
        if (std::strcmp(kHooked[i], name) == 0) return i;
    ADD_FAILURE() << name;
    return 0;
}
inline void setBody(const char* name, std::function<void(Ctx&)> f) { body(hookIndex(name)) = std::move(f); }

template <size_t I>
void original(Ctx& c) {
    if (body(I)) body(I)(c);
}

struct StandInGame {
    template <size_t... I>
    static std::array<FuncEntry, sizeof...(I)> entries(std::index_sequence<I...>) {
        return {FuncEntry{kHookedAddr[I], &original<I>}...};
    }
    template <size_t... I>
    static std::array<SymEntry, sizeof...(I)> symbols(std::index_sequence<I...>) {
        return {SymEntry{kHooked[I], kHookedAddr[I]}...};
    }
    std::array<FuncEntry, kFunctionCount> orig = entries(std::make_index_sequence<kFunctionCount>());
    std::array<SymEntry, kFunctionCount> syms = symbols(std::make_index_sequence<kFunctionCount>());
    // The called functions by address, sorted (the ghost message function
    // is called by the ghost hunt's beam message too).
    std::array<FuncEntry, 3> funcs = {FuncEntry{0x80018D78, &original<12>}, FuncEntry{0x8001CE1C, &original<13>},
                                      FuncEntry{0x800C0F08, &original<10>}};
    GameModule module{kModuleAbiVersion, "GQVE01",    funcs.data(), 3,      syms.data(),
                      kFunctionCount,    orig.data(), kHookedCount, nullptr};
};
inline StandInGame& standIn() {
    static StandInGame g;
    return g;
}

// The hook registered under a name (install() registers them).
inline void callHook(const char* name, Ctx& c) {
    const HleFn fn = hleLookup(name);
    ASSERT_NE(fn, nullptr) << name;
    fn(c);
}

// ---- the FIFO ------------------------------------------------------------------------------

// Records what the calling thread writes between start and stop.
class FifoCapture {
public:
    void start() {
        bytes_.assign(1 << 20, 0);
        prism_fifo_begin_recording(bytes_.data(), uint32_t(bytes_.size()));
    }
    fifotest::Decoded stop() {
        const uint32_t n = prism_fifo_end_recording();
        fifotest::Decoder d;
        fifotest::Decoded out = d.decode(bytes_.data(), n);
        EXPECT_EQ(out.error, "");
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
};

// The commands as short texts ("52:1", "53:n", "54", "39:w,h", "3A", "55:0").
inline std::vector<std::string> texts(const std::vector<fifotest::Extension>& list) {
    std::vector<std::string> out;
    char t[48];
    for (const fifotest::Extension& e : list) {
        switch (e.sub) {
            case 0x0052:
                std::snprintf(t, sizeof t, "52:%u", e.u8(0));
                break;
            case 0x0055:
                std::snprintf(t, sizeof t, "55:%u", e.u8(0));
                break;
            case 0x0053:
                std::snprintf(t, sizeof t, "53:%u", e.u8(0));
                break;
            case 0x0054:
                std::snprintf(t, sizeof t, "54");
                break;
            case 0x0039:
                std::snprintf(t, sizeof t, "39:%u,%u", e.be32(0), e.be32(4));
                break;
            case 0x003A:
                std::snprintf(t, sizeof t, "3A");
                break;
            default:
                std::snprintf(t, sizeof t, "%04X", e.sub);
        }
        out.push_back(t);
    }
    return out;
}

// ---- the fixture --------------------------------------------------------------------------

class Lighting : public ::testing::Test {
protected:
    void SetUp() override {
        u8* mem = allocGuestMemory();
        ASSERT_NE(mem, nullptr);
        std::memset(mem, 0, kMem1Size);
        setGameModule(&standIn().module);
        for (size_t i = 0; i < kFunctionCount; ++i) body(i) = nullptr;
        lights::install({&readSettings, nullptr});
        gx::detail::resetForTest();
        resetLighting();
        const float eye[3] = {0, 100, 500}, target[3] = {0, 100, 0};
        setCamera(eye, target);
    }
    void TearDown() override {
        setGameModule(nullptr);
        resetLighting();
        settings() = lights::LightingSettings{};
    }
    static void resetLighting() {
        prism::enhanced::detail::reset_config_for_test();
        lights::detail::resetFrameConfigForTest();
        lights::detail::resetLightListForTest();
        lights::detail::resetRankingForTest();
        lights::detail::resetSceneTagsForTest();
        lights::detail::resetShadowCameraForTest();
        lights::detail::resetGhostLightsForTest();
        lights::detail::resetGhostEventsForTest();
        lights::detail::resetWorldEffectsForTest();
        lights::detail::resetMapLampsForTest();
        lights::detail::resetWorldLightsForTest();
        lights::detail::resetWorldSourcesForTest();
        lights::setMapTablesReader(nullptr);
    }
    static lights::LightingSettings& settings() {
        static lights::LightingSettings s;
        return s;
    }
    static lights::LightingSettings readSettings() { return settings(); }
    // Enhanced lighting on (or off) in the settings, published.
    void enable(bool on = true) {
        settings().enabled = on;
        lights::publishFrameConfig();
    }
    FifoCapture fifo;
};

}  // namespace lightstest
