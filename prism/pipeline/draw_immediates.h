#pragma once
// The 64 bytes of per-draw words every GX shader reads as its group 3
// uniform. Devices allow far fewer immediate bytes than that, so each draw's
// words go into a slot of a uniform buffer, bound with a dynamic offset that
// honours the device's minUniformBufferOffsetAlignment.
//
// Slots are handed out from the start again at each frame: queue writes are
// ordered with submissions, so a slot may be reused once the command buffer
// that read it is submitted. A frame that needs more slots gets more chunks.
#include <cstddef>
#include <cstdint>

#include "prism/webgpu/webgpu.h"

namespace prism::pipeline {

inline constexpr uint32_t kDrawImmediateSize = 64;

// The bytes between two slots for a device alignment (at least the slot).
constexpr uint32_t immediate_slot_stride(uint32_t alignment) {
    if (alignment == 0) alignment = 256;
    return (kDrawImmediateSize + alignment - 1) / alignment * alignment;
}

// After the device exists; the group 3 layout is then available.
void initialize_draw_immediates();
void shutdown_draw_immediates();
WGPUBindGroupLayout draw_immediates_layout();

// Render worker, before encoding each frame's command buffer. Without it
// the slots still go round (a slot is reused only after the whole ring), so
// only a single frame of more draws than the ring holds would be wrong.
void begin_draw_immediates_frame();

// Writes the words into a fresh slot and binds it as group 3. False when
// there is no slot (not initialised, or the buffer could not be made).
bool bind_draw_immediates(WGPURenderPassEncoder pass, const void* data, size_t size);

struct DrawImmediateStats {
    uint32_t stride = 0;
    uint32_t chunks = 0;
    uint32_t used_this_frame = 0;
};
DrawImmediateStats draw_immediate_stats();

}  // namespace prism::pipeline
