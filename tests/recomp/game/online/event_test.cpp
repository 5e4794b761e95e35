// Event synchronisation between two linked PCs in the same world: the
// phases of both sides through one story event, the host's dialogue answer
// passed on, map changes held until both have finished; and the edge cases.
#include <gtest/gtest.h>

#include <cstdlib>

#include "src/recomp/game/online/event_sync.h"
#include "src/recomp/game/online/host_links.h"
#include "tests/recomp/game/online/two_pcs.h"

namespace {

using namespace twopcs;
using online::PlayerState;

constexpr s64 kMs = 1'000'000;
constexpr u32 kTriggerIndex = 2, kEventNumber = 12, kTriggerValue = 777;

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        module().install();
        port_ = freePort();
        unsetenv("QV_ONLINE_NOEVENTS");
        online::reloadSwitchesForTests();
    }
    void TearDown() override {
        g_mem = twopcs::realMemory();
        coop::setState(nullptr);
        online::setSession(nullptr);
        unsetenv("QV_ONLINE_NOEVENTS");
        online::reloadSwitchesForTests();
    }

    // The same trigger array on a PC; the event's trigger has flag 0x100
    // (it always needs synchronisation) and 0x80 (the host restores it).
    static u32 triggers(Pc& pc, u32 value = kTriggerValue) {
        pc.use();
        wr32(0x804D8270, kTriggers);
        wr16(0x804D8274, 4);
        for (u32 i = 0; i < 4; ++i) {
            const u32 t = kTriggers + 88 * i;
            wr32(t, i == kTriggerIndex ? 0x1C9u : 0x1u);
            wr16(t + 56, i == kTriggerIndex ? kEventNumber : 50 + i);
            wr32(t + 84, i == kTriggerIndex ? value : i);
        }
        return kTriggers + 88 * kTriggerIndex;
    }

    // One frame of a PC whose co-op step has published its player.
    void step(Pc& pc) {
        pc.use();
        online::publishLocalState(PlayerState{});
        online::frame(pc.ctx);
        pc.now += 20 * kMs;
    }
    void steps(Pc& host, Pc& join, int n) {
        for (int i = 0; i < n; ++i) {
            step(host);
            step(join);
            note(host, hostPhases_);
            note(join, joinPhases_);
        }
    }
    void note(Pc& pc, std::vector<int>& seen) {
        if (pc.session.events.state.serial == 0) return;
        const int p = pc.session.events.state.phase;
        if (seen.empty() || seen.back() != p) seen.push_back(p);
    }

    // Two PCs linked, both in world 1, scene 2.
    void inOneWorld(Pc& host, Pc& join) {
        host.playing();
        join.playing();
        step(host);
        host.use();
        online::placeAtHost(host.ctx);
        for (int i = 0; i < 60 && !(host.session.linked.load() && join.session.linked.load()); ++i) {
            step(host);
            step(join);
        }
        ASSERT_TRUE(join.session.linked.load());
        join.session.enteredWorld = 1;
        steps(host, join, 4);
        join.use();
        PlayerState r;
        ASSERT_TRUE(online::partnerState(r));
        ASSERT_EQ(r.world, 1u);
    }

    void call(Pc& pc, const char* hook, u32 r3 = 0) {
        pc.use();
        pc.ctx.r[3] = r3;
        th::hle(hook, pc.ctx);
    }

    int port_ = 0;
    std::vector<int> hostPhases_, joinPhases_;
};

TEST_F(Events, BothSidesGoThroughTheEventInStepWithTheHostsAnswerAndTheMapChangeHeld) {
    Pc host(1, port_), join(2, port_);
    inOneWorld(host, join);
    const u32 th = triggers(host), tj = triggers(join);
    host.use();
    wr32(kActor1 + 0x44, bits32(300.0f));

    // The host's game wants the trigger: it is prepared, not fired yet.
    host.use();
    EXPECT_FALSE(online::eventTriggerCheck(host.ctx, th, true));
    EXPECT_EQ(host.session.events.state.phase, 1);
    EXPECT_EQ(host.session.events.state.serial, 1u);
    EXPECT_EQ(rd32(th) & 0x80u, 0u);

    // The record reaches the joining side, which finds its trigger, moves both
    // players there and holds them.
    for (int i = 0; i < 20 && !join.session.events.moved; ++i) steps(host, join, 1);
    ASSERT_TRUE(join.session.events.moved);
    EXPECT_TRUE(join.session.events.hold.load());
    EXPECT_EQ(join.session.events.trigger, tj);
    join.use();
    EXPECT_EQ(rd32(tj) & 0xC9u, 0u);
    EXPECT_EQ(rd32(tj + 84), kTriggerValue);
    EXPECT_FLOAT_EQ(flt(rd32(kActor1 + 0x44)), 300.0f);
    EXPECT_TRUE(online::eventHoldsPlayers());
    // Its own copy fires only now; the host's still waits for it.
    EXPECT_TRUE(online::eventTriggerCheck(join.ctx, tj, false));
    call(join, "fn_8002B7BC", tj);  // the joining game runs the trigger
    EXPECT_EQ(calls(kTriggerFired), 1u);
    host.use();
    EXPECT_FALSE(online::eventTriggerCheck(host.ctx, th, true));

    // The joining side's script is ready (phase 1): the host fires and plays.
    join.use();
    wr32(0x804D8278, tj);
    wr32(0x803D2D4C, 0x2000);
    call(join, "fn_80065DDC");
    EXPECT_EQ(join.session.events.state.phase, 1);
    steps(host, join, 4);
    host.use();
    EXPECT_TRUE(online::eventTriggerCheck(host.ctx, th, true));
    call(host, "fn_8002B7BC", th);
    EXPECT_EQ(calls(kTriggerFired), 1u);  // the host's own game counter
    host.use();
    wr32(0x804D8278, th);
    wr32(0x803D2D4C, 0x1000);
    call(host, "fn_80065DDC");
    EXPECT_EQ(host.session.events.state.phase, 2);
    call(join, "fn_80065F7C");
    EXPECT_EQ(join.session.events.state.phase, 2);

    // A choice at script progress 0x10: the host's answer 2 waits until the
    // joining side has it; the joining side takes it from the host.
    host.use();
    wr32(0x803D2D5C, 7);
    wr32(0x803D2D4C, 0x1010);
    wr32(kChoiceAnswer, 2);
    call(host, "fn_800441C4");
    EXPECT_EQ(host.ctx.r[3], static_cast<u32>(-1));
    join.use();
    wr32(0x803D2D5C, 7);
    wr32(0x803D2D4C, 0x2010);
    wr32(kChoiceAnswer, 0);  // the joining player's own pick is not used
    call(join, "fn_800441C4");
    EXPECT_EQ(join.ctx.r[3], static_cast<u32>(-1));  // not relayed yet
    steps(host, join, 2);
    call(join, "fn_800441C4");
    EXPECT_EQ(join.ctx.r[3], 2u);
    EXPECT_EQ(join.session.events.state.choiceCount, 1u);
    steps(host, join, 4);
    host.use();
    wr32(kChoiceAnswer, 40);  // the game has no new answer
    call(host, "fn_800441C4");
    EXPECT_EQ(host.ctx.r[3], 2u);

    // The end: the host waits for the joining side, then both are done.
    call(host, "fn_8002BA54", th);
    EXPECT_EQ(host.session.events.state.phase, 3);
    host.use();
    EXPECT_EQ(calls(kEventEnded), 0u);
    EXPECT_TRUE(online::eventHoldsPlayers());
    call(join, "fn_8002BA54", tj);
    EXPECT_EQ(join.session.events.state.phase, 4);
    EXPECT_FALSE(join.session.events.hold.load());
    steps(host, join, 4);
    call(host, "fn_8002BA54", th);
    host.use();
    EXPECT_EQ(calls(kEventEnded), 1u);
    EXPECT_EQ(host.session.events.state.phase, 4);
    EXPECT_EQ(rd32(th) & 0x80u, 0x80u);  // the trigger's bit back
    steps(host, join, 1);

    EXPECT_EQ(hostPhases_, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(joinPhases_, (std::vector<int>{0, 1, 2, 4}));
}

TEST_F(Events, AMapChangeDuringAnEventWaitsUntilThePartnerHasFinished) {
    Pc host(1, port_), join(2, port_);
    inOneWorld(host, join);
    const u32 th = triggers(host), tj = triggers(join);
    host.use();
    online::eventTriggerCheck(host.ctx, th, true);
    for (int i = 0; i < 20 && !join.session.events.moved; ++i) steps(host, join, 1);
    ASSERT_TRUE(join.session.events.moved);
    host.use();
    wr32(kManagerScene, 5);  // the host's game asks for another scene
    join.use();
    wr32(kManagerScene, 5);  // so does the joining side's
    for (int i = 0; i < 5; ++i) {
        steps(host, join, 1);
        host.use();
        EXPECT_EQ(rd32(kCurSceneId), 2u);
        join.use();
        EXPECT_EQ(rd32(kCurSceneId), 2u);
    }
    EXPECT_TRUE(host.session.events.mapChangeHeld);
    call(join, "fn_8002BA54", tj);
    EXPECT_EQ(join.session.events.state.phase, 4);
    for (int i = 0; i < 6 && host.session.events.mapChangeHeld; ++i) steps(host, join, 1);
    EXPECT_FALSE(host.session.events.mapChangeHeld);
    EXPECT_EQ(host.session.events.state.phase, 4);
    host.use();
    EXPECT_EQ(rd32(kCurSceneId), 0u);  // the game now performs the change
}

TEST_F(Events, ARecordForAnotherWorldOrARepeatedSerialChangesNothing) {
    Pc host(1, port_), join(2, port_);
    inOneWorld(host, join);
    triggers(join);
    join.use();
    online::EventPacket e;
    e.block.world = 2;
    e.block.scene = 2;
    e.block.progress[567] = 1;
    e.serial = 5;
    e.triggerIndex = kTriggerIndex;
    e.eventNumber = kEventNumber;
    online::eventReceived(join.session, e);
    EXPECT_EQ(join.session.events.state.serial, 0u);
    e.block.world = 1;
    online::eventReceived(join.session, e);
    EXPECT_EQ(join.session.events.state.serial, 5u);
    join.session.events.state.phase = 2;
    online::eventReceived(join.session, e);
    EXPECT_EQ(join.session.events.state.phase, 2);
    e.serial = 4;
    online::eventReceived(join.session, e);
    EXPECT_EQ(join.session.events.state.serial, 5u);
    e.serial = 6;
    online::eventReceived(join.session, e);
    EXPECT_EQ(join.session.events.state.serial, 6u);
    EXPECT_EQ(join.session.events.state.phase, 0);
}

TEST_F(Events, WithoutALinkTheHostFiresAtOnceAndLetsTheMapChange) {
    Pc host(1, port_);
    host.playing();
    step(host);
    host.use();
    online::placeAtHost(host.ctx);
    const u32 t = triggers(host);
    host.use();
    EXPECT_TRUE(online::eventTriggerCheck(host.ctx, t, true));
    EXPECT_EQ(host.session.events.state.phase, 1);
    wr32(kManagerScene, 5);
    step(host);
    host.use();
    EXPECT_EQ(rd32(kCurSceneId), 0u);
    EXPECT_EQ(host.session.events.state.phase, 4);
}

TEST_F(Events, TriggersThatNeedNoSynchronisationOrAllWithEventsOffFireAsTheGameDecides) {
    Pc host(1, port_), join(2, port_);
    inOneWorld(host, join);
    const u32 t = triggers(host);
    host.use();
    const u32 plain = kTriggers + 88 * 1;  // no 0x300 bits, an untagged script
    EXPECT_TRUE(online::eventTriggerCheck(host.ctx, plain, true));
    EXPECT_FALSE(online::eventTriggerCheck(host.ctx, plain, false));
    EXPECT_TRUE(online::eventTriggerCheck(host.ctx, kTriggers + 4, true));  // not on an 88-byte step
    setenv("QV_ONLINE_NOEVENTS", "1", 1);
    online::reloadSwitchesForTests();
    EXPECT_TRUE(online::eventTriggerCheck(host.ctx, t, true));
    EXPECT_EQ(host.session.events.state.serial, 0u);
    join.use();
    EXPECT_FALSE(online::eventTriggerCheck(join.ctx, t, false));
}

TEST_F(Events, ScriptTagsAreFoundByTheirTextsAndEventsFrom110AreNeverTagged) {
    EXPECT_TRUE(online::scriptTextTagged("text <MENUOFF> more"));
    EXPECT_TRUE(online::scriptTextTagged("<OLLOSTOP>x"));
    EXPECT_TRUE(online::scriptTextTagged("<WARP>"));
    EXPECT_FALSE(online::scriptTextTagged("<MENU OFF> <OLLO> <WAR>"));
    EXPECT_FALSE(online::scriptTextTagged(""));
    Pc host(1, port_);
    host.playing();
    step(host);
    host.use();
    online::HostLinks links;
    static int asked = 0;
    links.eventScriptText = [](unsigned n, std::string& text) {
        ++asked;
        text = n == 7 || n == 120 ? "<WARP>" : "plain";
        return true;
    };
    online::setHostLinks(links);
    wr32(0x804D8270, kTriggers);
    wr16(0x804D8274, 2);
    wr32(kTriggers, 0);
    wr16(kTriggers + 56, 7);
    wr32(kTriggers + 88, 0);
    wr16(kTriggers + 88 + 56, 120);
    online::placeAtHost(host.ctx);
    online::eventTriggerCheck(host.ctx, kTriggers, true);  // tagged: an event is prepared
    EXPECT_EQ(host.session.events.state.phase, 1);
    online::eventReset();
    EXPECT_TRUE(online::eventTriggerCheck(host.ctx, kTriggers + 88, true));  // 120: as the game says
    EXPECT_EQ(host.session.events.state.serial, 0u);
    online::eventTriggerCheck(host.ctx, kTriggers, true);
    EXPECT_EQ(host.session.events.state.serial, 2u);
    EXPECT_EQ(asked, 1);  // one read of the disc per event number
    online::setHostLinks({});
}

TEST_F(Events, AnAnswerAbove31OnTheHostPassesThroughAndIsNotRecorded) {
    Pc host(1, port_), join(2, port_);
    inOneWorld(host, join);
    const u32 t = triggers(host);
    host.use();
    online::eventTriggerCheck(host.ctx, t, true);
    wr32(0x804D8278, t);
    wr32(0x803D2D4C, 0x100);
    call(host, "fn_80065DDC");
    host.use();
    wr32(0x803D2D5C, 7);
    wr32(0x803D2D4C, 0x120);
    wr32(kChoiceAnswer, 0xFFFFFFFF);
    call(host, "fn_800441C4");
    EXPECT_EQ(host.ctx.r[3], 0xFFFFFFFFu);
    EXPECT_EQ(host.session.events.state.choiceCount, 0u);
}

TEST_F(Events, AHostWhosePartnerNeverFollowsGoesOnAloneAfterTenSeconds) {
    Pc host(1, port_), join(2, port_);
    inOneWorld(host, join);
    const u32 t = triggers(host);
    triggers(join, 12345);  // the joining side's copy has another value and index
    join.use();
    wr16(kTriggers + 88 * kTriggerIndex + 56, 99);
    host.use();
    EXPECT_FALSE(online::eventTriggerCheck(host.ctx, t, true));
    for (int i = 0; i < 20; ++i) steps(host, join, 1);
    EXPECT_FALSE(join.session.events.moved);  // it never found its trigger
    host.use();
    EXPECT_FALSE(online::eventTriggerCheck(host.ctx, t, true));
    host.now += online::kPartnerEventWait + 1;
    EXPECT_TRUE(online::eventTriggerCheck(host.ctx, t, true));
    // Its end and the map change do not wait either.
    call(host, "fn_8002BA54", t);
    host.use();
    EXPECT_EQ(calls(kEventEnded), 1u);
    EXPECT_EQ(host.session.events.state.phase, 4);
}

}  // namespace
