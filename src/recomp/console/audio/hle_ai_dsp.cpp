// AI, DSP and sound-library replacements: the AI calls feed the audio DMA
// thread and the output, the DSP calls drive the host DSP program, and hooks
// on the sound library learn which voices play music.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "src/recomp/console/audio/dma_thread.h"
#include "src/recomp/console/audio/dsp/audio_log.h"
#include "src/recomp/console/audio/dsp/audio_settings.h"
#include "src/recomp/console/audio/dsp/dsp.h"
#include "src/recomp/console/audio/dsp/jaudio_map.h"
#include "src/recomp/console/audio/output/output.h"
#include "src/recomp/console/audio/sound_start.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/sched/sched.h"
#include "src/recomp/ctx.h"
#include "support/environment.h"

namespace recomp::audio {
namespace {

using audio::ai;

// Guest calls return their result in r3.
void ret(Ctx& c, u32 v) { c.r[3] = v; }
void nothing(Ctx&) {}
void zero(Ctx& c) { ret(c, 0); }

// Only records the address and length; the running flag and the DMA thread are left to
// hle_AIStartDMA.
void hle_AIInitDMA(Ctx& c) {
    ai().dmaStart.store(c.r[3]);
    ai().dmaLength.store(c.r[4]);
}
void hle_AIStartDMA(Ctx&) {
    // Set before the thread is started, so a thread created here already finds the flag true.
    ai().running.store(true);
    audio::start(audio::aiRate());
    audio::startDmaThread();
}
void hle_AIStopDMA(Ctx&) { ai().running.store(false); }
void hle_AIGetDMAStartAddr(Ctx& c) { ret(c, ai().dmaStart.load()); }
void hle_AISetDSPSampleRate(Ctx& c) {
    // Stored before aiRate() is asked, so the output is told a rate that can reflect the new
    // setting.
    ai().dspRate.store(c.r[3]);
    audio::setConsoleRate(audio::aiRate());
}
void hle_AIGetDSPSampleRate(Ctx& c) { ret(c, ai().dspRate.load()); }
// Returns the callback that was registered before, which the exchange fetches and replaces in one
// step.
void hle_AIRegisterDMACallback(Ctx& c) { ret(c, ai().callback.exchange(c.r[3])); }
void hle_AIRegisterStreamCallback(Ctx& c) { ret(c, ai().streamCallback.exchange(c.r[3])); }

// Sound mode: the host's audio.output and the game's own option kept in step.
std::atomic<s32> g_lastMode{-1};
// Guest address of the sound mode byte in the saved options; 0 until savedOptions has run once.
std::atomic<u32> g_modeByte{0};
// Tell hle_fn_8018A70C who is calling: the saved options being applied, or applyOutputSetting.
// With both false, the request counts as the player's own choice in the options menu.
bool g_insideSavedOptions = false, g_f1Switch = false;
void (*g_saveSettings)(const audio::Settings&) = nullptr;

// Swaps 0 and 1 and turns everything else into 2, so output 1 is game mode 0. hle_fn_8018A70C
// applies the same swap in the other direction.
s32 gameSoundMode(int output) { return output == 1 ? 0 : output == 0 ? 1 : 2; }

// Makes the host's setting win over the mode in the saved options. The byte is written before the
// original runs, so that it reads the host's mode, and again afterwards in case the original
// changed it.
void savedOptions(Ctx& c, const char* original) {
    const u32 byte = c.r[3];
    g_modeByte.store(byte);
    const u32 mode = u32(gameSoundMode(audio::settings().output));
    wr8(byte, mode);
    g_insideSavedOptions = true;
    callOriginal(c, original);
    g_insideSavedOptions = false;
    wr8(byte, mode);
}
void hle_fn_8005582C(Ctx& c) { savedOptions(c, "fn_8005582C"); }
void hle_fn_800558C8(Ctx& c) { savedOptions(c, "fn_800558C8"); }

// Decides between the host's setting and the game's request. While saved options load or the host
// switches, the argument is replaced with the host's mode. Otherwise a differing request changes
// the host: with output 1 (mode 0), a request for mode 1 sets output 0 and saves it.
void hle_fn_8018A70C(Ctx& c) {
    const s32 asked = s32(c.r[3]);
    audio::Settings s = audio::settings();
    const char* why = g_insideSavedOptions ? ", saved options" : g_f1Switch ? ", F1" : ", options menu";
    if (g_insideSavedOptions || g_f1Switch) {
        c.r[3] = u32(gameSoundMode(s.output));
    } else if (asked != gameSoundMode(s.output)) {
        s.output = asked == 0 ? 1 : asked == 1 ? 0 : 2;
        audio::setSettings(s);
        if (g_saveSettings) g_saveSettings(s);
        if (audio::logEnabled()) logf("[audio] game options: sound mode %d -> F1 output %d", asked, s.output);
    }
    if (audio::logEnabled() && s32(c.r[3]) != g_lastMode.load())
        logf("[audio] sound mode %d (game asked %d%s)", s32(c.r[3]), asked, why);
    // applyOutputSetting compares against this value, so it has to hold the mode really passed on,
    // not the one asked for.
    g_lastMode.store(s32(c.r[3]));
    callOriginal(c, "fn_8018A70C");
}

// QV_AUDIO_SWITCH=N:M sets audio.output to M at the N-th DSP release (tests).
void applyOutputSetting(Ctx& c) {
    static unsigned switchAt = 0, switchTo = 0, calls = 0;
    static const bool parsed = [] {
        const char* v = support::envText("QV_AUDIO_SWITCH");
        return v && std::sscanf(v, "%u:%u", &switchAt, &switchTo) == 2;
    }();
    // Calls are counted from 1, so N=1 switches at the first release.
    if (parsed && ++calls == switchAt) {
        audio::Settings s = audio::settings();
        s.output = int(switchTo);
        audio::setSettings(s);
    }
    // Negative means the game has not set a mode yet; its own first call will pick up the host's
    // setting, so nothing is forced before that.
    const s32 last = g_lastMode.load();
    const s32 mode = gameSoundMode(audio::settings().output);
    if (last < 0 || mode == last) return;
    static const u32 setMode = guestSymbol("fn_8018A70C");
    // The guest call changes registers that the interrupted DSPReleaseHalt caller still relies on,
    // so the whole context is put back afterwards.
    Ctx saved = c;
    g_f1Switch = true;
    callGuest(c, setMode, u32(mode));
    g_f1Switch = false;
    c = saved;
    // Keeps the game's options in step, so they show the mode that was just switched to.
    if (const u32 byte = g_modeByte.load()) wr8(byte, u32(mode));
}

// Takes the list's guest address in r3 and its word count in r4, and copies at most 16 words to
// the host before running them.
void hle_DSPSendCommands(Ctx& c) {
    u32 words[16];
    const u32 n = c.r[4] < 16 ? c.r[4] : 16;
    for (u32 i = 0; i < n; ++i) words[i] = rd32(c.r[3] + 4 * i);
    audio::dsp::runCommandList(words, n);
    ret(c, 0);
}

// Applies a changed output setting first, then mixes. DspSync is posted as an interrupt instead of
// being called here, and only when mixFrame reports true.
void hle_DSPReleaseHalt(Ctx& c) {
    applyOutputSetting(c);
    if (!audio::dsp::mixFrame()) return;
    static const u32 sync = guestSymbol("DspSync__Fv");
    sched::postInterrupt([](Ctx& ic) { callGuest(ic, sync); });
}

// QV_TEST_MIX_STALL=ms[,seconds]: from 10 s after the first mix copy, every
// `seconds` (default 5) the copy sleeps ms first, to test late mixes.
void mixStallTest() {
    static unsigned ms = 0, every = 5;
    static const bool on = [] {
        const char* v = support::envText("QV_TEST_MIX_STALL");
        return v && std::sscanf(v, "%u,%u", &ms, &every) >= 1 && ms > 0;
    }();
    if (!on) return;
    using clock = std::chrono::steady_clock;
    // Both clocks start at the first call. With "50,2" the first 50 ms sleep comes at the first
    // copy after 10 s, then about every 2 s; with "50,20" the first comes after 20 s. A period of
    // 0 counts as 1.
    static const clock::time_point first = clock::now();
    static clock::time_point last = first;
    const clock::time_point now = clock::now();
    if (now - first < std::chrono::seconds(10) || now - last < std::chrono::seconds(every ? every : 1)) return;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void hle_Jac_imixcopy(Ctx& c) {
    // Read before the original runs, since it may overwrite the argument registers.
    const u32 dspBuffer = c.r[4], dma = c.r[5], count = c.r[6];
    mixStallTest();
    callOriginal(c, "Jac_imixcopy__FPsPsPsl");
    // Has to follow the original, so that the frame is cached after the copy is done; only then is
    // the pending mark cleared.
    audio::cacheMixFrame(dma, dspBuffer, count);
    ai().mixPending.store(false);
}

// Finds the channel table from the first usable channel the game allocates. The entry's first byte
// is its index and entries are 16 bytes apart, so index 3 at 80001030 puts the table at 80001000.
// An index of 64 or more is not believed, and a later allocation gets another try.
void hle_AllocDSPchannel(Ctx& c) {
    callOriginal(c, "AllocDSPchannel__FUlUl");
    const u32 p = c.r[3];
    if (!isMainRam(p) || audio::channelTable()) return;
    const u32 b = rd8(p);
    if (b >= 64) return;
    audio::learnChannelTable(p - 16 * b);
    if (audio::logEnabled()) logf("[audio] physical channel table at %08X", p - 16 * b);
}

// Links the handle returned in r3 to the sound id that r4 pointed to. The id is read first because
// r4 need not survive the call; a pointer outside main RAM, id FFFF or a null handle maps nothing.
void playHook(Ctx& c, const char* original) {
    const u32 idAt = c.r[4];
    const s32 id = isMainRam(idAt) ? s32(rd16(idAt)) : -1;
    callOriginal(c, original);
    if (id >= 0 && id != 0xFFFF && c.r[3]) audio::mapHandle(c.r[3], u16(id));
}
void hle_Play_1shot(Ctx& c) { playHook(c, "Play_1shot__FP4jcs_8SOUNDID_Ul"); }
void hle_Play_1shot_Perc(Ctx& c) { playHook(c, "Play_1shot_Perc__FP4jcs_8SOUNDID_Ul"); }

// By default the game's check is skipped and answers 0, so no voice is broken off; the switch
// brings the original back. Logging covers the first five calls and then every 50th.
void hle_BreakLowerActiveDSPchannel(Ctx& c) {
    static const bool on = support::envSwitch("QV_DSP_OVERLOAD_CHECK").value_or(false);
    static std::atomic<u32> calls{0};
    const u32 n = ++calls;
    if (n <= 5 || n % 50 == 0)
        logf("[audio] JAudio's DSP overload check %s a voice (priority limit %u, %u since start)",
             on ? "stopped" : "would stop", c.r[3] & 0xFF, n);
    if (on) callOriginal(c, "BreakLowerActiveDSPchannel__FUc");
    else ret(c, 0);
}

// QV_JAI_CHECK: looks once for a loop in the sound-effect lists before the
// game walks them (slow and fast cursors over the next pointer at +44).
void hle_fn_80191A1C(Ctx& c) {
    static const bool on = support::envFlag("QV_JAI_CHECK");
    static bool reported = false;
    // The search repeats on each call until a loop has been reported, and then stays off.
    if (on && !reported) {
        const u32 categories = rd32(c.r[13] - 1716), manager = c.r[3];
        const u32 listBase = rd32(rd32(manager) + 488);
        for (u32 g = 0; g < categories && g < 64 && !reported; ++g) {
            // List heads are 12 bytes apart, starting 4 bytes in: category 2 has its head at
            // listBase + 28.
            const u32 head = rd32(listBase + 4 + 12 * g);
            u32 slow = head, fast = head;
            // The fast cursor moves two nodes for each one of the slow cursor, so they can only
            // meet again inside a loop. A list that ends stops the walk at a null pointer, and the
            // step limit bounds it otherwise.
            for (u32 step = 0; fast && rd32(fast + 44) && step < (1u << 22); ++step) {
                slow = rd32(slow + 44);
                fast = rd32(rd32(fast + 44) + 44);
                if (slow != fast || !slow) continue;
                std::string nodes;
                u32 n = head;
                for (int i = 0; i < 24 && n; ++i, n = rd32(n + 44)) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, " %08X", n);
                    nodes += buf;
                }
                logf("[jai] SE category %u list loops (mgr %08X, list base %08X):%s ...", g, manager, listBase,
                     nodes.c_str());
                sched::dump();
                reported = true;
                break;
            }
        }
    }
    callOriginal(c, "fn_80191A1C");
}

// Runs the original with the external interrupt bit (8000) of the MSR cleared, so no interrupt
// handler enters the sound library halfway. The old bit is then restored, and an interrupt that
// became pending meanwhile is served at once, but only if the caller had interrupts on.
void withInterruptsOff(Ctx& c, const char* original) {
    const u32 saved = c.msr & 0x8000u;
    c.msr &= ~0x8000u;
    callOriginal(c, original);
    c.msr |= saved;
    if (saved && *sched::irqPendingFlag()) service_irq(c);
}
void hle_fn_8019754C(Ctx& c) { withInterruptsOff(c, "fn_8019754C"); }
void hle_fn_80197B30(Ctx& c) { withInterruptsOff(c, "fn_80197B30"); }
SoundStartHook g_soundStart = nullptr;
void hle_fn_80197810(Ctx& c) {
    // Saved up front because the original may reuse these registers; the hook runs after
    // interrupts are restored.
    const u32 id = c.r[6], handle = c.r[4];
    withInterruptsOff(c, "fn_80197810");
    if (g_soundStart) g_soundStart(c, id, handle);
}

// Entries bound to nothing leave r3 as it was, while zero answers 0. The mail calls can be empty
// because command lists reach the host through hle_DSPSendCommands.
const HleRegistrar kRegs[] = {
    {"AIInit", nothing},
    {"AIInitDMA", hle_AIInitDMA},
    {"AIStartDMA", hle_AIStartDMA},
    {"AIStopDMA", hle_AIStopDMA},
    {"AIGetDMAStartAddr", hle_AIGetDMAStartAddr},
    {"AISetDSPSampleRate", hle_AISetDSPSampleRate},
    {"AIGetDSPSampleRate", hle_AIGetDSPSampleRate},
    {"AIRegisterDMACallback", hle_AIRegisterDMACallback},
    {"AIRegisterStreamCallback", hle_AIRegisterStreamCallback},
    {"AISetStreamSampleRate", nothing},
    {"AISetStreamVolLeft", nothing},
    {"AISetStreamVolRight", nothing},
    {"AIResetStreamSampleCount", nothing},
    {"AISetStreamPlayState", nothing},
    {"AISetStreamTrigger", nothing},
    {"AIGetStreamSampleCount", zero},
    {"AIGetStreamTrigger", zero},
    {"DSPInit", nothing},
    {"DSPSendMailToDSP", nothing},
    {"DSPAssertInt", nothing},
    {"DSPCheckMailToDSP", zero},
    {"DSPCheckMailFromDSP", zero},
    {"DSPReadMailFromDSP", zero},
    {"DspBoot__Fv", nothing},
    {"DSPWaitFinish__Fv", nothing},
    {"DiplSec__FUl", nothing},
    {"DSPSendCommands__FPUlUl", hle_DSPSendCommands},
    {"DSPReleaseHalt__Fv", hle_DSPReleaseHalt},
    {"Jac_imixcopy__FPsPsPsl", hle_Jac_imixcopy},
    {"fn_8005582C", hle_fn_8005582C},
    {"fn_800558C8", hle_fn_800558C8},
    {"fn_8018A70C", hle_fn_8018A70C},
    {"AllocDSPchannel__FUlUl", hle_AllocDSPchannel},
    {"Play_1shot__FP4jcs_8SOUNDID_Ul", hle_Play_1shot},
    {"Play_1shot_Perc__FP4jcs_8SOUNDID_Ul", hle_Play_1shot_Perc},
    {"BreakLowerActiveDSPchannel__FUc", hle_BreakLowerActiveDSPchannel},
    {"fn_8019754C", hle_fn_8019754C},
    {"fn_80197B30", hle_fn_80197B30},
    {"fn_80197810", hle_fn_80197810},
    {"fn_80191A1C", hle_fn_80191A1C},
};

}  // namespace

// Optional: with no saver, a mode chosen in the game's menu still takes effect but is not handed
// on for saving.
void setSettingsSaver(void (*save)(const Settings&)) { g_saveSettings = save; }
void setSoundStartHook(SoundStartHook hook) { g_soundStart = hook; }

}  // namespace recomp::audio
