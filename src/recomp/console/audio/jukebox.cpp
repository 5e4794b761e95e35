/*
 * Plays any of the game's music sequences on request by calling the game's own sound functions.
 * Requests arrive through atomics, from requestPick and requestStop or from schedules in the
 * environment, and update() carries them out on the game thread, where guest code may be called.
 * It then publishes the ids of the music now playing for other threads to read. The list of
 * sequences is parsed once from the sound archive through the disc reader, which must be set
 * before the first lookup. Separately, a hook on the sequence loader corrects one particular
 * sequence in guest memory before it plays.
 */
#include "src/recomp/console/audio/jukebox.h"
#include "src/recomp/console/core/memory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "src/recomp/console/audio/dsp/jaudio.h"
#include "src/recomp/console/audio/output/output.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "support/environment.h"

namespace recomp::audio::jukebox {

namespace {

constexpr const char* kArchivePath = "/AudioRes/JaiInit.aaf";
// Both the archive's header and each entry after it take this size.
constexpr std::size_t kEntrySize = 32;
constexpr std::size_t kNameBytes = 14;

// Canonical (USA) addresses of the game's sound system.
constexpr u32 kDvdtPauseFlag = 0x804D93B8;
constexpr u32 kDvdtUnPause = 0x8019E620;
constexpr u32 kSoundSystem = 0x804D7828;
constexpr u32 kMusicObject = 0x804D91A4;
constexpr u32 kSecondMusicObject = 0x804D91A8;
constexpr u32 kStartInfoSound = 0x8018D6C0;

// The sequences the retail game (USA version) plays are game data that is not
// in this build: empty, every entry counts as not known to be heard.
constexpr std::array<u32, 0> kRetailSequences{};

struct Table {
    std::once_flag once;
    std::vector<Sequence> entries;
};
// Held by pointer because a once_flag cannot be reset; resetForTest replaces the whole table
// instead.
Table* g_table = new Table;
std::atomic<DiscReader> g_reader{nullptr};

// Mailbox between the requesting threads and update(). It holds one pick, so a newer request
// replaces one not yet taken; -1 means none.
struct Requests {
    std::atomic<int> pendingPick{-1};
    std::atomic<bool> stop{false};
    std::atomic<bool> menuPick{false};
    std::atomic<u32> music{0}, secondMusic{0};
};
Requests g_req;

// Game-thread state of the schedules.
struct Schedules {
    bool read = false;
    int pickSequence = -1, pickFrame = -1;
    // Frame at which the next sweep entry is due; -1 means no sweep, and a period of 0 means it
    // has ended.
    long long sweepNext = -1;
    int sweepPeriod = 300;
    std::vector<u32> queue;
    std::size_t position = 0;
    u32 loggedMusic = 0, loggedSecond = 0;
};
Schedules g_sched;

u32 be32(const std::uint8_t* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

// The constants above are USA addresses, so each goes through this before use on another version.
u32 mapped(u32 canonical) { return ver::translateUsAddress(canonical); }

struct Addresses {
    u32 pauseFlag, unPause, soundSystem, music, secondMusic, startInfo;
    u32 soundInfo, startSequence, stopSequence, stopSound;
};
// Resolved at first use (the game thread) and kept.
struct ResolvedAddresses {
    bool resolved = false;
    Addresses a{};
};
ResolvedAddresses g_addresses;

// Not locked: only the game thread may call it. Translation waits until first use instead of
// running at static initialisation.
const Addresses& addresses() {
    ResolvedAddresses& r = g_addresses;
    if (!r.resolved) {
        r.a = {mapped(kDvdtPauseFlag),
               mapped(kDvdtUnPause),
               mapped(kSoundSystem),
               mapped(kMusicObject),
               mapped(kSecondMusicObject),
               mapped(kStartInfoSound),
               guestSymbol("getSoundInfoFromID__8JAIBasicFUl"),
               guestSymbol("fn_80188760"),
               guestSymbol("fn_8018A570"),
               guestSymbol("stop__8JAISoundFUl")};
        r.resolved = true;
    }
    return r.a;
}

// A call into the game that leaves the calling thread's registers as they were.
u32 callGame(Ctx& c, u32 address, std::initializer_list<u32> args) {
    // Arguments go in r3 and up, as the guest's calling convention expects. Restoring the copy
    // undoes register changes only; what the call wrote to guest memory stays, and the result is
    // taken from r3 before the restore.
    const Ctx saved = c;
    int reg = 3;
    for (u32 a : args) c.r[reg++] = a;
    c.call(address);
    const u32 result = c.r[3];
    c = saved;
    return result;
}

bool seqLog() {
    static const bool on = support::envFlag("QV_SEQ_LOG");
    return on;
}

void readSchedules() {
    Schedules& s = g_sched;
    s.read = true;
    if (const char* v = support::envText("QV_JUKEBOX")) {
        // "12@600" picks sequence 12 at frame 600. Both fields are reset on a bad value, since
        // sscanf may already have filled the first.
        if (std::sscanf(v, "%d@%d", &s.pickSequence, &s.pickFrame) != 2) s.pickSequence = s.pickFrame = -1;
    }
    // The form is first frame, period, then an optional range or list: "600,300,1-40" or
    // "600,300,5+9+12". Only the first number is required; the period then defaults to 300 frames.
    const char* sweep = support::envText("QV_JUKEBOX_SWEEP");
    if (!sweep) return;
    int first = -1, period = 300;
    if (std::sscanf(sweep, "%d,%d", &first, &period) < 1) return;
    s.sweepNext = first;
    s.sweepPeriod = period;
    const char* comma = std::strchr(sweep, ',');
    const char* rest = comma ? std::strchr(comma + 1, ',') : nullptr;
    int lo = 1, hi = 1000;
    if (rest && std::strchr(rest + 1, '+')) {
        // An explicit list: "a+b+c".
        const char* p = rest + 1;
        // Listed ids are queued as given, repeats and shared data included, unlike the range
        // below.
        s.queue.push_back(u32(std::atoi(p)));
        for (p = std::strchr(p, '+'); p && p[1]; p = std::strchr(p + 1, '+')) s.queue.push_back(u32(std::atoi(p + 1)));
        return;
    }
    if (rest) std::sscanf(rest + 1, "%d-%d", &lo, &hi);
    // Entries that share another's data are left out, so each piece of music plays once.
    for (const Sequence& e : sequenceTable())
        if (s32(e.id) >= lo && s32(e.id) <= hi && e.sameAs == -1) s.queue.push_back(e.id);
}

// Stops what is playing, then starts sequence n under the id with the top bit set: 5 becomes
// 80000005. If the game's info for that id has its own top flag set, the sound is started through
// startInfo into the second music handle. Without that flag, or when the sound system or info
// pointer is not in main RAM, the sequence is started directly.
void pick(Ctx& c, int n) {
    const Addresses& a = addresses();
    stopMusic(c);
    // Needs to come before the start, because the sequence could not be loaded by a paused DVD
    // task thread.
    if (rd32(a.pauseFlag) == 1) {
        callGame(c, a.unPause, {});
        logf("[jukebox] DVD task thread was paused by a stream: resumed for the pick");
    }
    const u32 id = u32(n) | 0x80000000u;
    u32 flags = 0;
    const u32 system = rd32(a.soundSystem);
    bool started = false;
    if (isMainRam(system)) {
        const u32 info = callGame(c, a.soundInfo, {system, id});
        if (isMainRam(info)) flags = rd32(info);
        if (flags & 0x80000000u) {
            callGame(c, a.startInfo, {system, id, a.secondMusic, 0, 0, 4});
            started = true;
        }
    }
    if (!started) callGame(c, a.startSequence, {id, 0});
    logf("[jukebox] playing sequence %d (info flags %08X)", n, flags);
}

}  // namespace

// Searches for the "BARC----" tag in 4-byte steps, then reads the 32-byte entries that follow its
// 32-byte header. Null data or a missing tag gives an empty list.
std::vector<Sequence> parseSequenceTable(const std::uint8_t* data, std::size_t size) {
    std::vector<Sequence> out;
    if (!data) return out;
    std::size_t p = 0;
    for (;; p += 4) {
        if (p + kEntrySize > size) return out;
        if (std::memcmp(data + p, "BARC----", 8) == 0) break;
    }
    const u32 count = be32(data + p + 12);
    // Cannot underflow, as the search only stops where a full header fits. A tag at 64 in a
    // 192-byte file leaves room for 3 entries, so an announced count of 5 is cut to 3.
    const std::size_t room = (size - p - kEntrySize) / kEntrySize;
    const std::size_t n = std::min<std::size_t>(count, room);
    if (count > room)
        logf("[jukebox] %s announces %u sequences; the file holds %zu, the list ends there", kArchivePath, count, room);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* e = data + p + kEntrySize * (i + 1);
        Sequence s;
        s.id = u32(i);
        // A name that fills all 14 bytes has no terminator, so the length is bounded.
        const std::size_t length = strnlen(reinterpret_cast<const char*>(e), kNameBytes);
        s.name.assign(reinterpret_cast<const char*>(e), length);
        // A name is shown as text: bytes that are not are shown as '?'.
        for (char& ch : s.name)
            if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F) ch = '?';
        s.offset = be32(e + 24);
        s.size = be32(e + 28);
        // The search stops at the first match: if entries 2, 5 and 9 share an offset, both 5 and 9
        // point to 2.
        for (const Sequence& earlier : out) {
            if (earlier.offset == s.offset) {
                s.sameAs = s32(earlier.id);
                break;
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Has no effect once the table is loaded, even if it loaded empty for lack of a reader.
void setDiscReader(DiscReader reader) { g_reader.store(reader); }

void loadSequenceTable() {
    Table& t = *g_table;
    std::call_once(t.once, [&t] {
        const DiscReader reader = g_reader.load();
        const std::vector<std::uint8_t> bytes = reader ? reader(kArchivePath) : std::vector<std::uint8_t>();
        t.entries = parseSequenceTable(bytes.data(), bytes.size());
        logf("[jukebox] %zu sequences in JaiInit.aaf", t.entries.size());
    });
}

// The list does not change after loading, so the reference stays valid until resetForTest.
const std::vector<Sequence>& sequenceTable() {
    loadSequenceTable();
    return g_table->entries;
}

u32 firstSequenceSize() {
    const std::vector<Sequence>& t = sequenceTable();
    return t.empty() ? 0 : t.front().size;
}

bool isRetailSequence(u32 id) {
    return std::find(kRetailSequences.begin(), kRetailSequences.end(), id) != kRetailSequences.end();
}

bool retailListKnown() { return !kRetailSequences.empty(); }

// Matches by offset as well as id, so an entry counts as heard when another entry with the same
// data is. While the retail list is empty the answer is false for everything; retailListKnown
// tells that case apart.
bool heardInRetail(u32 id, u32 offset) {
    for (const Sequence& e : sequenceTable())
        if ((e.id == id || e.offset == offset) && isRetailSequence(e.id)) return true;
    return false;
}

// Music can be held in two places, so both are stopped: the sequence player first, then the sound
// in the second music handle if there is one.
void stopMusic(Ctx& c) {
    const Addresses& a = addresses();
    callGame(c, a.stopSequence, {0});
    const u32 sound = rd32(a.secondMusic);
    if (isMainRam(sound)) callGame(c, a.stopSound, {sound, 0});
}

// Turns due schedules into ordinary requests, carries out the requests, then publishes what is
// playing. Must run on the game thread, as it calls guest code and uses unlocked state.
void update(Ctx& c) {
    Schedules& s = g_sched;
    if (!s.read) readSchedules();
    const unsigned frame = frame::gameFrames();
    // An exact match, so the pick fires only if update() runs during that very frame.
    if (s.pickSequence > 0 && static_cast<long long>(frame) == s.pickFrame) g_req.pendingPick.store(s.pickSequence);
    if (s.sweepNext >= 0 && static_cast<long long>(frame) >= s.sweepNext && s.sweepPeriod > 0) {
        const std::vector<Sequence>& table = sequenceTable();
        if (s.position < s.queue.size() && s.queue[s.position] < table.size()) {
            const Sequence& e = table[s.queue[s.position++]];
            logf("[jukebox] sweep %d %s raw %llu", int(e.id), e.name.c_str(),
                 static_cast<unsigned long long>(audio::framesSubmitted()));
            g_req.pendingPick.store(int(e.id));
            // Counted from the planned frame, not the current one, so a late update does not shift
            // the rest of the sweep.
            s.sweepNext += s.sweepPeriod;
        } else {
            logf("[jukebox] sweep end raw %llu", static_cast<unsigned long long>(audio::framesSubmitted()));
            g_req.stop.store(true);
            s.sweepPeriod = 0;
        }
    }
    // Stop is handled before the pick, so when both are waiting the picked music is left playing.
    if (g_req.stop.exchange(false)) stopMusic(c);
    const int n = g_req.pendingPick.exchange(-1);
    if (n > 0) pick(c, n);

    const Addresses& a = addresses();
    // The holder contains a pointer to the sound object, whose id is at +8; an empty handle gives
    // 0.
    auto soundId = [](u32 holder) {
        const u32 object = rd32(holder);
        return isMainRam(object) ? rd32(object + 8) : 0u;
    };
    const u32 music = soundId(a.music), second = soundId(a.secondMusic);
    g_req.music.store(music);
    g_req.secondMusic.store(second);
    // Cleared only after the new ids are stored, so a thread that sees the pick finished also sees
    // its ids.
    if (n > 0) g_req.menuPick.store(false);
    if (music != s.loggedMusic) {
        logf("[jukebox] music now %08X", music);
        s.loggedMusic = music;
    }
    if (second != s.loggedSecond) {
        logf("[jukebox] second music handle now %08X", second);
        s.loggedSecond = second;
    }
}

// Recognises one sequence by its first 13 bytes and edits its bank selects in place. Each row is
// changed only where the expected bytes are found, so a second call on the same data does nothing,
// while a freshly loaded copy is patched again.
void patchBankSelects(u32 a) {
    static const std::uint8_t kSignature[13] = {0x80, 0x06, 0x98, 0x00, 0x46, 0xC1, 0x00,
                                                0x00, 0x06, 0x19, 0xFE, 0x00, 0x78};
    struct Row {
        u32 offset;
        std::uint8_t expected[3], replacement[3];
    };
    static const Row kRows[] = {
        {1605, {0xAC, 0x06, 0x00}, {0xAC, 0x06, 0x01}}, {1614, {0xAC, 0x06, 0x00}, {0xAC, 0x06, 0x01}},
        {1623, {0xAC, 0x06, 0x00}, {0xAC, 0x06, 0x01}}, {8453, {0xAC, 0x06, 0x00}, {0xAC, 0x06, 0x01}},
        {8501, {0xAC, 0x06, 0x00}, {0xAC, 0x06, 0x01}}, {8551, {0xAC, 0x06, 0x00}, {0xAC, 0x06, 0x01}},
        {6077, {0xE7, 0x00, 0x00}, {0xA4, 0x20, 0x01}},
    };
    // The whole sequence must lie in main RAM.
    if (s32(a) > s32(0x817FDE20)) return;
    for (u32 i = 0; i < 13; ++i)
        if (rd8(a + i) != kSignature[i]) return;
    int moved = 0;
    for (const Row& r : kRows) {
        bool match = true;
        for (u32 i = 0; i < 3; ++i) match = match && rd8(a + r.offset + i) == r.expected[i];
        if (!match) continue;
        for (u32 i = 0; i < 3; ++i) wr8(a + r.offset + i, r.replacement[i]);
        ++moved;
    }
    if (moved > 0) logf("[jukebox] Brann.com at %08X: %d bank selects moved to bank 1", a, moved);
}

void hle_Jaq_SetSeqData_Limit(Ctx& c) {
    const u32 data = c.r[4], size = c.r[5], mode = c.r[6];
    if (seqLog()) {
        const u32 first = isMainRam(data) ? rd32(data) : 0;
        logf("[seq] Jaq_SetSeqData_Limit track %08X data %08X r5 %08X mode %u first %08X", c.r[3], data, size, mode,
             first);
    }
    // The patch must precede the original, so that the player never reads the old bytes. Other
    // modes go through untouched.
    if (mode == 0) {
        patchBankSelects(data);
        audio::noteSeqData(data, size);
    }
    callOriginal(c, "Jaq_SetSeqData_Limit");
}

void requestPick(int id) {
    // Set before the pick is posted; otherwise update() could finish the pick first and the flag
    // would stay up.
    g_req.menuPick.store(true);
    g_req.pendingPick.store(id);
}

void requestStop() { g_req.stop.store(true); }
bool menuPickInFlight() { return g_req.menuPick.load(); }
u32 musicId() { return g_req.music.load(); }
u32 secondMusicId() { return g_req.secondMusic.load(); }

// Invalidates references obtained from sequenceTable(), and keeps the disc reader so that the
// table can be loaded again.
void resetForTest() {
    delete g_table;
    g_table = new Table;
    g_sched = Schedules{};
    g_addresses = ResolvedAddresses{};
    g_req.pendingPick.store(-1);
    g_req.stop.store(false);
    g_req.menuPick.store(false);
    g_req.music.store(0);
    g_req.secondMusic.store(0);
}

namespace {
const HleRegistrar kHook{"Jaq_SetSeqData_Limit", hle_Jaq_SetSeqData_Limit};
// Registers the function during static initialisation; the archive is not read until the function
// is called.
const bool kSizeSource = [] {
    audio::setSequenceSizeSource(firstSequenceSize);
    return true;
}();
}  // namespace

}  // namespace recomp::audio::jukebox
