#pragma once
// GX viewports and scissors are in logical EFB units; the render target may
// be larger (resolution scale, widescreen). These scale them to target pixels
// and record them when they change.
#include <cstdint>

#include "prism/command_processor/command_consumer.h"
#include "prism/command_processor/register_state.h"

namespace prism::command_processor {

// Scaling modes: 0 4:3 aspect, 1 any other aspect, 2 no scaling.
void request_aspect_mode(int32_t mode);
// At frame start: a pending mode becomes current; returns it, or -1 when
// none was pending.
int32_t apply_aspect_mode();

// The active offscreen pass's size, else the EFB target's.
command_processor::TargetSize render_target_size();

Rect4f scale_viewport(const Rect4f& viewport);
RectI scale_scissor(const RectI& scissor);

// The GX setters (XF viewport, BP scissor): store the logical value, mark
// the uniforms dirty when the viewport changed, and record the scaled one
// when it differs from the last recorded.
void set_viewport(const Rect4f& viewport);
void set_scissor(const RectI& scissor);
// Target-pixel values given directly (GX_PRISM_SET_VIEWPORT / SET_SCISSOR).
void set_render_viewport(const Rect4f& px);
void set_render_scissor(const RectI& px);

// Forgets the last recorded values (a new frame's passes start without them).
void reset_recorded_viewport();

}  // namespace prism::command_processor
