// Command lists, the sub-frame mix, effect lines and chorus of the host DSP.
#include "src/recomp/console/audio/dsp/dsp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "src/recomp/console/audio/dsp/audio_log.h"
#include "src/recomp/console/audio/dsp/audio_settings.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/ctx.h"
#include "support/clock.h"
#include "support/environment.h"

namespace recomp::audio::dsp {
namespace {

using audio::MixFrame;

// Predictor pairs with 11 fraction bits, used when a set-up passes no table: 0x0800 is 1.0, so
// {0x1000, -0x0800} predicts 2 x h1 - h2, and a history of 100 and 90 gives 110.
constexpr std::int16_t kBuiltinAfc[16][2] = {{0, 0},
                                             {0x0800, 0},
                                             {0, 0x0800},
                                             {0x0400, 0x0400},
                                             {0x1000, -0x0800},
                                             {0x0E00, -0x0600},
                                             {0x0C00, -0x0400},
                                             {0x1200, -0x0A00},
                                             {0x1068, -0x08C8},
                                             {0x12C0, -0x08FC},
                                             {0x1400, -0x0C00},
                                             {0x0800, -0x0800},
                                             {0x0400, -0x0400},
                                             {-0x0400, 0x0400},
                                             {-0x0400, 0},
                                             {-0x0800, 0}};

// One effect line, a guest-memory ring of 160-byte blocks. block is the host's place in it and
// carries on when a frame start renews record.
struct FxLine {
    std::uint32_t block = 0;
    std::uint8_t record[32] = {};
    bool seen = false;
};

struct Chorus {
    std::int16_t ring[176] = {};
    int writeHalf = 0;
    int readPos = 150;
    std::uint32_t frac = 0;
    std::uint32_t rate = 0x7F00;
    int dir = -1;
};

struct MixSlot {
    std::uint32_t key = 0;
    bool used = false;
    std::vector<MixFrame> frames;
};

struct State {
    std::int16_t mem[4096] = {};
    std::uint32_t voiceTable = 0, voiceCount = 0, fxTable = 0;
    bool interpLoaded = false;
    std::int16_t afc[16][2] = {};
    std::int16_t interp[64][4] = {};
    FxLine fx[4];
    Chorus chorus;
    // The frame.
    bool active = false;
    std::uint8_t subFrames = 0, counter = 0;
    std::uint32_t left = 0, right = 0;
    std::int16_t level = 0x1000;
    MixSlot slots[4];
    int slot = -1, nextSlot = 0;
    std::uint64_t mixedSamples = 0;
    std::uint32_t frames = 0;
    double mixSeconds = 0;
    double energy[6] = {};  // out L, out R, surround, center, rear-right, chorus
};

State g;
std::atomic<bool> g_busy{false};
std::atomic<std::int64_t> g_lastEnd{0};
std::atomic<std::uint32_t> g_overflows{0};

bool effectsOn() {
    static const bool env = support::envSwitch("QV_AUDIO_FX").value_or(true);
    return env && audio::settings().reverb;
}

// Addresses count 16-bit words, not bytes, and are not checked here: values from guest memory must
// pass isBusAddress first.
std::int16_t* bus(std::uint32_t address) { return g.mem + address; }

std::uint16_t rdu16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

// Filters in place, which works because area[k] is overwritten only after its last use. The area
// needs 8 samples of history in front of the 80 new ones.
void fir8(std::int16_t* area, const std::int16_t* coef) {
    for (int k = 0; k < kSubFrame; ++k) {
        std::int64_t acc = 0;
        for (int t = 0; t < 8; ++t) acc += std::int64_t(area[k + t]) * coef[t];
        area[k] = wrap16(roundAcc(acc));
    }
}

// Runs before the voices: loads each line's oldest block into its bus and sends it to two target
// buses. What stays in the bus is the feedback, to which voices add before fxOutput writes it
// back.
void fxInput() {
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* r = g.fx[i].record;
        const std::uint16_t enabled = rdu16(r), size = rdu16(r + 2);
        const std::uint32_t base = std::uint32_t(rdu16(r + 4)) << 16 | rdu16(r + 6);
        if (!enabled || !base || !size) continue;  // a ring of no blocks is off
        std::int16_t* a = bus(kBusFx0 + 96 * i);
        // Samples 80 to 87 still hold the last raw input, since the filter and the voices write
        // only the first 80; they become the history for this sub-frame.
        std::memmove(a, a + 80, 8 * sizeof(std::int16_t));
        const std::uint32_t at = base + g.fx[i].block * 160u;
        for (int k = 0; k < kSubFrame; ++k) a[8 + k] = std::int16_t(rd16(at + 2u * k));
        std::int16_t coef[8];
        for (int t = 0; t < 8; ++t) coef[t] = std::int16_t(rdu16(r + 16 + 2 * t));
        // Bit 0 filters before the sends, so it is heard at once; bit 1 below filters after them
        // and so changes only what is fed back.
        if (enabled & 1) fir8(a, coef);
        for (int t = 0; t < 2; ++t) {
            const std::uint16_t target = rdu16(r + 8 + 4 * t);
            const std::int16_t vol = std::int16_t(rdu16(r + 10 + 4 * t));
            if (isBusAddress(target)) mixBus(a, target, vol);
        }
        if (enabled & 2) fir8(a, coef);
    }
}

// Stores each line's bus over the block that fxInput read, then steps on. The block comes round
// again after size sub-frames, so a size of 20 gives an echo of 1600 samples, or 50 ms at 32 kHz.
void fxOutput() {
    for (int i = 0; i < 4; ++i) {
        FxLine& line = g.fx[i];
        const std::uint8_t* r = line.record;
        const std::uint16_t enabled = rdu16(r), size = rdu16(r + 2);
        const std::uint32_t base = std::uint32_t(rdu16(r + 4)) << 16 | rdu16(r + 6);
        if (!enabled || !base || !size) continue;
        const std::int16_t* a = bus(kBusFx0 + 96 * i);
        const std::uint32_t at = base + line.block * 160u;
        for (int k = 0; k < kSubFrame; ++k) wr16(at + 2u * k, std::uint16_t(a[k]));
        // >= so that a size made smaller mid-run never lets the index run on.
        if (++line.block >= size) line.block = 0;
    }
}

// Replaces the chorus bus with a delayed copy and adds that to left and right at about half
// volume. The bus must go into the ring first, because the loop below overwrites it.
void chorusStep() {
    Chorus& c = g.chorus;
    const int prev = c.writeHalf;
    c.writeHalf ^= 80;
    std::memcpy(c.ring + 16 + prev, bus(kBusChorus), 80 * sizeof(std::int16_t));
    // Samples left in the half being read, which is also the delay: at readPos 150 the first 10
    // outputs are older ones, then the half just written follows. Reading slowly (2 x 0x7F00 =
    // 0xFE00, under 0x10000) lets the delay grow by 0.625 a sub-frame until it reaches 48; reading
    // at 0x10200 then shrinks it until it is below 17.
    const int distance = (c.readPos <= 80 ? 80 : 160) - c.readPos;
    if (c.dir < 0 && distance >= 48) {
        c.rate = 0x8100;
        c.dir = -c.dir;
    } else if (c.dir >= 0 && distance < 17) {
        c.rate = 0x7F00;
        c.dir = -c.dir;
    }
    std::int16_t* b = bus(kBusChorus);
    for (int i = 0; i < kSubFrame; ++i) {
        b[i] = c.ring[16 + c.readPos];
        const std::uint32_t sum = c.frac + 2 * c.rate;
        c.frac = sum & 0xFFFF;
        c.readPos = int((c.readPos + (sum >> 16)) % 160);
    }
    mixBus(b, kBusLeft, 0x3FFF);
    mixBus(b, kBusRight, 0x3FFF);
}

// Level 0x1000 is 1.0: 0x2000 turns 20000 into 40000, which clamps to 32767.
std::int16_t applyLevel(std::int64_t x) { return sat16((x * g.level) >> 12); }

double sumSquares(const std::int16_t* p) {
    double s = 0;
    for (int i = 0; i < kSubFrame; ++i) s += double(p[i]) * p[i];
    return s;
}

void logFrameStats() {
    // The figures hold for frames of 7 sub-frames: 7 x 80 = 560 samples, and the 114 frames
    // between two reports make 63840 samples, or 1.995 s at 32 kHz.
    const double seconds = double(g.frames) * 560 / 32000;
    logf("[audio] frame %u (%.1f s), level %04X, mixing took %.2f%% of real time", g.frames, seconds,
         unsigned(std::uint16_t(g.level)), g.mixSeconds / 1.995 * 100);
    double rms[6];
    for (int i = 0; i < 6; ++i) rms[i] = std::sqrt(g.energy[i] / 63840);
    logf("[audio]   bus rms: out L %.0f R %.0f, pre-level surround %.0f center %.0f rear-R %.0f chorus %.0f", rms[0],
         rms[1], rms[2], rms[3], rms[4], rms[5]);
    const std::uint32_t over = g_overflows.load();
    if (over) logf("[audio]   %u 16-bit overflows (wrapped as on hardware)", over);
    for (double& e : g.energy) e = 0;
    g.mixSeconds = 0;
    for (std::uint32_t v = 0; v < g.voiceCount && g.voiceTable; ++v) {
        const std::uint32_t b = g.voiceTable + kVoiceBytes * v;
        if (!rd16(b) || rd16(b + 2)) continue;
        logf("[audio]   v%u type %02X pitch %04X L %04X R %04X aux %04X %04X stop %u", v, rd16(b + 0x100), rd16(b + 4),
             rd16(b + 0x14), rd16(b + 0x1C), rd16(b + 0x24), rd16(b + 0x2C), rd16(b + 0x10A));
    }
}

// The order matters: buses are set or cleared before effect returns and voices add to them, chorus
// and center are folded in once the voices are done, and fxOutput needs the finished effect buses.
void subFrame() {
    const std::int64_t t0 = support::steadyNanos();
    std::int16_t* L = bus(kBusLeft);
    std::int16_t* R = bus(kBusRight);
    std::int16_t S[80];
    // Surround is heard one sub-frame late: the bus still holds what the voices mixed last time,
    // and is copied before the clearing below.
    std::memcpy(S, bus(kBusSurround), sizeof S);
    for (int i = 0; i < kSubFrame; ++i) {
        L[i] = S[i];
        // ~S is -S - 1, so -32768 becomes 32767 without overflow; the mix frame below adds the 1
        // back.
        R[i] = std::int16_t(~S[i]);
    }
    for (std::uint16_t b : {kBusSpare, kBusSurround, kBusRearRight, kBusChorus, kBusCenter})
        std::memset(bus(b), 0, 80 * sizeof(std::int16_t));
    const bool fx = effectsOn();
    if (fx) fxInput();
    if (g.voiceTable && g.interpLoaded)
        for (std::uint32_t v = 0; v < g.voiceCount; ++v) processVoice(int(v));
    if (fx) chorusStep();
    const bool logging = audio::logEnabled();
    if (logging) g.energy[5] += sumSquares(bus(kBusChorus));
    const std::int16_t* C = bus(kBusCenter);
    const std::int16_t* B = bus(kBusRearRight);
    mixBus(C, kBusLeft, 23170);
    mixBus(C, kBusRight, 23170);
    std::int16_t Lpre[80], Rpre[80];
    std::memcpy(Lpre, L, sizeof Lpre);
    for (int i = 0; i < kSubFrame; ++i) L[i] = applyLevel(L[i]);
    // A volume of -32768 subtracts rear-right exactly, with no rounding, and from the right side
    // only.
    mixBus(B, kBusRight, -32768);
    std::memcpy(Rpre, R, sizeof Rpre);
    for (int i = 0; i < kSubFrame; ++i) R[i] = applyLevel(R[i]);
    const std::uint32_t off = std::uint32_t(g.counter) * 160u;
    for (int i = 0; i < kSubFrame; ++i) {
        wr16(g.left + off + 2u * i, std::uint16_t(L[i]));
        wr16(g.right + off + 2u * i, std::uint16_t(R[i]));
    }
    if (g.slot >= 0) {
        std::vector<MixFrame>& frames = g.slots[g.slot].frames;
        const std::size_t first = std::size_t(g.counter) * 80;
        if (frames.size() >= first + 80) {
            for (int j = 0; j < kSubFrame; ++j) {
                const std::int64_t c = C[j];
                const std::int64_t prod = c * 46340;
                // The same rounding as mixBus, so h is the center share added above: 1000 gives
                // 707.
                const std::int64_t h = (prod + ((prod >> 16) & 1) + 0x7FFF) >> 16;
                MixFrame& m = frames[first + j];
                // Takes center and surround back out of the pre-level sum, levels what is left and
                // subtracts that from the output: the difference is the part a surround output
                // must remove. The right side also undoes rear-right and the extra 1 of ~S.
                m.v[0] = std::int16_t(L[j] - applyLevel(std::int64_t(Lpre[j]) - h - S[j]));
                m.v[1] = std::int16_t(R[j] - applyLevel(std::int64_t(Rpre[j]) + B[j] - h + S[j] + 1));
                m.v[2] = applyLevel(C[j]);
                m.v[3] = applyLevel(S[j]);
                m.v[4] = applyLevel(B[j]);
            }
        }
    }
    if (logging) {
        double s = 0;
        for (int i = 0; i < kSubFrame; ++i) s += double(S[i]) * S[i];
        g.energy[0] += sumSquares(L);
        g.energy[1] += sumSquares(R);
        g.energy[2] += s;
        g.energy[3] += sumSquares(C);
        g.energy[4] += sumSquares(B);
    }
    if (fx) fxOutput();
    g.mixedSamples += kSubFrame;
    const std::int64_t t1 = support::steadyNanos();
    g.mixSeconds += double(t1 - t0) * 1e-9;
    if (++g.counter >= g.subFrames) {
        g.active = false;
        g_busy.store(false);
        g_lastEnd.store(t1);
        ++g.frames;
        if (logging && g.frames % 114 == 0) {
            logFrameStats();
            g_overflows.store(0);
        }
    }
}

// w0 carries the sub-frame count in bits 16 to 23 and the level in the low half: 0x82071000 is 7
// sub-frames at level 1.0. A count of 0 leaves no frame active.
void frameStart(std::uint32_t w0, std::uint32_t left, std::uint32_t right) {
    g.subFrames = std::uint8_t(w0 >> 16);
    g.level = std::int16_t(w0 & 0xFFFF);
    g.left = left;
    g.right = right;
    g.counter = 0;
    g.active = g.subFrames != 0;
    g_busy.store(g.active);
    int s = -1;
    for (int i = 0; i < 4; ++i)
        if (g.slots[i].used && g.slots[i].key == left) s = i;
    // A buffer seen before keeps its slot; a new one takes the slots in turn, so a fifth buffer
    // drops the first.
    if (s < 0) {
        s = g.nextSlot;
        g.nextSlot = (g.nextSlot + 1) % 4;
        g.slots[s].key = left;
        g.slots[s].used = true;
    }
    g.slot = s;
    g.slots[s].frames.assign(std::size_t(g.subFrames) * 80, MixFrame{});
    if (!g.fxTable) return;
    for (int i = 0; i < 4; ++i) {
        // Records are copied once a frame, so guest changes made during a frame wait for the next
        // one.
        std::uint8_t r[32];
        for (std::uint32_t k = 0; k < 32; ++k) r[k] = std::uint8_t(rd8(g.fxTable + 32u * i + k));
        FxLine& line = g.fx[i];
        if (audio::logEnabled() && (!line.seen || std::memcmp(r, line.record, 32) != 0)) {
            std::int16_t f[8];
            for (int t = 0; t < 8; ++t) f[t] = std::int16_t(rdu16(r + 16 + 2 * t));
            logf(
                "[audio] fx line %d: enabled %u size %u base %08X -> %04X x %04X, %04X x %04X, fir %d %d %d %d %d %d "
                "%d %d",
                i, rdu16(r), rdu16(r + 2), std::uint32_t(rdu16(r + 4)) << 16 | rdu16(r + 6), rdu16(r + 8),
                rdu16(r + 10), rdu16(r + 12), rdu16(r + 14), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
        }
        std::memcpy(line.record, r, 32);
        line.seen = true;
    }
}

}  // namespace

void mixBus(const std::int16_t* source, std::uint32_t target, std::int16_t volume) {
    std::int16_t* t = bus(target);
    for (int i = 0; i < kSubFrame; ++i) {
        // In 64 bits: -32768 x -32768 x 2 does not fit in 32.
        const std::int64_t p = std::int64_t(volume) * source[i] * 2;
        // Adding bit 16 of the product to 0x7FFF rounds halves to even: at volume 0x4000, source
        // 1001 is 500.5 and gives 500, while 1003 is 501.5 and gives 502.
        const std::int64_t rounded = (p + ((p >> 16) & 1) + 0x7FFF) & ~std::int64_t(0xFFFF);
        t[i] = wrap16((rounded + std::int64_t(t[i]) * 65536) >> 16);
    }
}

std::int16_t wrap16(std::int64_t v) {
    if (v > 32767 || v < -32768) g_overflows.fetch_add(1, std::memory_order_relaxed);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
}

// Addresses that come from guest memory are used only if listed here. The highest, 0x0FA0, plus 80
// samples ends at 0x0FF0, inside the 4096 words.
bool isBusAddress(std::uint32_t a) {
    switch (a) {
        case 0x09A0:
        case 0x0B00:
        case 0x0CA0:
        case 0x0D00:
        case 0x0D60:
        case 0x0DC0:
        case 0x0E20:
        case 0x0E80:
        case 0x0EE0:
        case 0x0F40:
        case 0x0FA0:
            return true;
        default:
            return false;
    }
}

void setup(std::uint32_t voiceCount, std::uint32_t voiceTable, std::uint32_t interpTable, std::uint32_t afcTable,
           std::uint32_t fxTable) {
    g.voiceCount = voiceCount < 64 ? voiceCount : 64;
    g.voiceTable = voiceTable;
    setVoiceTable(voiceTable);
    g.fxTable = fxTable;
    // The tables are copied, so later guest writes to them wait for the next set-up. Without an
    // interpolation table an earlier one stays in use, and if none was ever loaded, no voice is
    // mixed.
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 2; ++j)
            g.afc[i][j] = afcTable ? std::int16_t(rd16(afcTable + 4u * i + 2u * j)) : kBuiltinAfc[i][j];
    if (interpTable) {
        for (int p = 0; p < 64; ++p)
            for (int t = 0; t < 4; ++t) g.interp[p][t] = std::int16_t(rd16(interpTable + 8u * p + 2u * t));
        g.interpLoaded = true;
    }
    resetVoices();
    std::memset(g.mem, 0, sizeof g.mem);
    for (FxLine& f : g.fx) f.block = 0;
    g.chorus = Chorus{};
    if (audio::logEnabled())
        logf("[audio] DSP setup: %u voices at %08X, interp %08X, afc %08X, fx %08X", g.voiceCount, voiceTable,
             interpTable, afcTable, fxTable);
}

// The top byte of the first word is the command: 0x81000040 sets up 64 voices, 0x82 starts a
// frame, 0x80 is accepted and ignored. A known command with too few words is dropped without a log
// line.
void runCommandList(const std::uint32_t* w, std::uint32_t count) {
    if (count == 0) return;
    switch (w[0] >> 24) {
        case 0x80:
            return;
        case 0x81:
            if (count >= 5) setup(w[0] & 0xFFFF, w[1], w[2], w[3], w[4]);
            return;
        case 0x82:
            if (count >= 3) frameStart(w[0], w[1], w[2]);
            return;
        default:
            if (audio::logEnabled()) logf("[audio] unknown DSP command %08X (%u words)", w[0], count);
    }
}

bool mixFrame() {
    if (!g.active) return false;
    subFrame();
    return true;
}

bool frameBusy() { return g_busy.load(); }
std::int64_t lastFrameEnd() { return g_lastEnd.load(); }
std::uint32_t overflowCount() { return g_overflows.load(); }
std::int16_t* workMemory() { return g.mem; }
std::uint64_t mixedSamples() { return g.mixedSamples; }

void afcCoefficients(int i, std::int16_t& c1, std::int16_t& c2) {
    c1 = g.afc[i & 15][0];
    c2 = g.afc[i & 15][1];
}

const std::int16_t* interpTaps(int phase) { return g.interp[phase & 63]; }

// The frames stay in their slot, so they can be taken again until a frame start clears them or
// gives the slot to another buffer.
bool takeMixFrames(std::uint32_t leftBuffer, audio::MixFrame* out, std::uint32_t count) {
    for (const MixSlot& s : g.slots) {
        if (!s.used || s.key != leftBuffer || s.frames.empty()) continue;
        const std::uint32_t n = count < s.frames.size() ? count : std::uint32_t(s.frames.size());
        std::memcpy(out, s.frames.data(), n * sizeof(MixFrame));
        std::memset(out + n, 0, (count - n) * sizeof(MixFrame));
        return true;
    }
    std::memset(out, 0, count * sizeof(MixFrame));
    return false;
}

// setVoiceTable is called as well because the voices keep their own copy of that address, and the
// built-in pairs are put back because a fresh State has zero coefficients.
void resetForTest() {
    g = State{};
    setVoiceTable(0);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 2; ++j) g.afc[i][j] = kBuiltinAfc[i][j];
    resetVoices();
    g_busy.store(false);
    g_lastEnd.store(0);
    g_overflows.store(0);
}

}  // namespace recomp::audio::dsp
