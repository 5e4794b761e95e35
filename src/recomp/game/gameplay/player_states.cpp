// The player states: the hooks on the player's message handler and the
// element meter, and the per-frame driver (with its test schedules, which
// fire the game's own events on given game frames).
#include "src/recomp/game/gameplay/player_states.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/gameplay/gameplay.h"
#include "src/recomp/game/gameplay/guest_restore.h"
#include "src/recomp/game/options/skip.h"
#include "support/environment.h"

namespace recomp::states {
namespace {

constexpr u32 kVoicePitch = 0x804D783C;
constexpr u32 kFearTable = 0x804D2428;
constexpr u32 kMeterX = 0x804D858C;
constexpr u32 kMeterY = 0x804D858E;
constexpr u32 kHudWord = 0x804D8434;
constexpr u32 kPoisonSlot = 65;
constexpr u32 kFearPatch = 51;

bool mainRam(u32 a) { return a >= 0x80000000u && a <= 0x817FFFFFu; }
// Wider than mainRam, which ends with the console's 24 MB: addresses from 0x81800000 up to
// 0x81F00000 pass here too.
bool eventData(u32 a) { return a >= 0x80000000u && a < 0x81F00000u; }

float getF(u32 a) {
    const u32 w = rd32(a);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
void setF(u32 a, float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    wr32(a, w);
}
s16 health(u32 actor) { return s16(rd16(actor + 0xFC)); }

struct Switches {
    bool poison = false, crawl = false, overheat = false, stateLog = false, meterLog = false;
    const char* meterForce = nullptr;
    std::vector<ScheduleItem> slot, damage, fear, elem, poisonTest, startle;
};
Switches readSwitches() {
    Switches s;
    s.poison = support::envSwitch("QV_POISON").value_or(false);
    s.crawl = support::envSwitch("QV_CRAWL_FEAR").value_or(false);
    s.overheat = support::envSwitch("QV_OVERHEAT").value_or(false);
    s.stateLog = support::envSwitch("QV_STATE_LOG").value_or(false);
    s.meterForce = support::envText("QV_METER_FORCE");
    // Forcing the meter implies logging it, because onMeterUpdate reaches the forced write in
    // meterDiagnostics only when meterLog is set.
    s.meterLog = support::envFlag("QV_METER_LOG") || s.meterForce;
    s.slot = parseSchedule(support::envText("QV_TEST_SLOT"));
    s.damage = parseSchedule(support::envText("QV_TEST_DAMAGE"));
    s.fear = parseSchedule(support::envText("QV_TEST_FEAR"));
    s.elem = parseSchedule(support::envText("QV_TEST_ELEM"));
    s.poisonTest = parseSchedule(support::envText("QV_TEST_POISON"));
    s.startle = parseSchedule(support::envText("QV_TEST_STARTLE"));
    return s;
}

// Progress of the three states, all zero when nothing runs. A target or actor of 0 means that
// state is off; heat runs from 0 to 1, and poisonCarry holds the fraction of a health point not
// yet taken.
struct State {
    u32 poisonTarget = 0;
    double poisonLeft = 0, poisonPerFrame = 0, poisonCarry = 0;
    int poisonFrames = 0;
    u32 fearActor = 0;
    double heat = 0;
    bool overheated = false;
    u32 heatActor = 0;
    u32 shake = 0;
};

StateSettings (*s_source)() = nullptr;
State s_state;
// Atomic because inputFrozen reads it from another thread; the rest of the state belongs to the
// game thread.
std::atomic<bool> s_frozen{false};
int s_lastFearSwitch = -1;
u32 s_record = 0;
bool s_recordTried = false;
bool s_switchesRead = false;
Switches s_sw;
std::string s_lastMeterLine, s_lastStateLine;

const Switches& sw() {
    if (!s_switchesRead) {
        s_sw = readSwitches();
        s_switchesRead = true;
    }
    return s_sw;
}

StateSettings settings() {
    StateSettings s = s_source ? s_source() : StateSettings{};
    s.poison = s.poison || sw().poison;
    s.crawlFear = s.crawlFear || sw().crawl;
    s.overheat = s.overheat || sw().overheat;
    return s;
}

u32 gameFn(u32 canonical) { return ver::translateUsAddress(canonical); }

// Calls a guest function from inside a hook without disturbing the hooked call: the whole register
// context is copied before and put back after, so the result is available only as the return
// value, not in c.r[3].
u32 callSaved(Ctx& c, u32 address, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0) {
    const Ctx saved = c;
    const u32 r = callGuest(c, address, a0, a1, a2);
    c = saved;
    return r;
}

u32 handler() { return gameFn(0x800AEEA8); }

// The event record, re-initialised by the game before each use; 0 when the
// extra guest memory had no room.
u32 eventRecord(Ctx& c) {
    // One 512-byte record serves every event, so fields must be filled after this call and are
    // lost at the next one. A failed allocation is remembered and not tried again.
    if (!s_recordTried) {
        s_recordTried = true;
        s_record = allocExtraGuestMemory(512, 32);
    }
    if (s_record) callSaved(c, gameFn(0x800AD3C0), s_record);
    return s_record;
}

void playSound(Ctx& c, u32 actor) { callSaved(c, gameFn(0x80189F78), 0x847, actor + 0x44); }

void startPoison(u32 actor, const StateSettings& s) {
    State& st = s_state;
    st.poisonTarget = actor;
    st.poisonLeft = s.poisonDamage;
    // With the defaults, 5 seconds give 150 frames and 25 health gives about 0.167 per frame,
    // roughly one point every six frames. Below two frames the divisor is 1, which also avoids
    // dividing by 0.
    st.poisonFrames = int(s.poisonSeconds * 30.0f + 0.5f);
    st.poisonPerFrame = st.poisonLeft / (st.poisonFrames < 2 ? 1 : st.poisonFrames);
    st.poisonCarry = 0;
    s_frozen.store(true);
    logf("[states] poisoned: %.0f health over %u frames", st.poisonLeft, unsigned(st.poisonFrames));
}

void clearPoison() {
    State& st = s_state;
    st.poisonTarget = 0;
    st.poisonLeft = st.poisonPerFrame = st.poisonCarry = 0;
    st.poisonFrames = 0;
    s_frozen.store(false);
}

void startCrawlingFear(Ctx& c, u32 actor) {
    const u32 fear = rd32(actor + 0x7E8);
    // The first word of the fear object is its mode, and 4 is the mode fearEnd waits on; an actor
    // already in it gets no second event.
    if (!mainRam(fear) || rd32(fear) == 4) return;
    if (const u32 e = eventRecord(c)) {
        wr32(e + 4, 0);
        wr32(e + 8, 0);
        wr32(e + 0xC, 2);
        callSaved(c, gameFn(0x8007CE04), fear, 0, e);
    }
    // Recorded even if the event left another mode; fearEnd drops the actor again when it finds
    // the mode is not 4.
    s_state.fearActor = actor;
    logf("[states] crawling fear: fear mode -> %u", rd32(fear));
}

// r3 the player actor, r4 the message, r5 its data.
void onMessage(Ctx& c) {
    // Copied first, because r3 is overwritten with the answer before these values are last used.
    const u32 actor = c.r[3], message = c.r[4], data = c.r[5];
    const StateSettings s = settings();
    // A message 56 that passes this test is answered with 1 here and not passed on, even when the
    // checks below refuse to start a poison, for instance because one is already running. A value
    // of 1.0 or more at data + 0xFC goes the usual way.
    if (message == 56 && s.poison && eventData(data) && mainRam(actor) && getF(data + 0xFC) < 1.0f &&
        rd32(actor + 0x3C) == 0) {
        c.r[3] = 1;
        const u32 ctrl = rd32(actor + 0x7E4);
        if (rd8(actor + 0x1142) == 0 && callSaved(c, gameFn(0x80074D60), ctrl) == 0 && getF(actor + 0x1170) == 0.0f &&
            !s_state.poisonTarget) {
            startPoison(actor, s);
            const u32 pitch = ver::translateUsAddress(kVoicePitch);
            // The pitch word is read before the sound and written back after it, so a change made
            // by the sound call does not outlast it.
            const u32 saved = rd32(pitch);
            playSound(c, actor);
            wr32(pitch, saved);
            if (const u32 e = eventRecord(c)) {
                wr32(e + 0x90, 10);
                callSaved(c, handler(), actor, 37, e);
            }
            c.r[3] = 1;
        }
        return;
    }
    gameplay::rescaleHealth(c);
    // From here r3 is read as the result, no longer the actor. A startle answered with 0 causes no
    // crawling fear.
    if (message != 2 || c.r[3] == 0 || !s.crawlFear || !eventData(data) || !mainRam(actor)) return;
    const u32 result = c.r[3];
    const u32 ghost = callSaved(c, gameFn(0x800AD504), rd32(data + 4), rd32(data + 8));
    c.r[3] = result;
    if (!eventData(ghost)) return;
    // Sign of the dot product, in the ground plane, of the vector to the ghost and the actor's
    // facing. Facing (0, 1) with the ghost 150 units behind gives -150, so it counts as behind; a
    // ghost exactly to the side gives 0 and does not.
    const float dx = getF(ghost) - getF(actor + 0x44), dz = getF(ghost + 8) - getF(actor + 0x4C);
    if (dx * getF(actor + 0xF48) + dz * getF(actor + 0xF50) < 0) {
        startCrawlingFear(c, actor);
        c.r[3] = result;
    }
}

int levelNow() {
    if (!settings().overheat || s_state.heat <= 0) return 0;
    return meterLevel(float(s_state.heat));
}

u32 meterRecord(Ctx& c) {
    const u32 m = callSaved(c, gameFn(0x800AD39C), 0);
    return mainRam(m) ? m : 0;
}

void meterDiagnostics(Ctx& c, u32 m) {
    const u32 o = c.r[3];
    // This write is not undone, unlike the level set in onMeterUpdate. It comes before that
    // function's guards, so they take the forced number as the old value to put back.
    if (sw().meterForce && m) wr16(m + 0x52, u16(std::atoi(sw().meterForce)));
    if (!mainRam(o)) return;
    char line[200];
    std::snprintf(line, sizeof line, "obj %08X +4 %u +5 %u +10 %d +14 %d +1E %d | st+52 %d st+58 %d | hudA %u y %d", o,
                  rd8(o + 4), rd8(o + 5), s32(rd32(o + 0x10)), s32(rd32(o + 0x14)), s16(rd16(o + 0x1E)),
                  m ? s16(rd16(m + 0x52)) : -1, m ? s32(rd32(m + 0x58)) : -1, rd8(c.r[13] - 0x7A32),
                  s16(rd16(ver::translateUsAddress(kHudWord))));
    if (s_lastMeterLine != line) {
        s_lastMeterLine = line;
        logf("[meter] %s", line);
    }
}

void onMeterUpdate(Ctx& c) {
    const int level = levelNow();
    // The guest call that finds the record is made only when there is a heat level to show or a
    // log to write.
    const u32 m = level || sw().meterLog ? meterRecord(c) : 0;
    if (sw().meterLog) meterDiagnostics(c, m);
    if (level && m) {
        // The heat borrows the element meter for this one call: kind and level are set, the game's
        // update runs, and the guards then restore both unless the game changed them. The inner
        // block must therefore contain the call.
        gameplay::GuestRestore<u32> kind(m + 0x58, 2);
        gameplay::GuestRestore<u16> shown(m + 0x52, u16(level));
        callOriginal(c, "fn_80045F58");
        return;
    }
    callOriginal(c, "fn_80045F58");
}

void onMeterDraw(Ctx& c) {
    if (levelNow() && s_state.overheated) {
        const u32 n = s_state.shake++;
        const u32 x = ver::translateUsAddress(kMeterX), y = ver::translateUsAddress(kMeterY);
        // The offset is added to the current position and taken off after the draw, so shakes do
        // not add up from one draw to the next.
        gameplay::GuestRestore<s16> dx(x, s16(s16(rd16(x)) + shakeX(n)));
        gameplay::GuestRestore<s16> dy(y, s16(s16(rd16(y)) + shakeY(n)));
        callOriginal(c, "fn_80046120");
        return;
    }
    callOriginal(c, "fn_80046120");
}

void fearSwitch(const StateSettings& s) {
    // Stays 1 while a crawl is still running, even if the setting has been turned off meanwhile,
    // so the patch is not pulled from under it.
    const int want = s.crawlFear || s_state.fearActor ? 1 : 0;
    if (want == s_lastFearSwitch) return;
    s_lastFearSwitch = want;
    setPatch(kFearPatch, u8(want));
    const u32 table = rd32(ver::translateUsAddress(kFearTable));
    if (!mainRam(table)) return;
    const float v = getF(table + 0xA4);
    // Only the two values this function itself deals in are replaced. Both are exact in binary, so
    // comparing floats with == is reliable here.
    if (v == 0.5f || v == 1.0f) setF(table + 0xA4, want ? 1.0f : 0.5f);
    else logf("[states] fear table value %08X unexpected, left alone", rd32(table + 0xA4));
}

// One-shot items look at the first frame only: a range such as 3@100-200 fires once, at 100. If
// the driver does not run on that frame, the item is skipped.
bool due(const ScheduleItem& i, u32 f) { return f == i.from; }

void testDriver(Ctx& c, u32 p, u32 ctrl) {
    const Switches& t = sw();
    const u32 f = skip::frameNumber();
    // Holds a value over a range and clears it on the last frame: 65@100-103 writes 65 on frames
    // 100 to 102 and 0 on 103. A single-frame item writes its value and never the 0.
    for (const ScheduleItem& i : t.slot)
        if (f >= i.from && f <= i.to) wr32(ctrl + 0x360, f == i.to && i.to != i.from ? 0 : u32(i.a));
    for (const ScheduleItem& i : t.damage)
        if (due(i, f))
            if (const u32 e = eventRecord(c)) {
                wr32(e + 0x18, u32(i.b));
                wr32(e + 0x20, u32(i.a));
                logf("[states] test damage type %d (%d): %u", i.a, i.b, callSaved(c, gameFn(0x800B9124), p, e, 0));
            }
    for (const ScheduleItem& i : t.fear)
        if (due(i, f))
            if (const u32 e = eventRecord(c)) {
                const u32 fear = rd32(p + 0x7E8);
                if (!mainRam(fear)) continue;
                setF(e + 8, 0.0f);
                wr32(e + 0xC, u32(i.a));
                callSaved(c, gameFn(0x8007CE04), fear, 0, e);
                // Set whatever mode was asked for; fearEnd runs later in the same frame and
                // forgets the actor unless the mode is 4.
                s_state.fearActor = p;
                logf("[states] test fear event %d: mode %u", i.a, rd32(fear));
            }
    for (const ScheduleItem& i : t.elem)
        if (due(i, f))
            if (const u32 e = eventRecord(c)) {
                wr32(e + 0xAC, u32(i.a));
                wr32(e + 0xB0, u32(i.b));
                logf("[states] test element hit %d (%d): %u", i.a, i.b, callSaved(c, handler(), p, 42, e));
            }
    for (const ScheduleItem& i : t.poisonTest)
        if (due(i, f)) {
            if (i.a == 1) {
                playSound(c, p);
                logf("[states] test: sound 0x847 alone, voice pitch %.2f",
                     double(getF(ver::translateUsAddress(kVoicePitch))));
            } else if (const u32 e = eventRecord(c)) {
                // Below the 1.0 limit that onMessage tests, so the message qualifies as a
                // poisoning one.
                setF(e + 0xFC, 0.5f);
                wr32(e + 0x100, 300);
                logf("[states] test mushroom: %u", callSaved(c, handler(), p, 56, e));
            }
        }
    for (const ScheduleItem& i : t.startle)
        if (due(i, f))
            if (const u32 e = eventRecord(c)) {
                // A point 150 times the facing vector away, behind for a non-zero a and in front
                // for 0, which exercises both sides of the dot product test in onMessage.
                const float d = i.a != 0 ? -150.0f : 150.0f;
                setF(e + 0x180, getF(p + 0x44) + getF(p + 0xF48) * d);
                setF(e + 0x184, getF(p + 0x48));
                setF(e + 0x188, getF(p + 0x4C) + getF(p + 0xF50) * d);
                // The position lives in the record's own tail, at 0x180 of its 512 bytes, and the
                // event points back into it, so no second allocation is needed.
                wr32(e + 4, e + 0x180);
                wr32(e + 8, u32(-1));
                logf("[states] test startle (%s): %u", i.a != 0 ? "behind" : "front", callSaved(c, handler(), p, 2, e));
            }
}

// One frame of a running poison. It ends when the frames run out, when health reaches 0 or when
// the player is another actor; clearPoison then also releases the input.
void poisonStep(u32 p, u32 ctrl) {
    State& st = s_state;
    if (!st.poisonTarget) return;
    if (p == st.poisonTarget) {
        if (st.poisonFrames > 0 && health(p) > 0) {
            // Written again on each frame, after testDriver, so a running poison wins over a slot
            // test.
            wr32(ctrl + 0x360, kPoisonSlot);
            --st.poisonFrames;
            st.poisonCarry += st.poisonPerFrame;
            if (st.poisonCarry >= 1 && st.poisonLeft > 0) {
                // Only whole points are taken and the fraction is kept for later frames, since
                // guest health is an integer.
                const int n = int(st.poisonCarry);
                st.poisonCarry -= n;
                st.poisonLeft -= n;
                const s32 h = health(p);
                // The poison cannot kill: health 3 less 5 becomes 1, and health already at 1 is
                // left alone.
                if (h >= 2) wr16(p + 0xFC, u16(std::max(1, h - n)));
            }
            return;
        }
        // Cleared only if it still holds the poison's value; anything the game has put there since
        // stays.
        if (rd32(ctrl + 0x360) == kPoisonSlot) wr32(ctrl + 0x360, 0);
        logf("[states] poison over (health %d)", health(p));
    }
    clearPoison();
}

void pitchGuard(u32 p) {
    const u32 pitch = ver::translateUsAddress(kVoicePitch);
    const float v = getF(pitch);
    // A pitch other than 1.0 is accepted while either of the two shrink values is above 0;
    // otherwise it is treated as left over and reset.
    if (v != 1.0f && getF(p + 0x1170) <= 0 && getF(p + 0x1174) <= 0) {
        logf("[states] voice pitch %.2f with Ollo not shrunk: reset to 1.0", double(v));
        setF(pitch, 1.0f);
    }
}

void fearEnd(u32 p) {
    State& st = s_state;
    if (!st.fearActor) return;
    const u32 fear = p ? rd32(p + 0x7E8) : 0;
    if (p == st.fearActor && mainRam(fear) && rd32(fear) == 4) return;
    logf("[states] crawling fear over");
    st.fearActor = 0;
}

void overheatStep(Ctx& c, u32 p, const StateSettings& s) {
    State& st = s_state;
    if (!s.overheat) {
        if (st.heat > 0 || st.overheated) {
            // Turning the option off in mid-fire must also clear the value on the burning actor,
            // because the steps below no longer run to do it.
            if (st.overheated && st.heatActor) setF(st.heatActor + 0x1008, 0.0f);
            st.heat = 0;
            st.overheated = false;
        }
        return;
    }
    // Heat belongs to one actor: a new one starts cold, and without this it would inherit a full
    // meter.
    if (p != st.heatActor) {
        st.heatActor = p;
        st.heat = 0;
        st.overheated = false;
    }
    st.heat = heatStep(st.heat, rd32(p + 0x1180), st.overheated, s);
    // A step of 1/600 lands a hair under 1 after 600 steps; the meter fills
    // on the frame the count says.
    if (st.heat >= 1.0 - 1e-9 && !st.overheated) {
        st.heat = 1;
        st.overheated = true;
        setF(p + 0x1008, 90.0f);
        u32 r = 0;
        if (const u32 e = eventRecord(c)) {
            wr32(e + 0xAC, 0);
            wr32(e + 0xB0, u32(s.overheatDamage));
            r = callSaved(c, handler(), p, 42, e);
        }
        // The overheated state holds even when the hit was refused; r is also 0 when there was no
        // event record.
        logf("[states] Hoovrix overheated: Ollo catches fire (%d damage) %s", s.overheatDamage, r ? "" : "(refused)");
    }
    if (st.overheated) {
        // Hysteresis: the state begins at 1 but ends only below 0.5. With the default cooling of
        // 1/900 per frame that is about 450 idle frames, or 150 while blowing. Until then the
        // value at 0x1008 is kept at 1 or more.
        if (st.heat < 0.5) {
            st.overheated = false;
            setF(p + 0x1008, 0.0f);
        } else if (getF(p + 0x1008) < 1.0f) {
            setF(p + 0x1008, 1.0f);
        }
    }
}

void stateLog(u32 p, u32 ctrl) {
    const u32 fear = rd32(p + 0x7E8);
    char line[200];
    std::snprintf(line, sizeof line, "ctrl %u/%u motion %u fear %u hp %d mode %u heat %.2f voice pitch %.2f",
                  rd32(ctrl + 0x310), rd32(ctrl + 0x314), rd32(p + 0xC4), mainRam(fear) ? rd32(fear) : 0, health(p),
                  rd32(p + 0x1180), s_state.heat, double(getF(ver::translateUsAddress(kVoicePitch))));
    // Compares the text without frame number and shrink value, which are added only when printing,
    // so that those two changing alone does not log a line each frame.
    if (s_lastStateLine == line) return;
    s_lastStateLine = line;
    logf("[states] f%u %s shrink %.0f", skip::frameNumber(), line, double(getF(p + 0x1170)));
}

// The static object's constructor registers the three hooks during program start-up.
struct Registrar {
    Registrar() {
        hleRegister("fn_80045F58", onMeterUpdate);
        hleRegister("fn_80046120", onMeterDraw);
        hleRegister("fn_800AEEA8", onMessage);
    }
} s_registrar;

}  // namespace

void setSettingsSource(StateSettings (*source)()) { s_source = source; }

bool inputFrozen() { return s_frozen.load(); }

// Clears host-side state only: guest memory is not written, and the event record, the cached
// switches and the last fear switch are kept.
void reset() {
    s_state = State{};
    s_frozen.store(false);
}

void frame(Ctx& c, bool playing) {
    const StateSettings s = settings();
    // Comes before the playing test, so the patch follows the setting outside the game scene as
    // well.
    fearSwitch(s);
    if (!playing) return;
    // Nothing on and nothing left over: the game's player is not looked up.
    const Switches& t = sw();
    const bool schedules = !t.slot.empty() || !t.damage.empty() || !t.fear.empty() || !t.elem.empty() ||
                           !t.poisonTest.empty() || !t.startle.empty();
    const State& st = s_state;
    // A state still running keeps the steps going after its option is turned off, so that it can
    // finish and clean up.
    if (!s.poison && !s.crawlFear && !s.overheat && !schedules && !t.stateLog && !st.poisonTarget && !st.fearActor &&
        st.heat == 0 && !st.overheated)
        return;
    static const u32 player = [] {
        const u32 a = findGuestSymbol("fn_800E9750__Q24Veld9EnManagerFl");
        return a ? a : ver::translateUsAddress(0x800E9750);
    }();
    const u32 p = callSaved(c, player, 0);
    // Checking both ends covers the actor fields used below, the highest of them at 0x1180. An
    // actor with a non-zero word at 0x3C is skipped, the same condition onMessage sets for a
    // poisoning.
    if (!mainRam(p) || !mainRam(p + 0x1200) || rd32(p + 0x3C) != 0) return;
    const u32 ctrl = rd32(p + 0x7E4);
    if (!mainRam(ctrl)) return;
    testDriver(c, p, ctrl);
    poisonStep(p, ctrl);
    if (s.poison) pitchGuard(p);
    fearEnd(p);
    overheatStep(c, p, s);
    if (sw().stateLog) stateLog(p, ctrl);
}

double heatStep(double heat, u32 mode, bool overheated, const StateSettings& s) {
    // Rates are per frame at 30 frames a second: by default filling adds 1/600 and cooling takes
    // 1/900, or three times that while blowing. Once overheated, vacuuming cools too. The upper
    // limit is not applied here but in overheatStep.
    const double cool = 1.0 / (double(s.overheatCoolSeconds) * 30.0);
    if (mode == 2 || mode == 3 || mode == 4 || mode == 6) heat -= double(s.overheatBlowCool) * cool;
    else if (mode == 1 && !overheated) heat += 1.0 / (double(s.overheatFillSeconds) * 30.0);
    else heat -= cool;
    return heat < 0 ? 0 : heat;
}

// Rounds up, so the slightest heat already shows: 0.01 gives 1, 0.55 gives 6 and 1.0 gives 10.
int meterLevel(float heat) { return heat > 0 ? int(std::ceil(heat * 10.0f)) : 0; }

// Cycles 0, 2, -1, 1, -2. The remainder is converted to int before the subtraction, since an
// unsigned result could not go below 0.
int shakeX(u32 n) { return int((7 * (n + 1)) % 5) - 2; }
// The horizontal offsets' rule taken over as it stands would give -1 on
// every draw; the vertical one cycles 1, 0, -1 instead.
int shakeY(u32 n) { return int((2 * (n + 1)) % 3) - 1; }

std::vector<ScheduleItem> parseSchedule(const char* text) {
    std::vector<ScheduleItem> out;
    if (!text) return out;
    const std::string all(text);
    size_t at = 0;
    while (at <= all.size()) {
        size_t end = all.find(',', at);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(at, end - at);
        at = end + 1;
        ScheduleItem i;
        unsigned from = 0, to = 0;
        char extra = 0;
        // The trailing %c catches junk: an item with anything after the last number converts one
        // field too many and fails the count. Forms without b set it to 0 first.
        if (std::sscanf(item.c_str(), "%d:%d@%u-%u%c", &i.a, &i.b, &from, &to, &extra) == 4 ||
            (i.b = 0, std::sscanf(item.c_str(), "%d@%u-%u%c", &i.a, &from, &to, &extra) == 3)) {
            i.from = from, i.to = to;
        } else if (std::sscanf(item.c_str(), "%d:%d@%u%c", &i.a, &i.b, &from, &extra) == 3 ||
                   (i.b = 0, std::sscanf(item.c_str(), "%d@%u%c", &i.a, &from, &extra) == 2)) {
            i.from = i.to = from;
        } else {
            continue;
        }
        // A reversed range such as 5@20-10 is dropped, like an unreadable item, and the rest of
        // the list is still used.
        if (i.to < i.from) continue;
        out.push_back(i);
    }
    return out;
}

// The -1 makes the next fearSwitch apply its value again whatever it was; the event record stays
// allocated.
void resetForTest() {
    reset();
    s_lastFearSwitch = -1;
    s_switchesRead = false;
    s_lastMeterLine.clear();
    s_lastStateLine.clear();
}

}  // namespace recomp::states
