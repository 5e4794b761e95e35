/*
 * Decides whether a sender's hello may have its password checked now. admit tests the sender's own
 * wait and then spends a slot of the one-second budget; refused and accepted take the outcome and
 * lengthen the wait or drop the entry. The table and counters have no lock, so calls must not
 * overlap.
 */
#include "src/recomp/game/online/hello_gate.h"

#include <algorithm>

namespace recomp::online {
namespace {

constexpr s64 kSecond = 1'000'000'000;
constexpr s64 kBetweenChecks = 4 * kSecond / 10;
constexpr s64 kFirstWait = kSecond / 2;
constexpr s64 kLongestWait = 30 * kSecond;

}  // namespace

// The window is fixed, not sliding: 8 checks at its end and 8 more at the start of the next can
// follow closely. A clock that steps back opens a new window.
bool HelloGate::windowHasRoom(bool known, s64 now) {
    if (now - windowStart >= kSecond || now < windowStart) {
        windowStart = now;
        newInWindow = knownInWindow = 0;
    }
    u32& used = known ? knownInWindow : newInWindow;
    if (used >= kChecksPerSecond) return false;
    ++used;
    return true;
}

// Forgets the senders silent for kForgetAfter; at most one sweep a second.
bool HelloGate::makeRoom(s64 now) {
    if (now - lastSweep < kSecond && lastSweep != 0) return false;
    lastSweep = now;
    for (auto it = senders.begin(); it != senders.end();)
        it = now - it->second.lastSeen > kForgetAfter ? senders.erase(it) : std::next(it);
    return senders.size() < kMaxSenders;
}

bool HelloGate::admit(u64 sender, s64 now) {
    auto it = senders.find(sender);
    if (it == senders.end()) {
        if (senders.size() >= kMaxSenders && !makeRoom(now)) {
            ++dropped;
            return false;
        }
        if (!windowHasRoom(false, now)) {
            ++dropped;
            return false;
        }
        senders.emplace(sender, Sender{now + kBetweenChecks, 0, now});
        ++checks;
        return true;
    }
    Sender& e = it->second;
    e.lastSeen = now;
    // The sender's own wait is tested first because windowHasRoom uses up a slot whenever it says
    // yes.
    if (now < e.nextAllowed || !windowHasRoom(e.backOff != 0, now)) {
        ++dropped;
        return false;
    }
    e.nextAllowed = now + kBetweenChecks;
    ++checks;
    return true;
}

void HelloGate::refused(u64 sender, s64 now) {
    auto it = senders.find(sender);
    if (it == senders.end()) return;
    Sender& e = it->second;
    // Repeated refusals give 0.5, 1, 2, 4, 8, 16 and then 30 s.
    e.backOff = e.backOff == 0 ? kFirstWait : std::min(e.backOff * 2, kLongestWait);
    e.nextAllowed = now + e.backOff;
}

void HelloGate::accepted(u64 sender) { senders.erase(sender); }

void HelloGate::clear() {
    senders.clear();
    windowStart = lastSweep = 0;
    newInWindow = knownInWindow = 0;
    dropped = checks = 0;
}

}  // namespace recomp::online
