/*
 * Builds big-endian command streams by hand, feeds them to the command processor and records what
 * comes out. A Stream grows by chained appends and notes where its own extension commands start.
 * GxTest::run publishes those offsets as absolute positions, through a shared static list that a
 * callback searches, and then processes the bytes at that same position. The results land in
 * Recorded, which the fixture installs as the consumer while it lives. Register state, the
 * position list and the consumer are global, so one fixture may be active at a time.
 */
#pragma once
// Hand-assembled GX command bytes for the tests: an encoder of the stream's
// framing written from the byte layout, separate from the host GX writers.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "prism/command_processor/command_consumer.h"
#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/state_slots.h"
#include "prism/command_processor/viewport.h"

namespace prism::command_processor::test {

struct Stream {
    std::vector<uint8_t> bytes;
    // Offsets of the extension commands framed as our writers frame them
    // (prism()); any other 0x50-0x57 byte is the game's.
    std::vector<size_t> host;

    Stream& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    // High byte first, and the wider writers build on this one, so u32(0x12345678) appends 12 34
    // 56 78 whatever the host's byte order.
    Stream& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    Stream& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    Stream& u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
    // The float's bit pattern goes through u32, so 1.0f appends 3F 80 00 00.
    Stream& f32(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return u32(w);
    }
    Stream& raw(std::initializer_list<uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    Stream& cp(uint8_t reg, uint32_t value) { return u8(0x08).u8(reg).u32(value); }
    Stream& bp(uint32_t word) { return u8(0x61).u32(word); }
    // The mask keeps an oversized or negative value from spilling into the register number in the
    // top byte: bp(0x45, 2) appends 61 45 00 00 02.
    Stream& bp(uint8_t reg, uint32_t value) { return bp(uint32_t(reg) << 24 | (value & 0xFFFFFF)); }
    Stream& xf(uint16_t address, std::initializer_list<uint32_t> words) {
        // The upper half holds the word count minus one, so three words at 0x1000 give the header
        // 0x00021000. The list must not be empty, because the subtraction would wrap and announce
        // a huge count.
        u8(0x10).u32(uint32_t(words.size() - 1) << 16 | address);
        for (uint32_t w : words) u32(w);
        return *this;
    }
    Stream& xf_floats(uint16_t address, std::initializer_list<float> words) {
        u8(0x10).u32(uint32_t(words.size() - 1) << 16 | address);
        for (float w : words) f32(w);
        return *this;
    }
    Stream& prism(uint16_t sub) {
        // Taken before the opcode is appended, so the offset is that of the 0x50 byte itself.
        host.push_back(bytes.size());
        return u8(0x50).u16(sub);
    }
    // The count is written as given and not checked against the vertex bytes, so the caller must
    // keep the two in step.
    Stream& draw(uint8_t op, uint16_t count, const std::vector<uint8_t>& vertices) {
        u8(op).u16(count);
        bytes.insert(bytes.end(), vertices.begin(), vertices.end());
        return *this;
    }
    size_t size() const { return bytes.size(); }
};

// The stream positions of a hand-built stream's own extension commands, as
// the FIFO keeps them for the processor.
inline std::vector<uint64_t>& host_positions() {
    static std::vector<uint64_t> positions;
    return positions;
}
inline bool host_position_check(uint64_t position) {
    for (uint64_t p : host_positions())
        if (p == position) return true;
    return false;
}
inline void mark_host_commands(const Stream& s, uint64_t position) {
    // Marks of the previous stream go first; otherwise its positions could claim extension bytes
    // in this one.
    host_positions().clear();
    for (size_t offset : s.host) host_positions().push_back(position + offset);
    command_processor::set_host_command_check(&host_position_check);
}

// What the processor handed on.
struct Recorded : command_processor::CommandConsumer {
    struct Draw {
        uint8_t opcode;
        uint32_t count, vertex_size;
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
    };
    std::vector<Draw> draws;
    std::vector<Rect4f> viewports;
    std::vector<RectI> scissors;
    std::vector<std::pair<uint32_t, uint32_t>> offscreen;
    int offscreen_ends = 0, depth_peeks = 0, scene_ends = 0, generations = 0, draw_cache_resets = 0;
    std::vector<uint32_t> forgotten_textures, forgotten_tluts;
    std::vector<uint64_t> invalidated;
    std::vector<uint32_t> light_words;
    uint32_t light_count = 0;
    bool enhanced = false;
    command_processor::TargetSize target{640, 480};
    command_processor::TargetSize logical{640, 480};
    std::vector<bool> keep_aspect;

    void draw(uint8_t op, uint32_t count, uint32_t vs, const uint8_t* v) override {
        // Copies count times vs bytes, so a test can look at the vertices after the call has
        // returned.
        draws.push_back({op, count, vs, std::vector<uint8_t>(v, v + size_t(count) * vs), {}});
    }
    void draw_indexed(uint8_t op, uint32_t count, uint32_t vs, const uint8_t* v, const uint8_t* idx,
                      uint32_t n) override {
        Draw d{op, count, vs, std::vector<uint8_t>(v, v + size_t(count) * vs), std::vector<uint16_t>(n)};
        // Two bytes per index are copied in host order, and memcpy spares idx from having to be
        // aligned.
        std::memcpy(d.indices.data(), idx, 2 * size_t(n));
        draws.push_back(std::move(d));
    }
    void record_viewport(const Rect4f& px) override { viewports.push_back(px); }
    void record_scissor(const RectI& px) override { scissors.push_back(px); }
    void begin_offscreen(uint32_t w, uint32_t h) override { offscreen.emplace_back(w, h); }
    void end_offscreen() override { ++offscreen_ends; }
    command_processor::TargetSize render_target_size() override { return target; }
    command_processor::TargetSize logical_size() override { return logical; }
    void set_keep_aspect(bool k) override { keep_aspect.push_back(k); }
    void forget_texture(uint32_t id) override { forgotten_textures.push_back(id); }
    void forget_tlut(uint32_t id) override { forgotten_tluts.push_back(id); }
    void invalidate_texture(uint64_t a) override { invalidated.push_back(a); }
    void bump_texture_generation() override { ++generations; }
    void reset_draw_caches() override { ++draw_cache_resets; }
    void depth_peek() override { ++depth_peeks; }
    bool enhanced_enabled() override { return enhanced; }
    void set_extra_lights(const uint32_t* w, uint32_t count) override {
        // Each light takes 22 words, so two lights store 44.
        light_words.assign(w, w + size_t(count) * 22);
        light_count = count;
    }
    void scene_end() override { ++scene_ends; }
};

// Each test starts from the power-on GX state with a fresh consumer.
struct GxTest {
    Recorded out;
    GxTest() {
        reset_register_state();
        reset_recorded_viewport();
        detail::clear_state_slots();
        command_processor::detail::reset_errors();
        command_processor::set_consumer(&out);
    }
    // The consumer pointer refers to a member of this fixture and must not outlive it.
    ~GxTest() { command_processor::set_consumer(nullptr); }
    uint64_t run(const Stream& s, uint64_t position = 0) {
        // Marks must be in place before processing starts, and with the same position, or the
        // check would not match the stream's own commands.
        mark_host_commands(s, position);
        return command_processor::process(s.bytes.data(), uint32_t(s.bytes.size()), position);
    }
    RegisterState& gx() { return g_register_state; }
};

}  // namespace prism::command_processor::test
