/*
 * Installs the callbacks that join the frame hand-off, the interpolation, the co-op and the
 * mouse-look camera to the window, the frame dump and the settings, once per process.
 */
#include "port/app/feature_links.h"

#include <cstdint>
#include <mutex>
#include <string>

#include "port/base/settings.h"
#include "port/controls/mouse_look.h"
#include "port/diagnostics/frame_dump.h"
#include "prism/platform/window.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "src/recomp/game/interp/replay_hooks.h"

namespace port {

namespace {

// hz is written even when the result is false, so a caller has to go by the return value; a rate
// of zero or below counts as unknown.
bool windowRefreshRate(float& hz) {
    hz = prism::platform::window::display_refresh_rate();
    return hz > 0.0f;
}

}  // namespace

void linkFeatures() {
    static std::once_flag once;
    std::call_once(once, [] {
        recomp::frame::setRefreshQuery(windowRefreshRate);
        // The presents of interpolation (QV_PRESENT_DUMP, QV_INTERP_TEST)
        // are dumped into the frame dump's named buffers.
        recomp::interp::FrameDumps dumps;
        // The interpolation holds a dump buffer as a 64-bit number. Going through uintptr_t lets
        // complete, below, turn that number back into the same pointer.
        dumps.acquire = [](const char* name) {
            return static_cast<recomp::u64>(reinterpret_cast<std::uintptr_t>(frameDump::acquireDumpBuffer(name)));
        };
        dumps.complete = [](recomp::u64 buffer) {
            return frameDump::isDumpWritten(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(buffer)));
        };
        dumps.flushReadbacks = frameDump::flushReadbacks;
        recomp::interp::installFrameDumps(dumps);
        // Read at each call, so a changed setting needs no new link.
        recomp::interp::setVertexSnapshotSetting([] { return settings().rendering.vertex_snapshot; });
        // Co-op: the view the local screen shows, and the partner's view
        // forced on its actor.
        controls::mouseLook::Sources look;
        look.localViewPlayer = recomp::coop::localViewPlayer;
        look.playerActor = recomp::coop::playerActor;
        controls::mouseLook::setSources(look);
        recomp::coop::setRemoteViewSink([](recomp::u32 actor, recomp::s16 yaw, float pitch) {
            controls::mouseLook::setRemoteView(actor, yaw, pitch);
        });
    });
}

}  // namespace port
