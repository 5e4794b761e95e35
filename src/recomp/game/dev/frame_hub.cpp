/*
 * Once per frame-buffer switch, pushes the debug switches into guest memory, fires scheduled warps
 * and room visits, and gathers the guest's state into one locked record. The hook calls runHub,
 * which calls runDevSteps and then the feature steps, so those run after this frame's state is
 * published. The steps share the counters: the schedule step advances the frame number that later
 * steps compare with, and the player actor left by the player update is read before the counting
 * step clears it.
 */
#include "src/recomp/game/dev/frame_hub.h"

#include <cstdio>
#include <cstring>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/dev/guest_words.h"
#include "src/recomp/game/dev/internal.h"
#include "src/recomp/game/dev/report_texts.h"
#include "src/recomp/game/dev/warps.h"
#include "src/recomp/game/options/rooms.h"
#include "src/recomp/game/options/silly.h"
#include "src/recomp/game/unused_content/restored_content.h"
#include "src/recomp/game/viewer/viewer.h"

namespace recomp::dev {
namespace {

// A plain byte store: the host window directly, as the Action Replay codes
// the switches stand for write it.
void plainByte(u32 a, u32 v) { *hostp(a) = u8(v); }

// 1.
void writeDebugSwitches(const Switches& sw, const Settings& s) {
    using namespace words;
    plainByte(word<kParticleReport>(), sw.particleReport >= 0 ? sw.particleReport != 0 : s.particleReport);
    wr32(word<kDepthBlur>(), (sw.depthBlur >= 0 ? sw.depthBlur != 0 : s.depthBlur) ? 1 : 0);
    const int t = sw.hudTest >= 0 ? sw.hudTest : s.hudTest;
    plainByte(word<kHudTest>(), t != 0);
    // 0 is off, 1 the test with the retail last line, 2 with the Latin one. From the settings,
    // Latin without the font test gives 0.
    const int d = sw.fontTest >= 0 ? sw.fontTest : (s.fontTest ? int(s.fontTestLatin) + 1 : 0);
    wr16(word<kFontTest>(), d != 0);
    // Written every frame with one pointer or the other, so leaving the Latin test puts the retail
    // line back.
    if (!recomp::ver::isEuropean()) wr32(kFontTestLine, d == 2 ? kFontLineLatin : kFontLineRetail);
}

// 2. QV_DEV_ROOM: "index@frame" entries, read every frame.
void roomVisits(const std::string& text, u32 frame) {
    const char* p = text.c_str();
    while (*p) {
        int index = 0, at = 0;
        // With "12@300,5@450", frame 300 visits room index 12 and frame 450 index 5; an entry
        // without both numbers is skipped.
        if (std::sscanf(p, "%d@%d", &index, &at) == 2 && u32(at) == frame) rooms::visit(index);
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
}

void runSchedules(const Switches& sw, FrameCounters& f) {
    ++f.developerFrame;
    for (const WarpScheduleEntry& w : sw.warps)
        if (w.frame == f.developerFrame) requestWarp(w.map, w.appear);
    if (!sw.rooms.empty()) roomVisits(sw.rooms, f.developerFrame);
}

// 3.
u32 roomNow() { return rd32(words::word<words::kRoom>()) >> 24; }

GameState readGameState(const FrameCounters& f) {
    using namespace words;
    GameState s;
    s.scene = rd32(word<kScene>());
    // Compared as 64-bit values, so a scene word of 0xFFFFFFFF cannot match the -1 that stands
    // before the first map set-up.
    s.playing = f.inGameScene >= 0 && s64(s.scene) == f.inGameScene && rd32(word<kHudOff>()) == 0;
    if (!s.playing) return s;
    s.map = s32(rd32(word<kMap>()));
    s.room = int(roomNow());
    if (validPointer(f.playerActor, kActorPosition + 12))
        for (u32 i = 0; i < 3; ++i) s.position[i] = rdf32(f.playerActor + kActorPosition + 4 * i);
    return s;
}

// 5.
void statusLog(const Switches& sw, const FrameCounters& f, const GameState& s) {
    using namespace words;
    // The test for 0 comes first and also keeps the modulo from dividing by zero; 60 logs frames
    // 60, 120 and so on.
    if (sw.statusLog <= 0 || f.developerFrame % u32(sw.statusLog) != 0) return;
    const u32 flags = validPointer(f.playerActor, kActorFlags + 4) ? rd32(f.playerActor + kActorFlags) : 0;
    // Map and room are read from the guest again, because the record holds -1 for both while not
    // playing.
    logf("[dev] f%u scene %u ingame %d map %d room %d pos %.0f %.0f %.0f event %08X hudoff %u olloflags %08X",
         f.developerFrame, s.scene, int(s.playing), s32(rd32(word<kMap>())), int(roomNow()), s.position[0],
         s.position[1], s.position[2], rd32(word<kEvent>()), rd32(word<kHudOff>()), flags);
}

// 6.
void countFrame(FrameCounters& f) {
    ++f.framesSinceSetUp;
    f.playerFrames = f.playerActor != 0 ? f.playerFrames + 1 : 0;
    // Without this, applyPlayerFlags would take the next frame's first update for a second
    // player's and return early.
    f.playerActor = 0;
}

// 8.
void viewerToggles(const Switches& sw, u32 frame) {
    for (u32 at : sw.viewerToggles) {
        if (at != frame) continue;
        const bool open = !viewer::isOpen();
        viewer::setOpen(open);
        logf("[dev] f%u model viewer %s (QV_DEV_VIEWER_TOGGLE)", frame, open ? "opened" : "closed");
    }
}

}  // namespace

void runDevSteps(Ctx& c) {
    const Switches& sw = switches();
    FrameCounters& f = counters();
    writeDebugSwitches(sw, settings());
    runSchedules(sw, f);
    const GameState s = readGameState(f);
    publish(s);
    rooms::track(c, s.playing, f.playerActor != 0, s.map, s.room);
    statusLog(sw, f, s);
    countFrame(f);
    exchangeReports();
    viewerToggles(sw, f.developerFrame);
}

void runHub(Ctx& c) {
    runDevSteps(c);
    unused2::perGuestFrame(c);
    silly::worldFrame(c);
    viewer::guestFrame(c);
    runFrameReport();
}

void onFrameBufferChange(Ctx& c) {
    runHub(c);
    callOriginal(c, "QVChangeFrameBuffer__Fv");
}

u32 developerFrame() { return counters().developerFrame; }

}  // namespace recomp::dev
