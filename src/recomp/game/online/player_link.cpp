// The local and the partner's player-state records as the co-op step and
// the PAD read use them, and the label over the partner's player.
#include <algorithm>
#include <cstring>

#include "prism/pad/pad.h"
#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/game/online/join.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/online/session.h"

namespace recomp::online {
namespace {

// The error is set explicitly, so the port reads as a working pad at rest whatever the struct's
// default is.
void zeroPort(prism::pad::HostPadStatus& p) {
    p = prism::pad::HostPadStatus{};
    p.error = 0;
}

// Pad input and position of the partner count only while this holds. World 0 never matches, so two
// players who are both in no world are not taken to be together.
bool partnerInOurWorld(const Session& s) {
    return s.partnerValid && s.linked.load() && s.partnerRecord.world != 0 && s.localValid &&
           s.partnerRecord.world == s.local.world;
}

}  // namespace

// The pad fields come from s.local, where routePads put them, and not from the caller's record.
// They must be copied before s.local is overwritten at the end.
void publishLocalState(const PlayerState& record) {
    Session& s = session();
    PlayerState r = record;
    r.buttons = s.local.buttons;
    std::memcpy(r.stick, s.local.stick, sizeof r.stick);
    std::memcpy(r.triggers, s.local.triggers, sizeof r.triggers);
    r.world = localWorld(s);
    r.event = s.events.state;
    std::memset(r.name, 0, sizeof r.name);
    // At most 15 bytes are copied over the cleared field, so the last byte stays zero: a 20-byte
    // name is cut to its first 15 and remains terminated.
    std::memcpy(r.name, s.inForce.name.data(), std::min<std::size_t>(s.inForce.name.size(), 15));
    s.local = r;
    s.localValid = true;
}

bool partnerState(PlayerState& out) {
    const Session& s = session();
    if (!partnerInOurWorld(s)) return false;
    out = s.partnerRecord;
    return true;
}

// The menus read it on the main thread: the copy the driver keeps.
std::string partnerName() {
    // The flag is atomic and needs no lock; the string does, since the driver may be replacing it
    // on another thread.
    const Session& s = session();
    if (!s.linked.load()) return {};
    std::lock_guard lock(s.statusMutex);
    return s.partnerNameShown;
}

u32 pollCount() { return session().pollCount.load(); }

void routePads(prism::pad::HostPadStatus* st) {
    Session& s = session();
    const int role = s.role.load();
    if (role < 0) return;
    // A copy, not a reference: on the joining side port 0 is overwritten with the partner's input
    // below.
    const prism::pad::HostPadStatus mine = st[0];
    s.local.buttons = mine.buttons;
    s.local.stick[0] = mine.stick_x;
    s.local.stick[1] = mine.stick_y;
    s.local.stick[2] = mine.substick_x;
    s.local.stick[3] = mine.substick_y;
    s.local.triggers[0] = mine.trigger_l;
    s.local.triggers[1] = mine.trigger_r;
    // While joining, neither port gives the game input, and the local record is cleared as well so
    // that it does not carry presses made during the wait.
    if (role == 1 && joining()) {
        zeroPort(st[0]);
        zeroPort(st[1]);
        s.local.buttons = 0;
        std::memset(s.local.stick, 0, sizeof s.local.stick);
        std::memset(s.local.triggers, 0, sizeof s.local.triggers);
        return;
    }
    // The host keeps port 0 and gives the partner port 1; the joining player moves to port 1 and
    // the host's input goes to port 0.
    const int own = role == 1 ? 1 : 0;
    st[own] = mine;
    prism::pad::HostPadStatus& other = st[1 - own];
    zeroPort(other);
    // Otherwise the other port stays at rest, so input meant for another world moves nobody here.
    if (partnerInOurWorld(s)) {
        const PlayerState& p = s.partnerRecord;
        other.buttons = p.buttons;
        other.stick_x = p.stick[0];
        other.stick_y = p.stick[1];
        other.substick_x = p.stick[2];
        other.substick_y = p.stick[3];
        other.trigger_l = p.triggers[0];
        other.trigger_r = p.triggers[1];
    }
    // Also clears the error copied from the physical pad, so both ports count as connected even
    // when this PC's pad reported one.
    st[0].error = 0;
    st[1].error = 0;
    if (s.events.hold.load()) {
        zeroPort(st[0]);
        zeroPort(st[1]);
        // Only the two bits of the mask get through, on port 0 for either role: 0x1100 becomes
        // 0x0100. s.local keeps the full input taken above.
        if (rd32(addr::kChoiceOpen) != 7) st[0].buttons = mine.buttons & 0x0300;
    }
}

void setPartnerLabel(bool shown, s16 x, s16 y) {
    Session& s = session();
    if (!shown) {
        s.labelWord.store(0);
        return;
    }
    PlayerState p;
    // Without a current partner record the label keeps its earlier text.
    if (partnerState(p)) {
        std::lock_guard lock(s.labelMutex);
        s.labelText.assign(p.name, strnlen(p.name, 15));
    }
    // A negative y would spill into the shown bit: it is clamped to the
    // 15 bits the word holds.
    const u32 yy = static_cast<u32>(std::clamp<int>(y, 0, 32767));
    // The u16 cast keeps a negative x from sign-extending into y and the shown bit. For x 100 and
    // y 200 the word is 0x80C80064.
    s.labelWord.store(0x80000000u | yy << 16 | static_cast<u16>(x));
}

u32 partnerLabelWord() { return session().labelWord.load(); }

}  // namespace recomp::online
