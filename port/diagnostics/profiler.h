#pragma once
// The developer's sampling profiler, switched on by QV_PROFILE:
//   "kinds,delay,seconds[,file]"
// kinds: host, render, fifo, guest, timer, audio, joined by "+". After the
// delay a sampler thread reads the stack of each registered thread of those
// kinds about every half millisecond for that many seconds, then writes, per
// kind, the functions where time was spent (self) and the functions on the
// stack (inclusive) as percentages into the file (qv_profile.txt in the
// working folder). Samples of guest threads waiting for their turn are left
// out. Guest code is named by the guest function it was translated from.
#include <cstdint>
#include <string>
#include <vector>

namespace port::profile {

inline constexpr int kKinds = 6;
inline constexpr int kSampleFrames = 48;
const char* kindName(int kind);

// Called by each host thread when it takes its thread policy. The first call
// of the run reads QV_PROFILE and starts the sampler when it asks for it.
void registerThread(int kind);

struct Spec {
    unsigned kindMask = 0;
    double delay = 0;
    double seconds = 0;
    std::string path = "qv_profile.txt";
};
// QV_PROFILE's form; false (profiler off) unless kinds, delay and seconds
// are there.
bool parseSpec(const char* text, Spec& spec);

struct ProfileSample {
    std::uint32_t kind = 0;
    std::uint32_t count = 0;
    std::uint64_t frames[kSampleFrames] = {};  // innermost first
};
static_assert(sizeof(ProfileSample) == 392);

// The name an address gets in the profile.
std::string symbolize(std::uint64_t address);

// The file's text for these samples, naming frames through `name` (frame 0
// is the interrupted instruction, the others return addresses).
std::string profileText(const std::vector<ProfileSample>& samples,
                        std::string (*name)(std::uint64_t address, bool exact));

namespace testing {
// Starts a profile with this spec now, as QV_PROFILE would at the first
// registration (once per process), registering the calling thread.
void start(const Spec& spec, int kind);
// True once the file has been written (or could not be).
bool finished();
}  // namespace testing

}  // namespace port::profile
