// Which DSP voices play music and which play sound effects, learned from the
// sound library's physical channel table and the sounds it starts.
#include "src/recomp/console/audio/dsp/jaudio.h"
#include "src/recomp/console/core/memory.h"

#include <mutex>
#include <unordered_map>

#include "src/recomp/console/audio/dsp/audio_log.h"
#include "src/recomp/console/audio/dsp/jaudio_map.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/ctx.h"

namespace recomp::audio {
namespace {

std::atomic<std::uint32_t> g_table{0};
std::atomic<std::uint32_t> g_seSequence{0};
std::mutex g_mapLock;
std::unordered_map<std::uint32_t, std::uint16_t>& handleMap() {
    static std::unordered_map<std::uint32_t, std::uint16_t> m(8);
    return m;
}

// Entries are 16 bytes and begin with their voice number. The entry at the voice's own index is
// tried first; the scan, asked for only by voiceKind, looks for a voice listed elsewhere. 0 means
// no table or no match.
std::uint32_t entryFor(int voice, bool scan) {
    const std::uint32_t table = g_table.load();
    if (voice < 0 || voice >= 64 || !table) return 0;
    const std::uint32_t own = table + 16u * std::uint32_t(voice);
    if (rd8(own) == std::uint32_t(voice)) return own;
    if (!scan) return 0;
    for (std::uint32_t i = 0; i < 63; ++i)
        if (rd8(table + 16 * i) == std::uint32_t(voice)) return table + 16 * i;
    return 0;
}

}  // namespace

void learnChannelTable(std::uint32_t table) {
    std::uint32_t none = 0;
    // Exchanges only while the stored address is still 0, so racing calls cannot replace a table
    // already learned.
    g_table.compare_exchange_strong(none, table);
}
std::uint32_t channelTable() { return g_table.load(); }
void setSoundEffectSequence(std::uint32_t address) { g_seSequence.store(address); }

namespace {
std::atomic<std::uint32_t (*)()> g_seqSize{nullptr};
}  // namespace

void setSequenceSizeSource(std::uint32_t (*size)()) { g_seqSize.store(size); }

void noteSeqData(std::uint32_t address, std::uint32_t size) {
    static std::uint32_t expected = 0;
    static bool taken = false;
    if (!taken) {
        if (std::uint32_t(*f)() = g_seqSize.load()) {
            expected = f();
            // The source counts as read even if it returned 0, and then no sequence is ever
            // recognised, so it must know the size by the first call here.
            taken = true;
        }
    }
    if (!isMainRam(address) || !expected || size != expected) return;
    g_seSequence.store(address);
    if (logEnabled()) logf("[audio] sound-effect sequence at %08X (%X bytes)", address, size);
}

void mapHandle(std::uint32_t handle, std::uint16_t id) {
    std::lock_guard<std::mutex> l(g_mapLock);
    handleMap()[handle] = id;
}

void resetChannelMapForTest() {
    g_table.store(0);
    g_seSequence.store(0);
    std::lock_guard<std::mutex> l(g_mapLock);
    handleMap().clear();
}

int voiceSoundId(int voice) {
    const std::uint32_t e = entryFor(voice, false);
    if (!e) return -1;
    std::lock_guard<std::mutex> l(g_mapLock);
    // The word at offset 8 of the entry is looked up among the handles mapHandle stored; one never
    // mapped gives -1.
    const auto it = handleMap().find(rd32(e + 8));
    return it == handleMap().end() ? -1 : it->second;
}

std::uint32_t voiceTrack(int voice) {
    const std::uint32_t e = entryFor(voice, false);
    if (!e) return 0;
    const std::uint32_t owner = rd32(e + 8);
    if (!isMainRam(owner)) return 0;
    const std::uint32_t d = rd32(owner + 4);
    return isMainRam(d) ? d - 216 : 0;
}

// Follows guest pointers from the channel entry: offset 8 gives the owner, the owner's offset 4 a
// second address, and 216 bytes before that lies the sequence address. These addresses must be in
// main RAM before they are read, or the answer is 0. A match with the sound-effect sequence gives
// 2, another value 1.
int voiceKind(int voice) {
    const std::uint32_t se = g_seSequence.load();
    if (!se) return 0;
    const std::uint32_t e = entryFor(voice, true);
    if (!e) return 0;
    const std::uint32_t owner = rd32(e + 8);
    if (!isMainRam(owner)) return 0;
    const std::uint32_t t = rd32(owner + 4);
    if (!isMainRam(t) || !isMainRam(t - 216)) return 0;
    const std::uint32_t s = rd32(t - 216);
    return s == se ? 2 : 1;
}

}  // namespace recomp::audio
