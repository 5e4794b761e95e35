#pragma once
// The frame the planning tests record into: a 640 x 480 colour target and
// fresh GX registers with the matching viewport and a projection scaling
// x and y by 2.
#include "prism/command_processor/register_state.h"
#include "prism/gfx/recording.h"

namespace prism::enhanced::test {

inline void begin_planning_frame(gfx::detail::FramePacket& packet) {
    command_processor::reset_register_state();
    gfx::reset_recording();
    gfx::begin_recording(&packet, 0);
    packet.passes[0].colors[0].extent[0] = 640;
    packet.passes[0].colors[0].extent[1] = 480;
    command_processor::RegisterState& g = command_processor::g_register_state;
    g.projection[0][0] = 2;
    g.projection[1][1] = 2;
    g.viewport_px = {0, 0, 640, 480, 0, 1};
}

inline void end_planning_frame() {
    gfx::finish();
    gfx::end_recording(nullptr);
    gfx::reset_recording();
}

}  // namespace prism::enhanced::test
