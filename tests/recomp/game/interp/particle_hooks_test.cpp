// The two particle draw hooks called the way recompiled code calls them, on
// a captured frame through the graphics bridge: the game routine is a host
// function standing in for the translated body, which draws and notes what
// the hook set up around it.
#include <stdexcept>

#include "src/recomp/game/interp/particle_tags.h"
#include "src/recomp/game/interp/stream_moment.h"
#include "src/recomp/module_abi.h"
#include "tests/recomp/game/interp/capture_fixture.h"

namespace {

using namespace interp_test;

constexpr u32 kStream = 0x80500000, kPool = 0x80510000, kObject = 0x80520000;
// The stream hook tells its two kinds of caller apart by the return address in lr, so callStream
// passes one of these, or another value for a call the hook must leave alone.
constexpr u32 kFirstCaller = 0x801201F4, kSecondCaller = 0x801202F8;

class ParticleHooks;
// The module tables hold plain function pointers, so routine can reach the running fixture only
// through this pointer, which is valid from SetUp to TearDown.
ParticleHooks* g_fixture = nullptr;
// What the game routine saw while it ran.
u32 g_routineRuns = 0, g_momentSeen = 0;
s32 g_depthSeen = 0;
bool g_throw = false;

// Declared ahead because kOrig needs its address, while its body needs the complete fixture class.
void routine(Ctx& c);
// Both addresses lead to the same routine, so the counters and the exception switch serve both
// hooks.
const SymEntry kSyms[] = {{"fn_800F3120", 0x800F3120}, {"fn_80120C30", 0x80120C30}};
const FuncEntry kOrig[] = {{0x800F3120, routine}, {0x80120C30, routine}};
const GameModule kModule = {kModuleAbiVersion, "GQVE01", kOrig, 2, kSyms, 2, kOrig, 2, nullptr};

class ParticleHooks : public Capture {
protected:
    void SetUp() override {
        Capture::SetUp();
        setGameModule(&kModule);
        g_fixture = this;
        g_routineRuns = g_momentSeen = 0;
        // A depth of -1 means the routine has not run, as 0 is a real result: no scope open.
        g_depthSeen = -1;
        g_throw = false;
        ip::detail::resetParticleTagsForTest();
        wr32(kStream + 76, kPool);
        wr32(kStream + 72, kPool);
        stream = hleLookup("fn_800F3120");
        point = hleLookup("fn_80120C30");
    }
    void TearDown() override {
        ip::detail::resetParticleTagsForTest();
        setGameModule(nullptr);
        g_fixture = nullptr;
        Capture::TearDown();
    }

public:
    // A first-kind element at pool offset `offset`, its translation (x, 0, -100).
    void placeElement(u32 offset, float x) {
        putTranslation(kPool + offset + 4, x, 0, -100);
        wr32(kPool + offset, 0xE1000000u);
    }
    // Sets the registers as the game's caller would. Both r26 and r27 get the offset, so one
    // helper serves either kind.
    void callStream(u32 lr, u32 stream31, u32 offset) {
        c.lr = lr;
        c.r[31] = stream31;
        c.r[27] = c.r[26] = offset;
        stream(c);
    }
    // The position records of the tape just closed.
    std::vector<ip::MatrixRecord> positions() {
        std::vector<ip::MatrixRecord> out;
        // Reads the last closed tape, so call it only after endFrame.
        for (const ip::MatrixRecord& r : ip::detail::lastTape()->records)
            if (r.kind == ip::kKindPosition) out.push_back(r);
        return out;
    }

    HleFn stream = nullptr, point = nullptr;
};

void routine(Ctx& c) {
    ++g_routineRuns;
    // The hook's moment and scope last only while the routine runs, so they are noted here and
    // compared by the test later.
    g_momentSeen = ip::streamElementNow();
    g_depthSeen = ip::scopeDepth();
    // Drawing may change registers, and c is the caller's own context, so it is put back before
    // the routine returns or throws.
    const Ctx saved = c;
    g_fixture->drawObject(g_routineRuns % 8, 0x800F3140, 1.0f);
    c = saved;
    if (g_throw) throw std::runtime_error("the routine ended by an exception");
}

TEST_F(ParticleHooks, ElementsTheHookCannotReadAreDrawnUntouched) {
    struct Case {
        const char* what;
        u32 lr, stream, offset;
        u32 poolWord;  // the word at stream + 76 (and + 72)
    };
    // Each address fails in its own way: 0x70000000 + 0x20000000 gives 0x90000000, past memory,
    // and adding 72 or 76 to 0xFFFFFFF0 wraps round to 0x38 or 0x3C.
    const Case cases[] = {
        {"called from elsewhere", 0x80001234, kStream, 0, kPool},
        {"first kind, stream outside memory", kFirstCaller, 0x90000000, 0, kPool},
        {"first kind, element 0", kFirstCaller, kStream, 0, 0},
        {"first kind, element outside memory", kFirstCaller, kStream, 0x20000000, 0x70000000},
        {"second kind, element at the end of memory", kSecondCaller, kStream, 0, 0x817FFFC0},
        {"second kind, stream pointer wraps", kSecondCaller, 0xFFFFFFF0, 0, kPool},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        wr32(kStream + 76, k.poolWord);
        wr32(kStream + 72, k.poolWord);
        // A readable element stands at kPool in every round, so the call from elsewhere is left
        // alone for its lr, not for bad data.
        placeElement(0, 5);
        const u32 runs = g_routineRuns;
        ip::beginTape();
        callStream(k.lr, k.stream, k.offset);
        endFrame(2);
        EXPECT_EQ(g_routineRuns, runs + 1);
        EXPECT_EQ(g_depthSeen, 0) << "no scope of its own";
        EXPECT_EQ(g_momentSeen, 0u);
        for (const ip::MatrixRecord& r : positions()) {
            EXPECT_EQ(r.flag0, 0);
            EXPECT_EQ(r.flag2, 0);
        }
        // The tables are not reset between cases, so an entry left by one case would fail this one
        // or a later one.
        EXPECT_TRUE(ip::particleTagState().current.empty());
        EXPECT_TRUE(ip::particleTagState().reborn.empty());
    }
}

TEST_F(ParticleHooks, TheScopeNamesTheElementsIdOrItsAddressWithTheEarlierKeying) {
    for (const bool old : {false, true}) {
        SCOPED_TRACE(old ? "QV_STREAM_OLD" : "matched");
        ip::ParticleSwitches sw;
        sw.streamOld = old;
        // Empty tables make the element new in both rounds, yet flag0 is 1 only with the matched
        // keying.
        ip::detail::resetParticleTagsForTest(sw);
        ip::beginTape();
        placeElement(0x100, 5);
        callStream(kFirstCaller, kStream, 0x100);
        endFrame(2);
        EXPECT_EQ(g_depthSeen, 1);
        const std::vector<ip::MatrixRecord> p = positions();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].category, static_cast<u8>(ip::DrawCategory::Particle));
        EXPECT_EQ(p[0].flag0, old ? 0 : 1);
        EXPECT_EQ(p[0].flag2, 1);
        const ip::ParticleTagState& s = ip::particleTagState();
        if (old) {
            EXPECT_EQ(g_momentSeen, kPool + 0x100);
            EXPECT_TRUE(s.current.empty());
        } else {
            ASSERT_EQ(s.current.size(), 1u);
            // The id sits above the low four bits: id 1 would give 0x7F000010.
            EXPECT_EQ(g_momentSeen, 0x7F000000u | (s.current[0].id << 4));
        }
        EXPECT_EQ(ip::streamElementNow(), 0u) << "cleared after the routine";
        EXPECT_EQ(ip::scopeDepth(), 0);
    }
}

TEST_F(ParticleHooks, ARoutineEndingByAnExceptionLeavesNoScopeOpen) {
    g_throw = true;
    ip::beginTape();
    placeElement(0, 5);
    // The routine throws after drawing, so the hook has to close its scope and clear the moment
    // during unwinding.
    EXPECT_THROW(callStream(kFirstCaller, kStream, 0), std::runtime_error);
    EXPECT_EQ(ip::scopeDepth(), 0);
    EXPECT_EQ(ip::streamElementNow(), 0u);
    c.r[3] = kObject;
    EXPECT_THROW(point(c), std::runtime_error);
    EXPECT_EQ(ip::scopeDepth(), 0);
    g_throw = false;
    endFrame(2);
}

TEST_F(ParticleHooks, PointObjectsOutsideMemoryAreScopedButNotRead) {
    ip::beginTape();
    // 0x817FFFF0 lies inside memory but has only 16 bytes left before 0x81800000, too few for the
    // object.
    for (const u32 object : {0u, 0x817FFFF0u, 0xC0000000u, kObject}) {
        c.r[3] = object;
        c.lr = 0x80150000;
        point(c);
        EXPECT_EQ(g_depthSeen, 1);
    }
    endFrame(2);
    const ip::ParticleTagState& s = ip::particleTagState();
    ASSERT_EQ(s.points.size(), 1u);
    EXPECT_EQ(s.points.begin()->first, kObject);
    u32 pointDraws = 0;
    for (const ip::MatrixRecord& r : ip::detail::lastTape()->records) pointDraws += r.kind == ip::kKindDraw && r.flag1;
    // All four draws carry the point flag, though only kObject entered the table. The count also
    // proves that each call drew, since g_depthSeen would keep its 1 from the round before.
    EXPECT_EQ(pointDraws, 4u);
}

}  // namespace
