// Event synchronisation: the trigger check, the per-frame step, the record
// on the wire and the five hooks on the game's event functions.
#include "src/recomp/game/online/event_sync.h"
#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/memory.h"

#include <cmath>
#include <cstring>
#include <string>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/online/host_links.h"
#include "src/recomp/game/online/join.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/online/packet.h"
#include "support/environment.h"

namespace recomp::online {
namespace {

// In the unit of s.now(); eventStep compares the time since the last send with it.
constexpr s64 kResend = 150'000'000;
constexpr u32 kTriggerArray = 0x804D8270, kTriggerCount = 0x804D8274, kCurrentTrigger = 0x804D8278;
using addr::kChoiceOpen;
using addr::kCurSceneId;
using addr::kManagerScene;
using addr::kManagerState;
using addr::kScriptProgress;
constexpr u32 kTriggerSize = 88;

// -1 until QV_ONLINE_NOEVENTS has been read, then 0 or 1.
int g_noEvents = -1;

bool noEvents() {
    if (g_noEvents < 0) g_noEvents = support::envFlag("QV_ONLINE_NOEVENTS") ? 1 : 0;
    return g_noEvents == 1;
}

// The partner's event phase for our event, or -1 when it has none for it.
int partnerPhase(const Session& s) {
    // The serial must match, or the phase the partner reached in an earlier event would count for
    // this one.
    if (!s.partnerValid || s.partnerRecord.event.serial != s.events.state.serial) return -1;
    return s.partnerRecord.event.phase;
}

bool tagged(Session& s, u32 eventNumber) {
    if (eventNumber >= 110) return false;
    // A negative entry means this event's script has not been searched yet; after that the stored
    // 0 or 1 answers. The limit of 110 is the one readEventPacket puts on numbers from the wire.
    s8& t = s.events.tagged[eventNumber];
    if (t < 0) {
        std::string text;
        const bool have = hostLinks().eventScriptText && hostLinks().eventScriptText(eventNumber, text);
        t = have && scriptTextTagged(text) ? 1 : 0;
    }
    return t == 1;
}

// Either of the flag bits 0x100 and 0x200 is enough; otherwise the script's tags decide, looked up
// by the event number at + 56.
bool needsSync(Session& s, u32 trigger) { return (rd32(trigger) & 0x300u) != 0 || tagged(s, rd16(trigger + 56)); }

// The host has waited long enough for a partner that does not follow.
bool partnerTooSlow(Session& s) {
    EventSync& e = s.events;
    // Giving up lasts for the rest of the event, so a later wait in it does not hold the host
    // again. Preparing the next event clears it.
    if (e.waitGaveUp) return true;
    const s64 now = s.now();
    // The clock starts at the first call that finds waitSince 0, not when the event begins. A new
    // wait therefore has to zero it first, as onEventEnd does.
    if (e.waitSince == 0) e.waitSince = now;
    if (now - e.waitSince <= kPartnerEventWait) return false;
    e.waitGaveUp = true;
    logf("[online-event] the partner did not follow event %u serial %u for 10 s: going on alone", e.record.eventNumber,
         e.state.serial);
    return true;
}

void moveBothToEvent(Session& s, Ctx& c) {
    const EventPacket& r = s.events.record;
    placePlayers(c, r.block);
    writeScratch(r.block);
    logf("[online-event] both players moved to map %u room %u for event %u serial %u", r.block.map, r.block.room,
         r.eventNumber, r.serial);
}

void moveInto(Session& s, Ctx& c, u32 trigger) {
    EventSync& e = s.events;
    e.trigger = trigger;
    moveBothToEvent(s, c);
    // Clears four flag bits and keeps the rest, so 0x3C9 becomes 0x300. The value at + 84 is then
    // taken from the host's record, so both games run the trigger with the same one.
    wr32(trigger, rd32(trigger) & ~(0x01u | 0x08u | 0x40u | 0x80u));
    wr32(trigger + 84, static_cast<u32>(e.record.triggerValue));
    // On the joining side, eventTriggerCheck does not let the trigger fire and eventHoldsPlayers
    // does not hold anyone until this is set.
    e.moved = true;
    e.hold.store(true);
}

// Looks for the host's trigger in this game's array. The event number must match; the host's index
// wins, and the first entry with the same value is the fallback. With index 5 and value 12, entry
// 2 (same number, value 12) is only remembered, and is returned if entry 5 carries another number.
// 0 means not found, and eventStep searches again on its next call.
u32 findTrigger(const EventPacket& r) {
    const u32 array = rd32(kTriggerArray);
    const u32 count = rd16(kTriggerCount);
    if (!isMainRam(array) || count < 1 || count > 2048) return 0;
    u32 byValue = 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 t = array + kTriggerSize * i;
        if (rd16(t + 56) != r.eventNumber) continue;
        if (i == r.triggerIndex) return t;
        if (!byValue && static_cast<s32>(rd32(t + 84)) == r.triggerValue) byValue = t;
    }
    return byValue;
}

}  // namespace

// One tag anywhere in the text is enough, spelled exactly so, capitals and brackets included.
bool scriptTextTagged(const std::string& text) {
    return (text.size() > 8 && text.find("<MENUOFF>") != std::string::npos) ||
           (text.size() > 10 && text.find("<OLLOSTOP>") != std::string::npos) ||
           (text.size() >= 6 && text.find("<WARP>") != std::string::npos);
}

// The address must be the start of an entry: array + 176 gives 2 (176 / 88) if the count is above
// 2, while array + 180 lies inside an entry and gives -1.
int triggerIndex(u32 trigger) {
    const u32 array = rd32(kTriggerArray);
    const u32 count = rd16(kTriggerCount);
    if (!isMainRam(array) || count > 2048 || trigger < array) return -1;
    const u32 off = trigger - array;
    if (off % kTriggerSize != 0 || off / kTriggerSize >= count) return -1;
    return static_cast<int>(off / kTriggerSize);
}

bool eventSyncEnabled(const Session& s) { return s.role.load() >= 0 && !noEvents(); }
// Serial 0 means no event. The host's phases are 1 prepared, 2 script ready and playing, 3 at the
// end and waiting for the partner, 4 finished. The joining side goes from 0 received to 1 script
// ready, 2 script started and 4 finished.
bool eventInProgress(const Session& s) { return s.events.state.serial != 0 && s.events.state.phase != 4; }
u32 eventWorld(const Session& s) { return s.events.state.serial != 0 ? s.events.record.block.world : 0; }

// serialCounter is left alone: the partner ignores a serial that is not newer than its last, so
// numbering must go on across a reset. The tag answers stay as well.
void eventReset(Session& s) {
    EventSync& e = s.events;
    e.record = EventPacket{};
    e.state = EventState{};
    e.trigger = 0;
    e.scriptReady = 0;
    e.moved = false;
    e.hold.store(false);
    e.mapChangeHeld = false;
    e.restoreBit = false;
    e.lastSent = 0;
    e.waitSince = 0;
    e.waitGaveUp = false;
}

void eventLocalReset(Session& s) {
    EventSync& e = s.events;
    e.hold.store(false);
    e.moved = false;
    e.trigger = 0;
    e.scriptReady = 0;
    e.mapChangeHeld = false;
    // Only the host forgets the event itself. The joining side keeps record and state, and with
    // trigger 0 and moved false, eventStep can find the trigger and move the players in again.
    if (s.role.load() == 0) {
        e.record = EventPacket{};
        e.state = EventState{};
    }
}

void sendEvent(Session& s) {
    // Only the host sends records. A call without a link does nothing, and eventStep repeats the
    // record while the event lasts.
    if (!s.transport || !s.linked.load() || s.role.load() != 0) return;
    u8 wire[kEventWireSize];
    writeEventPacket(s.events.record, wire);
    sendPacket(s, kEvent, wire, sizeof wire, s.partner);
}

void eventReceived(Session& s, const EventPacket& r) {
    EventSync& e = s.events;
    if (r.block.world != localWorld(s)) return;
    // The host repeats its record, so the same serial (difference 0) must not restart the event.
    // The signed difference also survives wrap-around: 1 after 0xFFFFFFFF gives 2 and counts as
    // newer.
    if (e.state.serial != 0 && static_cast<s32>(r.serial - e.state.serial) <= 0) return;
    e.record = r;
    e.state = EventState{};
    e.state.serial = r.serial;
    // With no trigger and moved false, eventStep starts searching for the trigger.
    e.trigger = 0;
    e.scriptReady = 0;
    e.moved = false;
    e.hold.store(false);
    logf("[online-event] received event %u serial %u map %u room %u", r.eventNumber, r.serial, r.block.map,
         r.block.room);
}

// Turns the game's own answer for a trigger (game) into the one both players can act on. The
// joining side fires only the event the host announced. The host prepares the event on the first
// yes, answers no while the partner gets ready, and yes once it is.
bool eventTriggerCheck(Session& s, Ctx& c, u32 trigger, bool game) {
    EventSync& e = s.events;
    const bool joiningSide = s.role.load() == 1;
    const int index = triggerIndex(trigger);
    if (joiningSide && trigger == e.trigger && e.state.serial != e.lastLoggedSerial) {
        logf("[online-event] guest trigger check serial %u active %u moved %u phase %u cinematic %u index %d",
             e.state.serial, eventInProgress(s) ? 1u : 0u, e.moved ? 1u : 0u, e.state.phase,
             tagged(s, e.record.eventNumber) ? 1u : 0u, index);
        e.lastLoggedSerial = e.state.serial;
    }
    if (!eventSyncEnabled(s) || index < 0 || !needsSync(s, trigger)) return game;
    // Phase 0 only: once the script is ready here (phase 1), the trigger must not fire a second
    // time.
    if (joiningSide) return eventInProgress(s) && e.moved && trigger == e.trigger && e.state.phase == 0;
    if (eventInProgress(s)) {
        // One event at a time: while one runs, other triggers that need synchronising are refused.
        if (trigger != e.trigger) return false;
        // A partner phase above 0 means its script is ready. Without a link there is nobody to
        // wait for.
        if (!s.linked.load() || partnerPhase(s) > 0) return true;
        return partnerTooSlow(s);
    }
    if (!game) return false;
    if (coop::callGuest(c, guestSymbol("fn_8002BBC4"), {trigger, 0}) != 1) return false;
    HostGame block;
    // Without a block there is nothing to send, so the event runs on the host alone and the state
    // stays as it was.
    if (!buildHostGame(s, c, block)) return true;
    e.record.block = block;
    e.record.serial = ++e.serialCounter;
    e.record.triggerValue = static_cast<s32>(rd32(trigger + 84));
    e.record.triggerIndex = static_cast<u16>(index);
    e.record.eventNumber = static_cast<u16>(rd16(trigger + 56));
    e.state = EventState{};
    e.state.serial = e.record.serial;
    e.state.phase = 1;
    e.trigger = trigger;
    e.scriptReady = 0;
    // Bit 0x80 is cleared while the event runs; onEventEnd sets it again if it was set here.
    e.restoreBit = (rd32(trigger) & 0x80u) != 0;
    wr32(trigger, rd32(trigger) & ~0x80u);
    // Lets eventStep send this record without waiting out the interval since the previous event's
    // last send.
    e.lastSent = 0;
    e.waitSince = 0;
    e.waitGaveUp = false;
    moveBothToEvent(s, c);
    logf("[online-event] host prepared event %u serial %u map %u room %u", e.record.eventNumber, e.record.serial,
         block.map, block.room);
    // With a partner the trigger does not fire yet; the later checks above decide when. Alone it
    // fires at once.
    return !s.linked.load();
}

void eventStep(Session& s, Ctx& c) {
    if (!eventSyncEnabled(s)) return;
    EventSync& e = s.events;
    if (s.role.load() == 1) {
        // The move waits until this game is in the event's world, not entering, and in the manager
        // state and scene tested here, because it writes into the running game.
        if (eventInProgress(s) && e.record.block.world == localWorld(s) && !s.entering && rd32(kManagerState) == 2 &&
            rd32(kCurSceneId) == 2) {
            if (e.trigger && !e.moved) {
                moveInto(s, c, e.trigger);
            } else if (!e.trigger) {
                const u32 found = findTrigger(e.record);
                if (found && !e.moved) moveInto(s, c, found);
            }
        }
        if (eventInProgress(s) || e.mapChangeHeld) {
            // A current scene that differs from the manager's is a map change under way. Writing 2
            // back on each step holds it; nothing in this branch lets it go again, the two resets
            // do.
            if (rd32(kCurSceneId) != rd32(kManagerScene)) e.mapChangeHeld = true;
            if (e.mapChangeHeld) wr32(kCurSceneId, 2);
        }
        return;
    }
    const s64 now = s.now();
    // No receipt is awaited: the record goes out again at each interval until the event is
    // finished, which makes up for lost packets.
    if (eventInProgress(s) && s.linked.load() && now - e.lastSent > kResend) {
        sendEvent(s);
        e.lastSent = now;
    }
    if (eventInProgress(s) && rd32(kCurSceneId) != rd32(kManagerScene)) {
        e.mapChangeHeld = true;
        wr32(kCurSceneId, 2);
    }
    // The order matters: partnerTooSlow starts the waiting clock, so it is asked last, when the
    // link is up and the partner has not finished. Releasing the change also finishes the event
    // here, without onEventEnd.
    if (e.mapChangeHeld && (!s.linked.load() || partnerPhase(s) == 4 || e.waitGaveUp || partnerTooSlow(s))) {
        wr32(kCurSceneId, 0);
        e.mapChangeHeld = false;
        e.state.phase = 4;
        logf("[online-event] host finished event %u serial %u (both ready for map change)", e.record.eventNumber,
             e.state.serial);
    }
}

bool eventHoldsPlayers(const Session& s) {
    const EventSync& e = s.events;
    if (!eventSyncEnabled(s) || !eventInProgress(s)) return false;
    if (s.role.load() == 1 && !e.moved) return false;
    const u8 p = e.state.phase;
    // Phase 2, the script playing, does not hold the players by itself; then a held map change, a
    // running transition or bit 0x10 in player 1's word at + 0x40 does.
    if (p == 0 || p == 1 || p == 3 || e.mapChangeHeld || rd32(addr::kTransition) != 0) return true;
    const u32 p1 = coop::playerActor(0);
    return p1 != 0 && (rd32(p1 + 0x40) & 0x10u) != 0;
}

// ---- the public forms --------------------------------------------------------------

bool eventSyncEnabled() { return eventSyncEnabled(session()); }
EventState eventState() { return session().events.state; }
bool eventInProgress() { return eventInProgress(session()); }
bool eventHoldActive() { return session().events.hold.load(); }
u32 eventWorld() { return eventWorld(session()); }
bool eventHoldsPlayers() { return eventHoldsPlayers(session()); }
bool eventTriggerCheck(Ctx& c, u32 trigger, bool game) { return eventTriggerCheck(session(), c, trigger, game); }
void eventReset() { eventReset(session()); }
void eventLocalReset() { eventLocalReset(session()); }

void reloadSwitchesForTests() { g_noEvents = -1; }

// ---- the hooks -----------------------------------------------------------------------

namespace {

void onEventTrigger(Ctx& c) {
    Session& s = session();
    const EventSync& e = s.events;
    // The joining side, with its script ready, skips the original until the host reports phase 2.
    // The start thus runs in turn: guest at 1, the host's trigger fires, host at 2, guest goes on.
    // A partner phase of -1 (no news of this event) also waits.
    if (s.role.load() == 1 && c.r[3] == e.trigger && e.trigger != 0 && e.state.phase == 1 && partnerPhase(s) <= 1)
        return;
    callOriginal(c, "fn_8002B7BC");
}

void onEventScriptReady(Ctx& c) {
    // The original goes first; the trigger and script position are read as it leaves them.
    callOriginal(c, "fn_80065DDC");
    Session& s = session();
    EventSync& e = s.events;
    if (!eventSyncEnabled(s) || e.trigger == 0 || rd32(kCurrentTrigger) != e.trigger || !eventInProgress(s)) return;
    const bool host = s.role.load() == 0;
    // The base for onEventChoice, which compares distances from here, so the two games need not
    // have the script at the same address.
    e.scriptReady = rd32(kScriptProgress);
    e.state.phase = host ? 2 : 1;
    logf("[online-event] %s event %u serial %u (script ready)", host ? "host playing" : "guest prepared",
         e.record.eventNumber, e.state.serial);
}

void onEventScriptStart(Ctx& c) {
    Session& s = session();
    if (s.role.load() == 1 && eventInProgress(s) && s.events.state.phase == 1) s.events.state.phase = 2;
    callOriginal(c, "fn_80065F7C");
}

void onEventEnd(Ctx& c) {
    Session& s = session();
    EventSync& e = s.events;
    const u32 trigger = c.r[3];
    if (trigger == 0 || trigger != e.trigger || !eventInProgress(s) || !eventSyncEnabled(s)) {
        callOriginal(c, "fn_8002BA54");
        return;
    }
    const bool host = s.role.load() == 0;
    if (host) {
        // Only on first reaching the end: the host's wait for the partner to finish gets a full
        // period, whatever time the wait at the start used up.
        if (e.state.phase != 3) e.waitSince = 0;
        e.state.phase = 3;
        // The original is held back, and each further call asks again. The joining side never
        // waits here; its phase 4 is what releases the host.
        if (s.linked.load() && partnerPhase(s) != 4 && !partnerTooSlow(s)) return;
    }
    callOriginal(c, "fn_8002BA54");
    // After the original, so that the bit cleared for the event is set whatever the original wrote
    // to the flags.
    if (host && e.restoreBit) wr32(trigger, rd32(trigger) | 0x80u);
    e.state.phase = 4;
    e.hold.store(false);
    logf("[online-event] %s finished event %u serial %u", host ? "host" : "guest", e.record.eventNumber,
         e.state.serial);
}

void onEventChoice(Ctx& c) {
    callOriginal(c, "fn_800441C4");
    Session& s = session();
    EventSync& e = s.events;
    if (!eventSyncEnabled(s) || !eventInProgress(s) || e.scriptReady == 0 || rd32(kChoiceOpen) != 7) return;
    const u32 progress = rd32(kScriptProgress) - e.scriptReady;
    // The subtraction is unsigned, so a position before the base turns into a huge number and is
    // refused too: 0x80000FF0 - 0x80001000 gives 0xFFFFFFF0.
    if (progress > 0x100000u) return;
    const bool partnerHas = s.partnerValid && s.partnerRecord.event.serial == e.state.serial;
    if (s.role.load() == 1) {
        // The joining player's own answer is dropped. The result stays -1 until the host reports
        // one more choice than was taken here, made at the same script position, so an answer to
        // another question is not used.
        c.r[3] = static_cast<u32>(-1);
        if (partnerHas && s.partnerRecord.event.choiceCount > e.state.choiceCount &&
            s.partnerRecord.event.choiceValue == progress) {
            e.state.choiceCount = s.partnerRecord.event.choiceCount;
            e.state.choiceValue = progress;
            e.state.choice = s.partnerRecord.event.choice;
            c.r[3] = e.state.choice;
            logf("[online-event] guest accepted choice %u = %u", e.state.choiceCount, e.state.choice);
        }
        return;
    }
    // A different position means a new question. At the same position the recorded answer stands,
    // whatever the original returns while the partner catches up.
    if (e.state.choiceCount == 0 || progress != e.state.choiceValue) {
        if (c.r[3] > 31) return;  // no answer yet
        e.state.choiceCount += 1;
        e.state.choiceValue = progress;
        e.state.choice = static_cast<u8>(c.r[3]);
    }
    // The partner reports the host's count once it has taken the answer. Until then the host gets
    // -1, so neither game leaves the question long before the other.
    const bool partnerKnows = partnerHas && s.partnerRecord.event.choiceCount == e.state.choiceCount;
    c.r[3] = (!s.linked.load() || partnerKnows) ? e.state.choice : static_cast<u32>(-1);
}

struct Registrar {
    Registrar() {
        hleRegister("fn_8002B7BC", onEventTrigger);
        hleRegister("fn_80065DDC", onEventScriptReady);
        hleRegister("fn_80065F7C", onEventScriptStart);
        hleRegister("fn_8002BA54", onEventEnd);
        hleRegister("fn_800441C4", onEventChoice);
    }
} s_registrar;

}  // namespace

// ---- the record on the wire ------------------------------------------------------------

void writeEventPacket(const EventPacket& e, u8* out) {
    writeHostGame(e.block, out);
    // These fields follow the host-game block and end at byte 1014. readEventPacket reads the same
    // offsets, so both must change together.
    putU32(out + 1002, e.serial);
    putU32(out + 1006, static_cast<u32>(e.triggerValue));
    putU16(out + 1010, e.triggerIndex);
    putU16(out + 1012, e.eventNumber);
}

bool readEventPacket(const u8* p, u32 length, EventPacket& out) {
    if (length != kEventWireSize) return false;
    // Filled in a local record, so out is untouched when a check fails.
    EventPacket e;
    if (!readHostGame(p, kHostGameWireSize, e.block)) return false;
    e.serial = getU32(p + 1002);
    e.triggerValue = static_cast<s32>(getU32(p + 1006));
    e.triggerIndex = static_cast<u16>(getU16(p + 1010));
    e.eventNumber = static_cast<u16>(getU16(p + 1012));
    // These limits protect later lookups: serial 0 would read as no event, the index limit is
    // findTrigger's largest count, and the event number is used as an index in tagged().
    if (e.serial == 0 || e.block.scene != 2 || e.triggerIndex >= 2048 || e.eventNumber >= 110) return false;
    if (e.triggerValue < -1 || e.triggerValue > 65535) return false;
    out = e;
    return true;
}

}  // namespace recomp::online
