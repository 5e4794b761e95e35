#pragma once
// prism's own GX commands: what the console stream cannot carry (render-
// target viewports, debug labels, offscreen passes, state snapshots,
// enhanced-rendering data), and the C entry points other parts use to reach
// the FIFO.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "prism/gx/accuracy.h"

namespace prism::gx {

void push_debug_group(std::string_view label);
void pop_debug_group();
void insert_debug_marker(std::string_view label);

void set_render_viewport(float left, float top, float width, float height, float near, float far);
void set_render_scissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
void set_projection_matrix(const float m[4][4]);

void set_wireframe(bool enable, uint32_t rgba);
void set_cull_disabled(bool disabled);
void set_depth_bias(float constant0, float slope0, float constant1, float slope1, float clamp);

void save_state(uint8_t slot);
void restore_state(uint8_t slot);
void set_efb_copy_mode(uint8_t mode);
void set_draw_tag(uint32_t tag);

// Both publish: the pass boundary must be seen at once.
void begin_offscreen(uint32_t width, uint32_t height);
void end_offscreen();

void set_enhanced_variant(uint8_t variant);
void end_scene();
void set_enhanced_override(uint8_t on);
// At most 64 records of 88 bytes; false (and nothing written) beyond that.
bool set_enhanced_lights(const void* records, uint32_t count);

// The two one-byte state commands without callers.
void set_state_0063(uint8_t value);
void set_suppress_draws(uint8_t value);

}  // namespace prism::gx

extern "C" {
void* prism_fifo_begin_recording(void* data, uint32_t capacity);
uint32_t prism_fifo_end_recording(void);
uint32_t prism_fifo_recording_size(void);
void prism_fifo_replay(const void* bytes, uint32_t size);
// A copy of our own recording with the offsets of its extension commands
// (fifo::replay_own).
void prism_fifo_replay_own(const void* bytes, uint32_t size, const uint32_t* commands, size_t count);
void prism_fifo_share_recording(bool share);
uint64_t prism_fifo_stream_position(void);
// GXFlush, then a drain.
void prism_fifo_flush_and_drain(void);
// The accuracy option bits (prism::gx::AccuracyFlag).
void prism_set_accuracy_flags(uint32_t flags);
uint32_t prism_get_accuracy_flags(void);
void prism_set_texgen_beyond(uint32_t value);
uint32_t prism_get_texgen_beyond(void);
}
