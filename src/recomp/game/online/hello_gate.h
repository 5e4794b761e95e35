#pragma once
// The throttle on hellos from anyone but the linked partner: the password
// behind a hello is checked only at the pace below, so that guessing it over
// the network is slow whatever the guesser does with its ports.
//
// Senders are told apart by machine (Transport::senderOf: the address, not
// the port). One sender is checked at most every 0.4 s, and after each
// refusal it waits twice as long as after the one before (0.5 s up to 30 s):
// at most 7 checks in its first minute and 2 a minute after that. All senders
// together get at most kChecksPerSecond checks a second of senders new to the
// host and as many of senders refused before, so that an honest player can
// still get in while others guess. Up to kMaxSenders are remembered; one is
// forgotten only after kForgetAfter of silence, so an active guesser keeps
// its wait, and while all are active a new sender is not checked at all.
//
// Game thread (the driver) or main thread (nothing else shares one).

#include <cstddef>
#include <unordered_map>

#include "src/recomp/ctx.h"

namespace recomp::online {

struct HelloGate {
    struct Sender {
        s64 nextAllowed = 0;
        s64 backOff = 0;  // 0 until the first refusal
        s64 lastSeen = 0;
    };
    static constexpr std::size_t kMaxSenders = 4096;
    static constexpr u32 kChecksPerSecond = 8;
    static constexpr s64 kForgetAfter = 120'000'000'000;

    std::unordered_map<u64, Sender> senders;
    s64 windowStart = 0;
    u32 newInWindow = 0, knownInWindow = 0;
    s64 lastSweep = 0;
    u32 dropped = 0;  // hellos not checked
    u32 checks = 0;   // hellos checked

    // May this sender's hello be checked now? Counts it when so.
    bool admit(u64 sender, s64 now);
    // Its check failed: the wait doubles.
    void refused(u64 sender, s64 now);
    void accepted(u64 sender);
    void clear();

private:
    bool windowHasRoom(bool known, s64 now);
    bool makeRoom(s64 now);
};

}  // namespace recomp::online
