// The records on the wire and their checks (player state, host game, event),
// the pad router for each role and phase, and the partner label's word.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "prism/pad/pad.h"
#include "src/recomp/game/online/host_game.h"
#include "src/recomp/game/online/player_state.h"
#include "tests/recomp/game/online/two_pcs.h"

namespace {

using namespace recomp;
using namespace recomp::online;
using prism::pad::HostPadStatus;

// Several values sit on the last accepted step: map 13, pos[2] 100000, choiceValue 0x100000,
// choice 31, phase 4, scene 7, pendingScene 1. The refusal cases below go one step past them, so a
// changed limit in the reader needs a change here too.
PlayerState sample() {
    PlayerState r;
    r.frame = 0x01020304;
    r.world = 3;
    r.map = 13;
    r.room = 127;
    r.pos[0] = 1.5f;
    r.pos[1] = -2.25f;
    r.pos[2] = 100000.0f;
    r.facing = 3.0f;
    r.move[0] = -0.5f;
    r.move[1] = 0;
    r.move[2] = 7;
    r.health = -3;
    r.buttons = 0x0A05;
    r.stick[0] = -128;
    r.stick[1] = 127;
    r.stick[2] = 5;
    r.stick[3] = -6;
    r.triggers[0] = 200;
    r.triggers[1] = 17;
    // Five letters without a terminator: the string read at wire offset 51 ends properly because
    // the rest of a fresh name is zero.
    std::memcpy(r.name, "Brann", 5);
    r.event.serial = 9;
    r.event.choiceCount = 2;
    r.event.choiceValue = 0x100000;
    r.event.choice = 31;
    r.event.phase = 4;
    r.scene = 7;
    r.pendingScene = 1;
    r.viewYaw = -1234;
    r.viewPitch = 255;
    return r;
}

// Sizes the buffer exactly, since the reader refuses a record one byte shorter or longer. The
// tests spoil the returned copy and leave the sample itself alone.
std::vector<u8> wire(const PlayerState& r) {
    std::vector<u8> w(kPlayerStateWireSize);
    EXPECT_EQ(writePlayerState(r, w.data(), static_cast<u32>(w.size())), kPlayerStateWireSize);
    return w;
}

TEST(PlayerStateRecord, TheWireFormIs86LittleEndianBytesAndReadsBackWhole) {
    const PlayerState r = sample();
    const std::vector<u8> w = wire(r);
    EXPECT_EQ(w[0], 0x04);  // frame, little-endian
    EXPECT_EQ(w[8], 13);    // map
    EXPECT_EQ(w[10], 127);  // room
    EXPECT_EQ(getF32(&w[11]), 1.5f);
    // Health is signed and travels as two's complement: -3 is 65536 - 3 = 0xFFFD.
    EXPECT_EQ(getU16(&w[41]), 0xFFFDu);  // health
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&w[51])), "Brann");
    EXPECT_EQ(w[80], 4);  // event phase
    EXPECT_EQ(w[85], 255);
    PlayerState back;
    ASSERT_TRUE(readPlayerState(w.data(), static_cast<u32>(w.size()), back));
    // Comparing the whole struct also catches a field without a check of its own: one that
    // sample() sets away from its default but the wire form leaves out fails here.
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
    // One byte less than the record needs: the writer reports 0 instead of writing a part.
    u8 small[85];
    EXPECT_EQ(writePlayerState(r, small, sizeof small), 0u);
}

TEST(PlayerStateRecord, RecordsThatFailACheckAreRefusedAndChangeNothing) {
    struct Case {
        const char* what;
        // Edits the encoded bytes of a record that would otherwise be accepted, so a refusal comes
        // from this one change. The lambdas capture nothing, which lets them convert to a plain
        // function pointer.
        void (*spoil)(std::vector<u8>& w);
    };
    const Case cases[] = {
        {"85 bytes", [](std::vector<u8>& w) { w.pop_back(); }},
        {"87 bytes", [](std::vector<u8>& w) { w.push_back(0); }},
        {"scene 8", [](std::vector<u8>& w) { w[81] = 8; }},
        {"pending 2", [](std::vector<u8>& w) { w[82] = 2; }},
        {"choice value past 0x100000", [](std::vector<u8>& w) { putU32(&w[75], 0x100001); }},
        {"choice 32", [](std::vector<u8>& w) { w[79] = 32; }},
        {"phase 5", [](std::vector<u8>& w) { w[80] = 5; }},
        {"world 3 map 14", [](std::vector<u8>& w) { putU16(&w[8], 14); }},
        {"world 3 room -1", [](std::vector<u8>& w) { w[10] = 0xFF; }},
    };
    for (const Case& c : cases) {
        std::vector<u8> w = wire(sample());
        c.spoil(w);
        PlayerState out;
        // A marker unlike the sample's 0x01020304: if the reader filled out before finishing its
        // checks, the frame would show it.
        out.frame = 42;
        EXPECT_FALSE(readPlayerState(w.data(), static_cast<u32>(w.size()), out)) << c.what;
        EXPECT_EQ(out.frame, 42u) << c.what;
    }
    // The seven floats lie back to back from offset 11: pos at 11, 15 and 19, facing at 23, move
    // at 27, 31 and 35. Each takes the four bad values in turn. 100001 is exact in a float, so it
    // really lies one past the limit.
    for (int i = 0; i < 7; ++i) {
        for (float bad :
             {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 100001.0f, -100001.0f}) {
            std::vector<u8> w = wire(sample());
            putF32(&w[11 + 4 * i], bad);
            PlayerState out;
            EXPECT_FALSE(readPlayerState(w.data(), static_cast<u32>(w.size()), out)) << "float " << i << " " << bad;
        }
    }
    // Map 14 is fine outside a world.
    std::vector<u8> w = wire(sample());
    // World 0 means outside a world, where the limit of 13 on the map does not apply.
    putU32(&w[4], 0);
    putU16(&w[8], 14);
    PlayerState out;
    EXPECT_TRUE(readPlayerState(w.data(), static_cast<u32>(w.size()), out));
}

TEST(PlayerStateRecord, ANameArrivesPrintableAndTerminated) {
    std::vector<u8> w = wire(sample());
    // All 16 bytes are used and none is zero. The bytes 7, 0x1B, 0x80 and 0xFF come back as
    // question marks, and the last one, '4', gives way to the terminator, which leaves 15
    // characters.
    const u8 hostile[16] = {'A', 7, 'B', 0x1B, '[', '2', 'J', 0x80, 0xFF, 'x', 'y', 'z', '1', '2', '3', '4'};
    std::memcpy(&w[51], hostile, 16);
    PlayerState out;
    ASSERT_TRUE(readPlayerState(w.data(), static_cast<u32>(w.size()), out));
    EXPECT_STREQ(out.name, "A?B?[2J??xyz123");
    EXPECT_EQ(out.name[15], 0);
}

HostGame block() {
    HostGame g;
    g.world = 4;
    g.map = 13;
    g.room = 127;
    g.umbravale = 1;
    g.scene = 2;
    g.rank = 7;
    g.pos[0] = -100000.0f;
    g.pos[1] = 5;
    g.pos[2] = 100000.0f;
    g.angle = -3.142f;
    // The pattern repeats after 256 bytes and makes shifted data visible, but it breaks the
    // checked counters: bytes 564 and 565 would be 0x34 and 0x35, big-endian 13365, far over 999.
    // The assignments below must therefore come after this loop.
    for (int i = 0; i < 944; ++i) g.progress[i] = static_cast<u8>(i);
    g.progress[564] = 0x03;
    g.progress[565] = 0xE7;  // 999
    g.progress[566] = 0x00;
    // Offsets 566 and 567 hold a big-endian 1, the lowest value accepted there; zero is refused
    // below.
    g.progress[567] = 0x01;
    g.progress[744] = g.progress[745] = g.progress[746] = 0;
    // With the three zero bytes before it this is a big-endian 64, the highest value accepted at
    // 744.
    g.progress[747] = 64;
    for (int i = 0; i < 32; ++i) g.scratch[i] = static_cast<u8>(0xF0 - i);
    return g;
}

TEST(HostGameBlock, TheWireFormDropsThePadAndReadsBack) {
    const HostGame g = block();
    u8 w[kHostGameWireSize];
    writeHostGame(g, w);
    EXPECT_EQ(getU32(w), 4u);
    EXPECT_EQ(w[9], 7);
    EXPECT_EQ(getF32(w + 10), -100000.0f);
    // Progress starts at wire offset 26 and is 944 bytes long, so scratch follows at 970, where
    // its first byte 0xF0 is checked next.
    EXPECT_EQ(w[26 + 100], 100);
    EXPECT_EQ(w[970], 0xF0);
    HostGame back;
    ASSERT_TRUE(readHostGame(w, sizeof w, back));
    EXPECT_EQ(std::memcmp(&back, &g, sizeof g), 0);
    EXPECT_FALSE(readHostGame(w, sizeof w - 1, back));
}

TEST(HostGameBlock, BlocksThatFailACheckAreRefused) {
    struct Case {
        const char* what;
        // Spoils the struct and not the bytes, so the writer has to encode bad values as they are
        // and the refusal comes from the reader.
        void (*spoil)(HostGame& g);
    };
    const Case cases[] = {
        {"world 0", [](HostGame& g) { g.world = 0; }},
        {"map 14", [](HostGame& g) { g.map = 14; }},
        {"room 128", [](HostGame& g) { g.room = 128; }},
        {"flag 2", [](HostGame& g) { g.umbravale = 2; }},
        {"scene 3", [](HostGame& g) { g.scene = 3; }},
        {"scene 8", [](HostGame& g) { g.scene = 8; }},
        {"rank 8", [](HostGame& g) { g.rank = 8; }},
        {"angle 3.2", [](HostGame& g) { g.angle = 3.2f; }},
        {"x NaN", [](HostGame& g) { g.pos[0] = std::nanf(""); }},
        {"z 100001", [](HostGame& g) { g.pos[2] = 100001.0f; }},
        {"1000 at 564", [](HostGame& g) { g.progress[564] = 0x03, g.progress[565] = 0xE8; }},
        {"0 at 566", [](HostGame& g) { g.progress[566] = 0, g.progress[567] = 0; }},
        {"1000 at 566", [](HostGame& g) { g.progress[566] = 0x03, g.progress[567] = 0xE8; }},
        {"65 at 744", [](HostGame& g) { g.progress[747] = 65; }},
    };
    for (const Case& c : cases) {
        HostGame g = block();
        c.spoil(g);
        u8 w[kHostGameWireSize];
        writeHostGame(g, w);
        HostGame out;
        EXPECT_FALSE(readHostGame(w, sizeof w, out)) << c.what;
    }
}

TEST(EventRecord, TheWireFormAndTheDriversChecks) {
    EventPacket e;
    e.block = block();
    e.serial = 3;
    // The three values from here are range ends: -1 is the lowest trigger value, 2047 the highest
    // index and 109 the highest event number. The cases step just past them.
    e.triggerValue = -1;
    e.triggerIndex = 2047;
    e.eventNumber = 109;
    u8 w[kEventWireSize];
    writeEventPacket(e, w);
    EventPacket back;
    ASSERT_TRUE(readEventPacket(w, sizeof w, back));
    EXPECT_EQ(std::memcmp(&back, &e, sizeof e), 0);
    struct Case {
        const char* what;
        void (*spoil)(EventPacket& e);
    };
    const Case cases[] = {
        {"serial 0", [](EventPacket& e) { e.serial = 0; }},
        {"start scene", [](EventPacket& e) { e.block.scene = 4; }},
        {"index 2048", [](EventPacket& e) { e.triggerIndex = 2048; }},
        {"event 110", [](EventPacket& e) { e.eventNumber = 110; }},
        {"value -2", [](EventPacket& e) { e.triggerValue = -2; }},
        {"value 65536", [](EventPacket& e) { e.triggerValue = 65536; }},
        {"bad block", [](EventPacket& e) { e.block.world = 0; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one spoiled field does not carry over into the next.
        EventPacket bad = e;
        c.spoil(bad);
        writeEventPacket(bad, w);
        EXPECT_FALSE(readEventPacket(w, sizeof w, back)) << c.what;
    }
    EXPECT_FALSE(readEventPacket(w, sizeof w - 1, back));
}

// ---- the pad router ----------------------------------------------------------

class PadRouting : public ::testing::Test {
protected:
    void SetUp() override {
        g_mem = twopcs::realMemory();
        // The hold test sets this word to 7 for an open choice; clearing it keeps that from
        // reaching another test. Memory has to be in place first.
        wr32(0x803D2D5C, 0);
        online::setSession(&s_);
    }
    // The session is a member of the fixture, so the global pointer must be dropped before the
    // fixture is destroyed.
    void TearDown() override { online::setSession(nullptr); }

    // Gives each port its own values, so a result shows where it came from: port 0 has buttons
    // 0x0110 and stick 10, port 1 has 0x0210 and 11. Port 0 alone reports no error, like a single
    // connected pad.
    static void fill(HostPadStatus* st) {
        for (int p = 0; p < 4; ++p) {
            st[p] = HostPadStatus{};
            st[p].buttons = static_cast<u16>(0x0100 * (p + 1) | 0x0010);
            st[p].stick_x = static_cast<s8>(10 + p);
            st[p].trigger_l = static_cast<u8>(50 + p);
            st[p].analog_a = 9;
            st[p].extended = 0x100u << p;
            st[p].error = p == 0 ? 0 : -1;
        }
    }
    // Links the session with a partner holding buttons. The local player is put in world 1, so the
    // argument decides whether the two share a world and the partner's pad is shown.
    void partner(u32 world) {
        s_.linked.store(true);
        s_.partnerValid = true;
        s_.partnerRecord.world = world;
        s_.partnerRecord.buttons = 0x0A00;
        s_.partnerRecord.stick[0] = -40;
        s_.partnerRecord.triggers[1] = 77;
        s_.localValid = true;
        s_.local.world = 1;
    }

    online::Session s_;
};

TEST_F(PadRouting, OfflineTheRecordsStayAsTheyAre) {
    HostPadStatus st[4], before[4];
    fill(st);
    fill(before);
    routePads(st);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(std::memcmp(&st[p], &before[p], sizeof st[p]), 0);
}

TEST_F(PadRouting, TheLocalPadGoesToTheLocalPlayersPortAndThePartnersToTheOther) {
    struct Case {
        int role;
        u32 partnerWorld;
        int own, other;
        bool partnerShown;
    };
    // Role 0 plays on port 0 and role 1 on port 1, though the physical pad is read from port 0 in
    // both. Partner worlds 2 and 0 differ from the local world 1, so the partner's port must be
    // blank.
    const Case cases[] = {{0, 1, 0, 1, true}, {1, 1, 1, 0, true}, {0, 2, 0, 1, false}, {1, 0, 1, 0, false}};
    for (const Case& c : cases) {
        s_.role.store(c.role);
        // A joiner's pad is held back in the earlier phases, so role 1 has to be in the game here.
        s_.phase.store(c.role == 1 ? online::kPhaseIn : online::kPhaseOff);
        partner(c.partnerWorld);
        HostPadStatus st[4];
        fill(st);
        routePads(st);
        EXPECT_EQ(st[c.own].buttons, 0x0110) << c.role;
        EXPECT_EQ(st[c.own].stick_x, 10);
        EXPECT_EQ(st[c.own].extended, 0x100u);
        EXPECT_EQ(st[c.other].buttons, c.partnerShown ? 0x0A00 : 0) << c.role << " world " << c.partnerWorld;
        EXPECT_EQ(st[c.other].stick_x, c.partnerShown ? -40 : 0);
        EXPECT_EQ(st[c.other].trigger_r, c.partnerShown ? 77 : 0);
        // fill() left 9 here and an extended bit below; both must be cleared, or the port's old
        // input would mix with the partner's.
        EXPECT_EQ(st[c.other].analog_a, 0);
        EXPECT_EQ(st[c.other].extended, 0u);
        EXPECT_EQ(st[0].error, 0);
        // Port 1 started with error -1 and must end at 0 even when the partner is not shown.
        EXPECT_EQ(st[1].error, 0);
        EXPECT_EQ(s_.local.buttons, 0x0110);  // the local pad goes into the record
        EXPECT_EQ(s_.local.triggers[0], 50);
    }
}

TEST_F(PadRouting, WhileTheJoinerWaitsForTheHostsGameNothingItPressesReachesTheGame) {
    s_.role.store(1);
    for (int phase : {online::kPhaseNotLinked, online::kPhaseAsking, online::kPhaseLoading}) {
        s_.phase.store(phase);
        HostPadStatus st[4];
        fill(st);
        routePads(st);
        EXPECT_EQ(st[0].buttons, 0) << phase;
        EXPECT_EQ(st[1].buttons, 0);
        EXPECT_EQ(st[0].stick_x, 0);
        EXPECT_EQ(st[0].error, 0);
        // The record sent to the partner must be blank as well, not just the game's ports.
        EXPECT_EQ(s_.local.buttons, 0);
    }
}

TEST_F(PadRouting, DuringAnEventHoldOnlyAAndBReachPort0AndNotWhileAChoiceIsOpen) {
    s_.role.store(1);
    s_.phase.store(online::kPhaseIn);
    partner(1);
    // The hold overrides the usual routing: although this is the joiner, its buttons arrive on
    // port 0, and the partner's 0x0A00 is kept off port 1.
    s_.events.hold.store(true);
    HostPadStatus st[4];
    fill(st);
    // A is 0x0100 and B is 0x0200, so of 0x0F17 just 0x0300 may pass.
    st[0].buttons = 0x0F17;
    routePads(st);
    EXPECT_EQ(st[0].buttons, 0x0300);
    EXPECT_EQ(st[1].buttons, 0);
    EXPECT_EQ(st[0].stick_x, 0);
    wr32(0x803D2D5C, 7);
    // routePads rewrote the records in place, so they are filled again; port 0 now holds A in
    // 0x0110, and even that must be dropped.
    fill(st);
    routePads(st);
    EXPECT_EQ(st[0].buttons, 0);
}

TEST_F(PadRouting, TheLabelWordHoldsItsBitsAndANegativeYCannotReachTheShownBit) {
    s_.role.store(0);
    partner(1);
    std::memcpy(s_.partnerRecord.name, "Brann", 6);
    setPartnerLabel(true, -5, 100);
    // Bit 31 is the shown flag, bits 16 to 30 hold y and the low 16 bits hold x. For x -5 and y
    // 100 that gives 0x8064FFFB.
    EXPECT_EQ(partnerLabelWord(), 0x80000000u | 100u << 16 | 0xFFFBu);
    EXPECT_EQ(s_.labelText, "Brann");
    setPartnerLabel(true, 320, -20);
    // A y of -20 becomes 0; shifted as it is, its sign bits would run into bit 31.
    EXPECT_EQ(partnerLabelWord(), 0x80000000u | 320u);
    setPartnerLabel(true, 0, 32767);
    // The largest y fills its 15 bits, 0x7FFF, and with the flag the upper half reads 0xFFFF.
    EXPECT_EQ(partnerLabelWord() >> 16, 0x8000u | 32767u);
    setPartnerLabel(false, 10, 10);
    EXPECT_EQ(partnerLabelWord(), 0u);
}

TEST_F(PadRouting, APublishedRecordKeepsThePadWorldEventStateAndName) {
    s_.role.store(0);
    s_.hostWorld = 6;
    s_.inForce.name = "A very long player name";
    s_.events.state.serial = 11;
    s_.events.state.phase = 2;
    HostPadStatus st[4];
    fill(st);
    // Must run before publishing: it puts the local pad, 0x0110, into the session's record.
    routePads(st);
    PlayerState r;
    r.frame = 77;
    // The buttons here and the serial 99 are decoys. Publishing takes the frame from r, but the
    // buttons, world, event state and name from the session.
    r.buttons = 0xFFFF;
    r.event.serial = 99;
    publishLocalState(r);
    EXPECT_TRUE(s_.localValid);
    EXPECT_EQ(s_.local.frame, 77u);
    EXPECT_EQ(s_.local.buttons, 0x0110);
    EXPECT_EQ(s_.local.world, 6u);
    EXPECT_EQ(s_.local.event.serial, 11u);
    EXPECT_EQ(s_.local.event.phase, 2);
    // Cut to 15 characters, leaving the last of the 16 bytes for the terminator.
    EXPECT_STREQ(s_.local.name, "A very long pla");
}

}  // namespace
