#pragma once
// The draw path: a decoded GX draw becomes staged vertices and indices and
// a Draw command of the frame's open pass, merged into the previous draw
// when nothing changed in between.
#include <cstdint>

#include "prism/command_processor/command_consumer.h"
#include "prism/gfx/render_pass.h"

namespace prism::draw {

// One draw of the stream: `count` vertices of `vertex_size` bytes.
void decode_draw(uint8_t primitive, uint32_t vertex_format, uint32_t count, const uint8_t* vertices,
                 uint32_t vertex_size);
// GX_PRISM_DRAW_INDEXED: host-order u16 indices, each below `count`.
void decode_indexed_draw(uint8_t primitive, uint32_t vertex_format, uint32_t count, const uint8_t* vertices,
                         uint32_t vertex_size, const uint8_t* indices, uint32_t index_count);
void dispatch_draw(uint8_t primitive, uint32_t vertex_format, uint32_t count, gfx::Range vertices, gfx::Range indices,
                   uint32_t index_count);
void reset_draw_caches();

struct DrawPathStats {
    uint64_t dispatched = 0;
    uint64_t merged = 0;
    uint64_t dropped = 0;  // culled, suppressed, or refused staging
    uint64_t early_z_pairs = 0;
    uint64_t array_uploads = 0;
    uint64_t pipelines_built = 0;
    uint64_t fog_tables = 0;  // range-fog tables staged
};
DrawPathStats draw_path_stats();

// The consumer that connects the command processor to the draw path and the
// frame's recording.
class DrawConsumer : public command_processor::CommandConsumer {
public:
    void draw(uint8_t opcode, uint32_t count, uint32_t vertex_size, const uint8_t* vertices) override;
    void draw_indexed(uint8_t opcode, uint32_t count, uint32_t vertex_size, const uint8_t* vertices,
                      const uint8_t* indices, uint32_t index_count) override;
    void record_viewport(const command_processor::Rect4f& px) override;
    void record_scissor(const command_processor::RectI& px) override;
    void begin_offscreen(uint32_t width, uint32_t height) override;
    void end_offscreen() override;
    command_processor::TargetSize render_target_size() override;
    void reset_draw_caches() override;
    void forget_texture(uint32_t id) override;
    void invalidate_texture(uint64_t guest_address) override;
    void bump_texture_generation() override;
    void depth_peek() override;
    bool enhanced_enabled() override;
    void set_extra_lights(const uint32_t* words, uint32_t count) override;
    void scene_end() override;
};

// Installs the draw path as the command processor's consumer, with its
// frame-end steps (draw log at the recording's end, texture cache at the
// frame's end).
void install_draw_path();
void uninstall_draw_path();

}  // namespace prism::draw
