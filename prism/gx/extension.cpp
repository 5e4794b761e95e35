/*
 * Packs each of prism's own GX commands into a HostCommand, a subcommand number followed by its
 * operands, and appends it through the FIFO, so it keeps its place among the game's bytes or lands
 * in the recording the calling thread is making. The offscreen pair also publishes, while the
 * other setters leave their bytes for a later publish or drain. The C functions at the end forward
 * to the FIFO, except for the accuracy and texgen values, which live here as atomics and never
 * enter the stream.
 */
#include "prism/gx/extension.h"

#include <atomic>
#include <cstring>

#include "prism/base/log.h"
#include "prism/gx/api_state.h"
#include "prism/gx/command_stream.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"

namespace prism::gx {

namespace {

constexpr LogModule kLog{"prism::gx"};

// Both values are independent words read with relaxed order: a reader gets some stored value at
// once, but must not infer from it that other memory written beforehand is visible.
std::atomic<uint32_t> g_accuracy_flags{0};
std::atomic<uint32_t> g_texgen_beyond{0};

using fifo::HostCommand;

// The payload is a 16-bit length and then the text without a terminator, so the reader must rely
// on the length. A label of 70000 bytes goes out as 65535 and its first 65535 bytes; an empty one
// is just a zero length.
void label_command(uint16_t sub, std::string_view label) {
    size_t n = label.size();
    if (n > 0xFFFF) {
        log_report(kLog, kLogWarning, "Debug marker size over u16 max, truncating");
        n = 0xFFFF;
    }
    HostCommand(sub).u16(static_cast<uint16_t>(n)).bytes(label.data(), static_cast<uint32_t>(n)).append();
}

void byte_command(uint16_t sub, uint8_t v) { HostCommand(sub).u8(v).append(); }

void bare_command(uint16_t sub) { HostCommand(sub).append(); }

}  // namespace

void push_debug_group(std::string_view label) { label_command(cmd::GX_PRISM_PUSH_DEBUG_GROUP, label); }
void pop_debug_group() { bare_command(cmd::GX_PRISM_POP_DEBUG_GROUP); }
void insert_debug_marker(std::string_view label) { label_command(cmd::GX_PRISM_INSERT_DEBUG_MARKER, label); }

void set_render_viewport(float left, float top, float width, float height, float near, float far) {
    HostCommand c(cmd::GX_PRISM_SET_VIEWPORT);
    for (float v : {left, top, width, height, near, far}) c.f32(v);
    c.append();
}

void set_render_scissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
    HostCommand c(cmd::GX_PRISM_SET_SCISSOR);
    for (uint32_t v : {left, top, width, height}) c.u32(v);
    c.append();
}

void set_projection_matrix(const float m[4][4]) {
    HostCommand c(cmd::GX_PRISM_SET_PROJECTION);
    // Sent row by row, so m[1][0] is the fifth float of the payload.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) c.f32(m[r][k]);
    c.append();
}

void set_wireframe(bool enable, uint32_t rgba) {
    // The colour is sent even when wireframe is turned off, so the payload has one fixed layout.
    HostCommand(cmd::GX_PRISM_SET_WIREFRAME).u8(enable ? 1 : 0).u32(rgba).append();
}

void set_cull_disabled(bool disabled) { byte_command(cmd::GX_PRISM_SET_CULL_DISABLED, disabled ? 1 : 0); }

void set_depth_bias(float constant0, float slope0, float constant1, float slope1, float clamp) {
    HostCommand c(cmd::GX_PRISM_SET_DEPTH_BIAS);
    for (float v : {constant0, slope0, constant1, slope1, clamp}) c.f32(v);
    c.append();
}

void save_state(uint8_t slot) { byte_command(cmd::GX_PRISM_SAVE_STATE, slot); }
void restore_state(uint8_t slot) { byte_command(cmd::GX_PRISM_RESTORE_STATE, slot); }
void set_efb_copy_mode(uint8_t mode) { byte_command(cmd::GX_PRISM_SET_EFB_COPY_MODE, mode); }

void set_draw_tag(uint32_t tag) { HostCommand(cmd::GX_PRISM_SET_DRAW_TAG).u32(tag).append(); }

void begin_offscreen(uint32_t width, uint32_t height) {
    HostCommand(cmd::GX_PRISM_BEGIN_OFFSCREEN).u32(width).u32(height).append();
    fifo::publish();
}

void end_offscreen() {
    bare_command(cmd::GX_PRISM_END_OFFSCREEN);
    fifo::publish();
}

void set_enhanced_variant(uint8_t variant) { byte_command(cmd::GX_PRISM_SET_ENHANCED_VARIANT, variant); }
void end_scene() { bare_command(cmd::GX_PRISM_SCENE_END); }
void set_enhanced_override(uint8_t on) { byte_command(cmd::GX_PRISM_SET_ENHANCED_OVERRIDE, on); }

bool set_enhanced_lights(const void* records, uint32_t count) {
    // A null pointer is accepted only with a count of zero, which sends the count byte alone.
    if (count > static_cast<uint32_t>(cmd::kMaxExtraLights) || (count && !records)) {
        log_report(kLog, kLogWarning, "set_enhanced_lights: {} lights given, at most {} fit", count,
                   cmd::kMaxExtraLights);
        return false;
    }
    HostCommand c(cmd::GX_PRISM_SET_EXTRA_LIGHTS);
    // The check above keeps the count within the limit before it is narrowed to one byte.
    c.u8(static_cast<uint8_t>(count));
    // Records of 22 words, written big-endian like every other operand.
    const auto* words = static_cast<const uint8_t*>(records);
    for (uint32_t i = 0; i < count * (cmd::kExtraLightBytes / 4); ++i) {
        uint32_t w;
        // Copied through memcpy because the records come as an untyped pointer that need not be
        // aligned for 32-bit reads.
        std::memcpy(&w, words + 4 * i, 4);
        c.u32(w);
    }
    c.append();
    return true;
}

void set_state_0063(uint8_t value) { byte_command(cmd::GX_PRISM_SET_STATE_0063, value); }
void set_suppress_draws(uint8_t value) { byte_command(cmd::GX_PRISM_SUPPRESS_DRAWS, value); }

}  // namespace prism::gx

using namespace prism::gx;

extern "C" {

void* prism_fifo_begin_recording(void* data, uint32_t capacity) { return fifo::begin_recording(data, capacity); }
uint32_t prism_fifo_end_recording(void) { return fifo::end_recording(); }
uint32_t prism_fifo_recording_size(void) { return fifo::recording_size(); }
void prism_fifo_replay(const void* bytes, uint32_t size) { fifo::replay(bytes, size); }
void prism_fifo_replay_own(const void* bytes, uint32_t size, const uint32_t* commands, size_t count) {
    fifo::replay_own(bytes, size, commands, count);
}
void prism_fifo_share_recording(bool share) { fifo::share_recording(share); }
uint64_t prism_fifo_stream_position(void) { return fifo::stream_position(); }

void prism_fifo_flush_and_drain(void) {
    // The flush comes first, so that whatever it appends lies before the end the drain works up
    // to.
    GXFlush();
    fifo::drain();
}

void prism_set_accuracy_flags(uint32_t flags) { g_accuracy_flags.store(flags, std::memory_order_relaxed); }
uint32_t prism_get_accuracy_flags(void) { return g_accuracy_flags.load(std::memory_order_relaxed); }
void prism_set_texgen_beyond(uint32_t value) { g_texgen_beyond.store(value, std::memory_order_relaxed); }
uint32_t prism_get_texgen_beyond(void) { return g_texgen_beyond.load(std::memory_order_relaxed); }

}  // extern "C"
