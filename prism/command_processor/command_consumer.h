#pragma once
// Where the command processor hands on what it does not execute itself: the
// draw path, the frame's recording (viewport, scissor, offscreen passes), the
// texture cache and the enhanced renderer. Those parts install one consumer;
// every member does nothing by default, so the processor can run (and be
// tested) before they exist.
#include <cstdint>

#include "prism/command_processor/register_state.h"

namespace prism::command_processor {

struct TargetSize {
    uint32_t width = 640;
    uint32_t height = 480;
};

class CommandConsumer {
public:
    virtual ~CommandConsumer() = default;

    // A console draw or GX_PRISM_DRAW_SIZED: `opcode` with its vertex format,
    // `count` vertices of `vertex_size` bytes at `vertices` (all in the block).
    virtual void draw(uint8_t opcode, uint32_t count, uint32_t vertex_size, const uint8_t* vertices) {}
    // GX_PRISM_DRAW_INDEXED: indices are host-order u16 (unaligned; read them
    // with memcpy), each already checked to be below `count`.
    virtual void draw_indexed(uint8_t opcode, uint32_t count, uint32_t vertex_size, const uint8_t* vertices,
                              const uint8_t* indices, uint32_t index_count) {}

    // Recording: viewport and scissor in render-target pixels, offscreen passes.
    virtual void record_viewport(const Rect4f& px) {}
    virtual void record_scissor(const RectI& px) {}
    virtual void begin_offscreen(uint32_t width, uint32_t height) {}
    virtual void end_offscreen() {}
    // The active offscreen pass's size, else the EFB target's; and the game's
    // logical render size.
    virtual TargetSize render_target_size() { return {}; }
    virtual TargetSize logical_size() { return {}; }
    virtual void set_keep_aspect(bool keep) {}

    // Texture cache.
    virtual void forget_texture(uint32_t id) {}
    virtual void forget_tlut(uint32_t id) {}
    virtual void invalidate_texture(uint64_t guest_address) {}
    virtual void bump_texture_generation() {}
    virtual void reset_draw_caches() {}

    // EFB copies and the enhanced renderer.
    virtual void depth_peek() {}
    virtual bool enhanced_enabled() { return false; }
    virtual void set_extra_lights(const uint32_t* words, uint32_t count) {}  // count x 22 words
    virtual void scene_end() {}
};

// Installs the consumer (null: the default one); returns the previous one.
CommandConsumer* set_consumer(CommandConsumer* consumer);
CommandConsumer& consumer();

}  // namespace prism::command_processor
