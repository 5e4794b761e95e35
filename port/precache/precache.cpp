/*
 * Ties the pipeline preparation to the running program: it supplies the clock, log and pipeline
 * library calls that the preparation works through, and draws the resulting state with ImGui. One
 * Preparation, made on first use from switches read once, answers the hold, the held frame's
 * pacing, the progress window and the compiling note. The look and the settings publisher sit in
 * plain globals without locking, so the publisher has to be set before loadList for its call to
 * happen. The progress count can be replaced from outside, and that pair is atomic.
 */
#include "port/precache/precache.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/precache/preparation.h"
#include "prism/pipeline/crash_journal.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/pipeline/precache_list.h"
#include "prism/platform/window.h"
#include "prism/sdl/sdl3.h"
#include "src/recomp/console/core/log.h"
#include "support/clock.h"

namespace port::precache {

namespace {

std::atomic<bool> g_override{false};
std::atomic<std::uint64_t> g_progress{0};
MenuLook g_look;
void (*g_publish)() = nullptr;

const Switches& switches() {
    static const Switches s = readSwitches();
    return s;
}

Services programServices() {
    Services s;
    s.status = [](prism::pipeline::PipelineCacheStatus& st) { prism::pipeline::get_pipeline_cache_status(&st); };
    s.now = support::steadyNanos;
    s.log = [](const std::string& line) { recomp::logf("%s", line.c_str()); };
    s.setBoost = prism::pipeline::set_pipeline_boost;
    s.exportList = prism::pipeline::export_precache_list;
    s.exitAfterExport = [] {
        // _Exit runs no destructors or atexit handlers and need not flush streams, so buffered
        // output is written out first.
        std::fflush(nullptr);
        std::_Exit(0);
    };
    s.sleepUntil = [](std::int64_t deadline) {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
    };
    s.refreshRate = prism::platform::window::display_refresh_rate;
    s.stuckBuilds = prism::pipeline::list_stuck_builds;
    return s;
}

// startTime is set by this file's static initialisation, so a first call from another file's
// static initialiser could still see it as 0.
Preparation& preparation() {
    static Preparation p(programServices(), switches(), startTime);
    return p;
}

// A stack overflow that the optimiser cannot turn into a loop: each frame
// keeps a buffer it reads after the call, and the recursion ends only when
// a volatile bound (never met) says so.
volatile int g_overflowLimit = -1;
// Each call takes at least 4096 bytes, so 1 MiB of stack is gone within 256 calls. The depth
// counts up from 0 and so does not meet the bound of -1 on the way.
[[gnu::noinline]] int overflow(int depth) {
    volatile char frame[4096];
    frame[depth & 4095] = static_cast<char>(depth);
    if (depth == g_overflowLimit) return 0;
    return overflow(depth + 1) + frame[(depth * 7) & 4095];
}

void crashTest(double seconds, bool stack) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    recomp::logf("[precache] QV_CRASH_AT: crashing now (%s)", stack ? "stack overflow" : "abort");
    std::fflush(nullptr);
    // Passing the result to exit uses it, so the call cannot be dropped as dead code.
    if (stack) std::exit(overflow(0));
    std::abort();
}

}  // namespace

const std::int64_t startTime = support::steadyNanos();

void earlyInit() {
    const Switches& s = switches();
    prism::pipeline::set_pipeline_threads(s.threads);
    // The delay counts from this call, not from startTime. The thread is detached because nothing
    // joins it; 0 or less starts none.
    if (s.crashAt > 0) std::thread(crashTest, s.crashAt, s.crashOverflow).detach();
}

void loadList() {
    const Switches& s = switches();
    prism::pipeline::set_pipeline_log(s.log);
    prism::pipeline::set_pipeline_wait(s.pipelineWait);
    // Comes before the precache test, so the settings are published even when no list is loaded.
    if (g_publish) g_publish();
    if (!s.precache) return;
    const std::filesystem::path path = s.list.empty() ? longPath(programDir() / "pipelines.bin") : s.list;
    const std::uint32_t n = prism::pipeline::load_precache_list(path);
    if (s.log) recomp::logf("[precache] %u configs from %s", n, pathText(stripLongPathPrefix(path)).c_str());
}

bool holdOrContinue() { return preparation().holdOrContinue(); }

void drawProgress() {
    const ProgressView v = preparation().progressView();
    if (!v.visible || !ImGui::GetCurrentContext()) return;
    // Both look functions are optional: without them the scale is 1 and the current font stays. At
    // scale 1 the window is 690 wide, or the viewport's width less 16 where that is smaller.
    const float scale = g_look.scale ? g_look.scale() : 1.0f;
    ImFont* font = g_look.largeFont ? g_look.largeFont() : nullptr;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5, 0.5 puts the window's middle, not its corner, on the viewport's centre, so
    // it stays centred as its height follows the text.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // Never wider than the window it is shown in.
    ImGui::SetNextWindowSize(ImVec2(std::min(460.0f * 1.5f * scale, vp->Size.x - 16.0f), 0.0f));
    ImGui::SetNextWindowBgAlpha(0.85f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##preparing", nullptr, flags)) {
        if (font) ImGui::PushFont(font);
        ImGui::TextUnformatted(v.title.c_str());
        // The empty overlay text suppresses the percentage ImGui prints by default; a width of -1
        // stretches the bar to the right edge.
        if (v.bar) ImGui::ProgressBar(v.fraction, ImVec2(-1.0f, 0.0f), "");
        if (!v.reason.empty()) ImGui::TextWrapped("%s", v.reason.c_str());
        if (font) ImGui::PopFont();
    }
    // ImGui needs End after each Begin, even one that returned false, so it stays outside the
    // condition.
    ImGui::End();
}

void paceHeldFrame(double beginMs) { preparation().paceHeldFrame(beginMs); }

void reportFrame() {
    // Asked before the early return, so the preparation gets its report even in frames that draw
    // no note.
    const CompilingNote note = preparation().reportFrame();
    if (!note.visible || !ImGui::GetCurrentContext()) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + 8.0f, vp->Pos.y + 8.0f));
    ImGui::SetNextWindowBgAlpha(0.4f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("##precache", nullptr, flags)) ImGui::TextUnformatted(note.text.c_str());
    ImGui::End();
}

std::uint64_t progress() {
    // Once setProgress has run, its value is returned for good: nothing here clears the flag.
    if (g_override.load(std::memory_order_acquire)) return g_progress.load(std::memory_order_acquire);
    return preparation().progress();
}

void setProgress(std::uint32_t built, std::uint32_t known) {
    // Packs known into the upper 32 bits and built into the lower: 3 of 10 is 10 * 2^32 + 3. The
    // value is stored before the flag, so a reader that sees the flag set also sees a value.
    g_progress.store((std::uint64_t(known) << 32) | built, std::memory_order_release);
    g_override.store(true, std::memory_order_release);
}

void setMenuLook(MenuLook look) { g_look = look; }
void setSettingsPublisher(void (*publish)()) { g_publish = publish; }

}  // namespace port::precache
