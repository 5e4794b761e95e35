// Extension commands and the GX state slots, driven through the command
// processor with hand-assembled payloads.
#include <gtest/gtest.h>

#include "prism/efb/efb_copy.h"
#include "stream_builder.h"

namespace prism::command_processor {
namespace {

using test::Stream;

// Fixture for every test here: run, gx and out come from test::GxTest, so a test feeds bytes in,
// then reads the resulting state from gx() and the recorded callbacks from out.
class ExtensionCommands : public ::testing::Test, public test::GxTest {
protected:
    // Requires the processor to consume exactly the bytes supplied, so a handler that reads too
    // little or too much of its payload fails here even if the state looks right. A fatal
    // assertion leaves only this helper; the calling test carries on.
    void exec(const Stream& s) { ASSERT_EQ(run(s), s.size()); }
};

TEST_F(ExtensionCommands, ArraysTexturesAndPalettes) {
    static const uint8_t data[64] = {};
    Stream s;
    // The low part of the command picks the array: offset 2 lands on attribute 11, so offsets
    // count from attribute 9. The payload is address, size, then the byte-order flag.
    s.prism(0x0010 + 2).u64(reinterpret_cast<uintptr_t>(data)).u32(64).u8(0);  // array of colour 0 (attribute 11)
    // A non-zero value is planted so that the check for 0 below proves the command drops the
    // cached upload.
    gx().arrays[11].upload_cache = 99;
    gx().dirty = 0;
    exec(s);
    EXPECT_EQ(gx().arrays[11].data, data);
    EXPECT_EQ(gx().arrays[11].size, 64u);
    EXPECT_EQ(gx().arrays[11].little_endian, 0);
    EXPECT_EQ(gx().arrays[11].upload_cache, 0u);
    EXPECT_EQ(gx().dirty, kDirtyPipeline | kDirtyArrays);  // the byte order changed
    // A repeated array command is not filtered out: the arrays are marked dirty again, but the
    // pipeline bit stays clear because the byte order is the same.
    gx().dirty = 0;
    exec(s);
    EXPECT_EQ(gx().dirty, kDirtyArrays);

    Stream tex;
    // Payload order: map index, image address, width, height, format, palette, flags, object id,
    // revision, and a last 64-bit word that is left unchecked.
    tex.prism(0x0030).u8(6).u64(0x1122334455667788).u32(64).u32(32).u32(22).u32(3).u8(1).u32(77).u32(5).u64(0);
    gx().dirty = 0;
    exec(tex);
    const TexMapObject& o = gx().tex_maps[6].object;
    EXPECT_EQ(o.image, 0x1122334455667788u);
    EXPECT_EQ((std::array{o.width, o.height, o.format, o.tlut, o.obj_id, o.revision}),
              (std::array{64u, 32u, 6u, 3u, 77u, 5u}));  // format 22 read as 6
    EXPECT_EQ(o.flags, 1);
    EXPECT_EQ(gx().dirty, kDirtyTextures);
    // Unlike arrays, an identical texture object is recognised and leaves the dirty bits alone.
    gx().dirty = 0;
    exec(tex);
    EXPECT_EQ(gx().dirty, 0);
    // Formats 17, 19 and 22 come out 16 lower (19 - 16 = 3), while 14 is stored unchanged.
    for (const auto& [in, want] : {std::pair{19u, 3u}, {17u, 1u}, {14u, 14u}}) {
        Stream t;
        t.prism(0x0030).u8(0).u64(0).u32(8).u32(8).u32(in).u32(0).u8(0).u32(1).u32(1).u64(0);
        exec(t);
        EXPECT_EQ(gx().tex_maps[0].object.format, want);
    }

    auto tlut = [](uint32_t id, uint32_t revision) {
        Stream t;
        t.prism(0x0031).u8(19).u64(0xABCD).u32(2).u16(256).u32(id).u32(revision);
        return t;
    };
    // The first load raises the generation count to 1; the identical load after it must neither
    // raise it nor mark anything dirty.
    exec(tlut(9, 1));
    EXPECT_EQ(gx().tluts[19].entries, 256);
    EXPECT_EQ(out.generations, 1);
    gx().dirty = 0;
    exec(tlut(9, 1));
    EXPECT_EQ(gx().dirty, 0);
    EXPECT_EQ(out.generations, 1);
    exec(tlut(9, 2));  // new data revision: the palette changed
    EXPECT_EQ(out.generations, 2);
    EXPECT_EQ(gx().dirty, kDirtyTextures);
}

TEST_F(ExtensionCommands, RequestsAndSuppression) {
    Stream s;
    s.prism(0x0032).u32(11);
    s.prism(0x0033).u32(12);
    s.prism(0x0034).u64(0x80123456);
    s.prism(0x0038);
    s.prism(0x0039).u32(256).u32(128);
    s.prism(0x003A);
    s.prism(0x0053).u8(2);
    // Each word is three times its index, so word 43 must arrive as 129; a lost, shifted or
    // byte-swapped word would break that.
    for (uint32_t i = 0; i < 44; ++i) s.u32(i * 3);
    s.prism(0x0054);
    exec(s);
    EXPECT_EQ(out.forgotten_textures, std::vector<uint32_t>{11});
    EXPECT_EQ(out.forgotten_tluts, std::vector<uint32_t>{12});
    EXPECT_EQ(out.invalidated, std::vector<uint64_t>{0x80123456});
    EXPECT_EQ(out.depth_peeks, 1);
    EXPECT_EQ(out.offscreen, (std::vector<std::pair<uint32_t, uint32_t>>{{256, 128}}));
    EXPECT_EQ(out.offscreen_ends, 1);
    EXPECT_EQ(out.light_count, 2u);
    ASSERT_EQ(out.light_words.size(), 44u);
    EXPECT_EQ(out.light_words[43], 129u);
    EXPECT_EQ(out.scene_ends, 1);

    // While suppressed the same requests do nothing, the copy execute too;
    // state loads still apply.
    Stream sup;
    // The switch has to come first, since it governs the commands after it. The whole earlier
    // stream is then replayed, so each recorder count must stay at its old value.
    sup.prism(0x0064).u8(1);
    sup.bytes.insert(sup.bytes.end(), s.bytes.begin(), s.bytes.end());
    sup.bp(0x52, 0);
    sup.bp(0xF4, 7);
    // The copy count is compared with a baseline taken here, so the test does not depend on it
    // starting at zero.
    const uint64_t copies = efb::tex_copy_count();
    exec(sup);
    EXPECT_EQ(out.forgotten_textures.size(), 1u);
    EXPECT_EQ(out.depth_peeks, 1);
    EXPECT_EQ(out.offscreen.size(), 1u);
    EXPECT_EQ(out.scene_ends, 1);
    EXPECT_EQ(efb::tex_copy_count(), copies);
    EXPECT_EQ(gx().ztex_bias, 7u);
    Stream on;
    // Suppression is lifted by an explicit 0, and the same copy register write now counts once.
    on.prism(0x0064).u8(0).bp(0x52, 0);
    exec(on);
    EXPECT_EQ(efb::tex_copy_count(), copies + 1);
}

TEST_F(ExtensionCommands, OverridesCopiesAndDirtyBits) {
    struct Case {
        const char* name;
        Stream s;
        uint8_t dirty;  // on the first run; a repeat sets none
    };
    auto make = [](auto fn) {
        Stream s;
        fn(s);
        return s;
    };
    // The order matters, as each case runs on the state left by the one before. The second
    // wireframe case changes only the colour because wireframe is already on, hence uniforms and
    // not pipeline.
    const Case cases[] = {
        {"wireframe on", make([](Stream& s) { s.prism(0x0050).u8(1).u32(0xFFFFFFFF); }), kDirtyPipeline},
        {"wireframe colour", make([](Stream& s) { s.prism(0x0050).u8(1).u32(0x00FF00FF); }), kDirtyUniforms},
        {"no cull", make([](Stream& s) { s.prism(0x0051).u8(1); }), kDirtyPipeline},
        {"override", make([](Stream& s) { s.prism(0x0055).u8(3); }), kDirtyUniforms},
        {"state byte", make([](Stream& s) { s.prism(0x0063).u8(1); }), kDirtyArrays},
        {"depth bias", make([](Stream& s) { s.prism(0x1000).f32(1).f32(2).f32(3).f32(4).f32(0.5f); }), kDirtyPipeline},
        {"projection", make([](Stream& s) {
             s.prism(0x0003);
             for (int i = 0; i < 16; ++i) s.f32(float(i));
         }),
         kDirtyUniforms},
        {"variant while enhanced rendering is off", make([](Stream& s) { s.prism(0x0052).u8(1); }), 0},
    };
    for (const Case& c : cases) {
        gx().dirty = 0;
        exec(c.s);
        EXPECT_EQ(gx().dirty, c.dirty) << c.name;
        if (std::string(c.name) == "projection") continue;  // always taken
        gx().dirty = 0;
        exec(c.s);
        EXPECT_EQ(gx().dirty, 0) << c.name << " repeated";
    }
    EXPECT_EQ(gx().wireframe_color, 0x00FF00FFu);
    EXPECT_EQ(gx().cull_disabled, 1);
    EXPECT_EQ(gx().state_flag, 1);
    EXPECT_EQ((std::array{gx().depth_bias, gx().depth_bias_slope, gx().depth_bias_front, gx().depth_bias_front_slope,
                          gx().depth_bias_clamp}),
              (std::array{1.0f, 2.0f, 3.0f, 4.0f, 0.5f}));
    // The values 0 to 15 fill the matrix row by row, so [3][1] holds 3 * 4 + 1 = 13.
    EXPECT_EQ(gx().projection[3][1], 13.0f);
    // The variant was stored although it set no dirty bit; once enhanced rendering is on, a change
    // of variant marks the pipeline dirty.
    EXPECT_EQ(gx().enhanced_variant, 1);
    out.enhanced = true;
    gx().dirty = 0;
    Stream v;
    v.prism(0x0052).u8(2);
    exec(v);
    EXPECT_EQ(gx().dirty, kDirtyPipeline);

    // The projection command makes the next identical XF projection load count.
    Stream xf;
    // 0x3F800000 is the bit pattern of 1.0f. The zero matrix sent between the two identical loads
    // would remain, leaving [0][0] at 0, if the second load were skipped as a duplicate.
    xf.xf(0x1020, {0x3F800000, 0, 0x3F800000, 0, 0x3F800000, 0, 1});
    exec(xf);
    Stream direct;
    direct.prism(0x0003);
    for (int i = 0; i < 16; ++i) direct.f32(0);
    exec(direct);
    exec(xf);
    EXPECT_EQ(gx().projection[0][0], 1.0f);

    Stream copy;
    copy.prism(0x0035).u32(8).u32(16).u32(320).u32(240);
    copy.prism(0x0036).u32(160).u32(120).u32(6).u8(1);
    copy.prism(0x0037).u64(0x7F0012345678);
    // The context reads back as 2, so the upper bits of 0xC2 are dropped.
    copy.prism(0x0062).u8(0xC2);
    copy.prism(0x0068).u32(0xDEAD);
    // The text is prefixed by its length, 3. Nothing is asserted about it beyond the stream being
    // consumed to the end.
    copy.prism(0x0020).u16(3).raw({'a', 'b', 'c'}).prism(0x0021);
    exec(copy);
    EXPECT_EQ((std::array{gx().copy_src[0], gx().copy_src[1], gx().copy_src[2], gx().copy_src[3]}),
              (std::array{8u, 16u, 320u, 240u}));
    EXPECT_EQ((std::array{gx().copy_dst_width, gx().copy_dst_height, gx().copy_dst_format}),
              (std::array{160u, 120u, 6u}));
    EXPECT_EQ(gx().copy_dst_set, 1);
    EXPECT_EQ(gx().copy_dest, reinterpret_cast<void*>(0x7F0012345678));
    EXPECT_EQ(gx().copy_context, 2);
    EXPECT_EQ(efb::current_context(), 2);
    EXPECT_EQ(gx().draw_tag, 0xDEADu);
}

TEST_F(ExtensionCommands, RenderTargetViewportAndScissor) {
    Stream s;
    s.prism(0x0001).f32(0).f32(0).f32(1280).f32(960).f32(0).f32(1);
    s.prism(0x0002).u32(10).u32(20).u32(30).u32(40);
    gx().dirty = 0;
    exec(s);
    EXPECT_EQ(gx().viewport_px, (Rect4f{0, 0, 1280, 960, 0, 1}));
    EXPECT_EQ(gx().scissor_px, (RectI{10, 20, 30, 40}));
    EXPECT_EQ(gx().dirty, kDirtyUniforms);
    exec(s);  // the same again: nothing new recorded
    EXPECT_EQ(out.viewports.size(), 1u);
    EXPECT_EQ(out.scissors.size(), 1u);
}

// ---- state slots ----------------------------------------------------------------

Stream save(uint8_t slot) { return Stream{}.prism(0x0060).u8(slot); }
Stream restore(uint8_t slot) { return Stream{}.prism(0x0061).u8(slot); }

TEST_F(ExtensionCommands, EightSlotsRestoreWhatWasSaved) {
    for (uint8_t slot = 0; slot < 8; ++slot) {
        Stream s;
        // Every slot gets its own values, for example slot 5 saves a bias of 105, so a mix-up
        // between slots shows.
        s.bp(0xF4, 100 + slot).bp(0x41, slot).xf(0x1009, {slot});
        s.prism(0x0050).u8(slot & 1).u32(slot);
        exec(s);
        exec(save(slot));
    }
    Stream scramble;
    scramble.bp(0xF4, 999).bp(0x41, 0x18).xf(0x1009, {2});
    exec(scramble);
    // The counter is a signed int because an unsigned one would never fall below 0 and the loop
    // would not end.
    for (int slot = 7; slot >= 0; --slot) {
        out.draw_cache_resets = 0;
        gx().dirty = 0;
        // Stale values are planted in the derived caches, which a restore must invalidate because
        // they describe the state being replaced.
        gx().vtx_cache_fmt = 3;
        gx().arrays[12].upload_cache = 1;
        exec(restore(uint8_t(slot + 8)));  // bits 3-7 are ignored
        EXPECT_EQ(gx().ztex_bias, 100u + slot);
        EXPECT_EQ(gx().bp_regs[0x41], uint32_t(slot));
        EXPECT_EQ(gx().num_chans, slot);
        EXPECT_EQ(gx().wireframe_color, uint32_t(slot));
        EXPECT_EQ(gx().dirty, kDirtyAll);
        EXPECT_EQ(gx().vtx_cache_fmt, kNoVertexFormat);
        EXPECT_EQ(gx().arrays[12].upload_cache, 0u);
        EXPECT_EQ(out.draw_cache_resets, 1);
    }
}

// Needs slots 2 and 6 to be unsaved at the start, although the test above fills all eight.
TEST_F(ExtensionCommands, RestoringAnEmptySlotChangesNothing) {
    gx().efb_copies[0x80001000] = {nullptr, 1, 5};
    gx().copy_context = 3;
    gx().dirty = 0;
    exec(restore(2));
    exec(restore(6));
    EXPECT_EQ(gx().dirty, 0);
    EXPECT_EQ(out.draw_cache_resets, 0);
    EXPECT_EQ(out.generations, 0);
    EXPECT_EQ(gx().efb_copies.size(), 1u);
    EXPECT_EQ(gx().copy_context, 3);
}

TEST_F(ExtensionCommands, SlotsKeepCopyRecordsOnlyForSlotsZeroToThree) {
    auto tex = std::make_shared<int>(0);
    gx().efb_copies[0xA000] = {nullptr, 1, 1};
    // The aliasing constructor shares ownership of an int while posing as a texture reference. It
    // serves only as a non-null handle and must not be dereferenced.
    gx().tex_bindings[3] = std::shared_ptr<texture::TextureRef>(tex, reinterpret_cast<texture::TextureRef*>(tex.get()));
    gx().copy_context = 1;
    exec(save(1));
    exec(save(5));
    EXPECT_TRUE(gx().tex_bindings[3]);  // bindings stay with the live state
    // The live state now differs from both saves in map, context and binding, so each restore
    // reveals which of them it touches.
    gx().efb_copies.clear();
    gx().efb_copies[0xB000] = {nullptr, 2, 2};
    gx().copy_context = 2;
    gx().tex_bindings[3].reset();

    exec(restore(5));  // slot 5 keeps the map that stands now
    EXPECT_EQ(gx().efb_copies.count(0xB000), 1u);
    EXPECT_EQ(gx().efb_copies.count(0xA000), 0u);
    EXPECT_EQ(gx().copy_context, 2);
    EXPECT_FALSE(gx().tex_bindings[3]);
    // The generation count moves only when a restore replaces the copy map: still 0 after slot 5,
    // then 1 after slot 1.
    EXPECT_EQ(out.generations, 0);

    exec(restore(1));  // slot 1 brings back the map of its save
    EXPECT_EQ(gx().efb_copies.count(0xA000), 1u);
    EXPECT_EQ(gx().efb_copies.count(0xB000), 0u);
    EXPECT_EQ(gx().copy_context, 2);  // the copy context is never restored
    EXPECT_EQ(out.generations, 1);
}

}  // namespace
}  // namespace prism::command_processor
