// The GX texture cache with a counting texture creator: hits, sharing, the
// byte budget, aging and guest-memory bounds.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <vector>

#include "prism/command_processor/register_state.h"
#include "prism/draw/texture_cache.h"
#include "prism/gx/guest_window.h"
#include "prism/texture/texture.h"

namespace prism::draw {
namespace {

// Drives the cache as a draw does: a test writes texture, palette or copy records into the global
// register state, calls resolve_draw_textures with a bit mask of maps, and then reads the bound
// handles, the creator counters and the statistics. The creators are plain function pointers, so
// the fakes report through file-level variables. One fixture resets all shared state around each
// test; two others build on it, one capturing decoded pixels and one opening a recording that
// collects palette conversions. An unchanged binding is kept without a lookup until the texture
// generation moves, which is why many steps bump it before resolving again.
int g_created = 0;
// The handle really points at a heap int, which gives each live texture its own address, and the
// deleter casts it back before freeing it. Reading a TextureRef member through such a handle is
// undefined; tests that look at sizes use sized_texture.
texture::TextureHandle fake_create(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, uint64_t, const char*) {
    ++g_created;
    // Only identity matters here; no GPU texture behind it.
    return texture::TextureHandle(reinterpret_cast<texture::TextureRef*>(new int(g_created)),
                                  [](texture::TextureRef* p) { delete reinterpret_cast<int*>(p); });
}

// Base fixture. Cache, register state, guest window and creator are all process-wide, so they are
// reset before and after each test and no binding, counter or budget entry leaks into the next
// one.
class TextureCache : public ::testing::Test {
protected:
    void SetUp() override {
        command_processor::reset_register_state();
        reset_texture_cache();
        // With a null window of size 0 the cache accepts images anywhere in host memory, which the
        // vectors used as images here depend on.
        gx::set_guest_window(nullptr, 0);
        set_static_texture_creator(&fake_create);
        g_created = 0;
    }
    void TearDown() override {
        // The creator goes first, so nothing made after this point can reach the fakes.
        set_static_texture_creator(nullptr);
        reset_texture_cache();
        gx::set_guest_window(nullptr, 0);
        command_processor::reset_register_state();
    }
    // Replaces the whole object, so flags and palette name from an earlier load are gone, but
    // leaves the resolved texture of the map in place. Only the address is stored: the image must
    // outlive the resolve.
    void load(uint32_t map, const void* image, uint32_t id, uint32_t revision, uint32_t w = 4, uint32_t h = 4) {
        command_processor::TexMapObject& o = command_processor::g_register_state.tex_maps[map].object;
        o = command_processor::TexMapObject{};
        o.image = reinterpret_cast<uintptr_t>(image);
        o.width = w;
        o.height = h;
        o.format = 6;  // RGBA8: 64 bytes per 4x4
        o.obj_id = id;
        o.revision = revision;
    }
    // Returns a shared copy. A test that keeps it also keeps the texture alive, so a later
    // creation can't get the same address and pass for the old one.
    texture::TextureHandle bound(uint32_t map) { return command_processor::g_register_state.tex_maps[map].texture; }
    // 256 bytes cover the largest image loaded from here, 8x8 in RGBA8. The second buffer has
    // equal content at another address, which tells sharing by content from sharing by pointer.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(256, 0x11);
    std::vector<uint8_t> same = std::vector<uint8_t>(256, 0x11);
};

TEST_F(TextureCache, IdHitsRevisionsAndSharedContent) {
    load(0, bytes.data(), 1, 0);
    // The argument is a mask of maps: 1 is map 0, 2 is map 1, 3 both, 4 map 2.
    resolve_draw_textures(1);
    ASSERT_TRUE(bound(0));
    EXPECT_EQ(g_created, 1);
    resolve_draw_textures(1);  // unchanged binding: nothing looked up
    bump_texture_generation();
    resolve_draw_textures(1);
    // Exactly one hit: the resolve after the bump was answered by object id, and the one before it
    // did not count as a lookup.
    EXPECT_EQ(texture_cache_stats().id_hits, 1u);
    // A new revision hashes again and finds the same bytes in the content cache.
    load(0, bytes.data(), 1, 1);
    resolve_draw_textures(1);
    EXPECT_EQ(texture_cache_stats().content_hits, 1u);
    // Another object with identical bytes shares the texture.
    load(1, same.data(), 2, 0);
    resolve_draw_textures(2);
    EXPECT_EQ(bound(1), bound(0));
    EXPECT_EQ(g_created, 1);
    // Different bytes make a new one.
    same[0] = 0x22;
    // The revision goes up together with the bytes. With id and revision both unchanged, the id
    // entry would answer and the new content would go unseen.
    load(1, same.data(), 2, 1);
    resolve_draw_textures(2);
    EXPECT_NE(bound(1), bound(0));
    EXPECT_EQ(g_created, 2);
}

TEST_F(TextureCache, BudgetEvictsTheLeastRecentAndNeverKeepsOversizedTextures) {
    // Room for exactly two 4x4 RGBA8 textures of 64 bytes.
    set_texture_cache_budget(128);
    std::vector<std::vector<uint8_t>> images;
    // Each image has its own fill value, as equal bytes would share a single content entry and
    // never fill the budget.
    for (int i = 0; i < 3; ++i) images.emplace_back(64, static_cast<uint8_t>(i));
    for (int i = 0; i < 3; ++i) {
        load(0, images[i].data(), 0, 0);  // id 0: content cache only
        resolve_draw_textures(1);
    }
    auto s = texture_cache_stats();
    EXPECT_EQ(s.content_entries, 2u);
    EXPECT_EQ(s.content_bytes, 128u);
    // The third image needs 64 bytes more than the budget has left, so the first one goes and the
    // second and third remain.
    EXPECT_EQ(s.evictions, 1u);
    load(0, images[0].data(), 0, 0);  // evicted: made again
    resolve_draw_textures(1);
    EXPECT_EQ(g_created, 4);
    load(0, bytes.data(), 0, 0, 8, 4);  // 128 bytes: fits exactly
    resolve_draw_textures(1);
    load(0, bytes.data(), 0, 0, 8, 8);  // 256 bytes: over the whole budget
    resolve_draw_textures(1);
    // Being too big to keep doesn't stop a texture from being bound for the draw.
    EXPECT_TRUE(bound(0));
    s = texture_cache_stats();
    EXPECT_LE(s.content_bytes, 128u);
    load(0, bytes.data(), 0, 0, 8, 8);
    bump_texture_generation();
    resolve_draw_textures(1);
    // Three images, the first one again, the 8x4 one, and the 8x8 one twice make 7. Had the
    // oversized texture been stored, the last resolve would have been a content hit and the count
    // would stay at 6.
    EXPECT_EQ(g_created, 7);  // made every time, never kept
}

TEST_F(TextureCache, LowPointersAndBytesOutsideGuestMemoryBindNothing) {
    // An address this low can't be a real image, so it must be turned away before anything reads
    // through it.
    load(0, reinterpret_cast<void*>(0x8000), 1, 0);
    resolve_draw_textures(1);
    EXPECT_FALSE(bound(0));
    gx::set_guest_window(bytes.data(), bytes.size());
    load(1, bytes.data() + 200, 2, 0);  // 64 bytes from offset 200: 8 past the end
    resolve_draw_textures(2);
    EXPECT_FALSE(bound(1));
    // Still 1 after two failed binds: the low pointer is not counted as refused, only the range
    // that leaves the window.
    EXPECT_EQ(texture_cache_stats().refused, 1u);
    // 192 + 64 = 256, the window's size, so the end check has to allow equality.
    load(1, bytes.data() + 192, 2, 1);  // ends exactly at the end
    resolve_draw_textures(2);
    EXPECT_TRUE(bound(1));
    EXPECT_EQ(g_created, 1);
}

TEST_F(TextureCache, UnusedIdEntriesAgeOut) {
    load(0, bytes.data(), 5, 0);
    resolve_draw_textures(1);
    EXPECT_EQ(texture_cache_stats().id_entries, 1u);
    // The limit is inclusive: an entry left unused for kTextureEntryMaxAge agings is still there,
    // and one more removes it.
    for (uint64_t f = 0; f < kTextureEntryMaxAge; ++f) age_texture_cache();
    EXPECT_EQ(texture_cache_stats().id_entries, 1u);
    age_texture_cache();
    EXPECT_EQ(texture_cache_stats().id_entries, 0u);
}

TEST_F(TextureCache, FrameStatisticsCountEachFrameAlone) {
    load(0, bytes.data(), 1, 0);
    load(1, same.data(), 2, 0);  // same bytes: a content hit
    resolve_draw_textures(3);
    // Closes the frame: the figures read afterwards are those of this frame alone, not running
    // totals.
    end_texture_cache_frame();
    TextureFrameStats f = texture_frame_stats();
    EXPECT_EQ(f.created, 1u);
    EXPECT_EQ(f.created_bytes, 64u);
    // Both images are hashed, 2 * 64 bytes, although only one texture is made: the second is
    // recognised as equal by its hash.
    EXPECT_EQ(f.hashed_bytes, 128u);
    EXPECT_EQ(f.content_hits, 1u);
    EXPECT_EQ(f.id_hits, 0u);
    EXPECT_EQ(f.content_entries, 1u);
    EXPECT_EQ(f.content_bytes, 64u);
    // The next frame only finds both by object.
    bump_texture_generation();
    resolve_draw_textures(3);
    end_texture_cache_frame();
    f = texture_frame_stats();
    EXPECT_EQ(f.created, 0u);
    // Answering by object id reads no image bytes, which is what makes it cheaper than a content
    // hit.
    EXPECT_EQ(f.hashed_bytes, 0u);
    EXPECT_EQ(f.content_hits, 0u);
    EXPECT_EQ(f.id_hits, 2u);
    EXPECT_EQ(f.content_entries, 1u) << "sizes are the cache's at the frame end";
}

TEST_F(TextureCache, ForgottenObjectsAreNotStoredAgain) {
    load(0, bytes.data(), 9, 0);
    resolve_draw_textures(1);
    // Invalidation does three things that are checked here: it removes the id entry, sets flag
    // 0x80 on the object still loaded in map 0, and moves the generation so that the kept binding
    // is looked up again.
    invalidate_texture_object(9);
    EXPECT_EQ(texture_cache_stats().id_entries, 0u);
    EXPECT_TRUE(command_processor::g_register_state.tex_maps[0].object.flags & 0x80);
    resolve_draw_textures(1);  // the generation moved: looked up again
    // The flag keeps the object out of the id cache, so a stale id can't be stored back by a map
    // that still holds it. The content entry survives and supplies the texture without decoding.
    EXPECT_EQ(texture_cache_stats().id_entries, 0u);
    EXPECT_EQ(texture_cache_stats().content_hits, 1u);
}

}  // namespace
}  // namespace prism::draw

namespace prism::draw {
namespace {

std::vector<uint8_t> g_last_rgba;
uint32_t g_last_format = 0;
// Copies the pixels so they can be examined after the resolve, then passes on to fake_create, so
// g_created counts these textures as well.
texture::TextureHandle capture_create(uint32_t w, uint32_t h, uint32_t l, uint32_t format, const uint8_t* data,
                                      uint64_t size, const char* label) {
    g_last_rgba.assign(data, data + size);
    g_last_format = format;
    return fake_create(w, h, l, format, data, size, label);
}

// Adds palettes for CPU-decoded indexed textures. Tear-down is inherited, as the base already
// removes whichever creator is set.
class Palettes : public TextureCache {
protected:
    void SetUp() override {
        // The base has to run first: it installs fake_create, which would otherwise replace the
        // capturing creator.
        TextureCache::SetUp();
        set_static_texture_creator(&capture_create);
        g_last_rgba.clear();
    }
    // Object id and revision stay at 3 and 0 on each call, so a texture that changes between two
    // calls can only have changed through its palette.
    void load_c8(uint32_t tlut_name) {
        load(0, indices.data(), 3, 0);
        command_processor::g_register_state.tex_maps[0].object.format = 9;  // C8: one 8x4 tile of 32 bytes for 4x4
        command_processor::g_register_state.tex_maps[0].object.tlut = tlut_name;
    }
    void load_tlut(uint32_t name, const std::vector<uint8_t>& entries, uint32_t revision) {
        command_processor::TlutLoad& t = command_processor::g_register_state.tluts[name];
        t.data = reinterpret_cast<uintptr_t>(entries.data());
        t.format = 1;  // RGB565
        // Two bytes per entry, so the four-byte vectors below hold two entries. Only their address
        // is stored, and they have to live until the resolve.
        t.entries = static_cast<uint16_t>(entries.size() / 2);
        t.obj_id = 40;
        t.revision = revision;
    }
    std::vector<uint8_t> indices = std::vector<uint8_t>(32, 0);  // every texel uses entry 0
    // Entries are big-endian: F8 00 reads as 0xF800, all five red bits set, which decodes to 255,
    // 0, 0.
    std::vector<uint8_t> red = {0xF8, 0x00, 0x07, 0xE0};         // entry 0 red, entry 1 green
    std::vector<uint8_t> blue = {0x00, 0x1F, 0x07, 0xE0};
};

TEST_F(Palettes, UnknownOrUnloadedSlotsBindNothing) {
    load_c8(25);
    resolve_draw_textures(1);
    EXPECT_FALSE(bound(0));
    load_c8(2);  // slot 2 never loaded
    resolve_draw_textures(1);
    EXPECT_FALSE(bound(0));
    // No texture may be made at all, as without a palette there are no colours to decode to.
    EXPECT_EQ(g_created, 0);
}

TEST_F(Palettes, IndicesResolveThroughThePaletteAndANewPaletteRemakesTheTexture) {
    load_tlut(2, red, 0);
    load_c8(2);
    resolve_draw_textures(1);
    ASSERT_TRUE(bound(0));
    EXPECT_EQ(g_last_format, 0x46u);
    // 16 texels of 4 bytes each; checked before the first texel is read below.
    ASSERT_GE(g_last_rgba.size(), 4u * 16);
    EXPECT_EQ(std::vector<uint8_t>(g_last_rgba.begin(), g_last_rgba.begin() + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}));
    // Holding the old handle keeps its address in use, so the inequality below can't fail by
    // address reuse.
    const auto first = bound(0);
    // Same slot and palette object with a new revision. The index bytes and the texture object are
    // untouched, so the id entry must take the palette's state into account to notice.
    load_tlut(2, blue, 1);
    bump_texture_generation();
    resolve_draw_textures(1);
    EXPECT_EQ(g_created, 2);
    EXPECT_NE(bound(0), first);
    EXPECT_EQ(std::vector<uint8_t>(g_last_rgba.begin(), g_last_rgba.begin() + 4),
              (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST_F(Palettes, PaletteBytesOutsideGuestMemoryBindNothing) {
    std::vector<uint8_t> memory(64, 0);
    gx::set_guest_window(memory.data(), memory.size());
    // The 32 bytes of indices lie inside the 64-byte window, so the one refusal counted below
    // comes from the palette alone.
    load(0, memory.data(), 3, 0);
    command_processor::g_register_state.tex_maps[0].object.format = 9;
    command_processor::g_register_state.tex_maps[0].object.tlut = 1;
    load_tlut(1, red, 0);  // the palette lies outside the window
    resolve_draw_textures(1);
    EXPECT_FALSE(bound(0));
    EXPECT_EQ(texture_cache_stats().refused, 1u);
}

}  // namespace
}  // namespace prism::draw

// Colour-indexed maps over EFB copies, copy upkeep and replacements, with
// fake textures that carry a size and an open pass of a real recording.
#include "prism/command_processor/state_slots.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/recording.h"
#include "prism/texture/texture_format.h"

namespace prism::draw {
namespace {

// A real TextureRef without GPU objects behind it, so the cache can read its size and format and
// the tests can check them.
texture::TextureHandle sized_texture(uint32_t w, uint32_t h) {
    return std::make_shared<texture::TextureRef>(nullptr, nullptr, nullptr, WGPUExtent3D{w, h, 1},
                                                 texture::wgpu_format::kRGBA8Unorm, 1, 6);
}
int g_palettes = 0, g_dynamic = 0;
uint32_t g_palette_entries = 0, g_palette_format = 0;
// Checks two bytes per entry, so 16 entries must arrive as 32 bytes, and returns a texture one row
// high whose width is the entry count.
texture::TextureHandle fake_palette(uint32_t entries, uint32_t format, const uint8_t*, uint64_t size) {
    ++g_palettes;
    g_palette_entries = entries;
    g_palette_format = format;
    EXPECT_EQ(size, entries * 2u);
    return sized_texture(entries, 1);
}
texture::TextureHandle fake_dynamic(uint32_t w, uint32_t h, const char*) {
    ++g_dynamic;
    return sized_texture(w, h);
}

// For indexed maps whose image is an EFB copy. The indices exist only as a texture there, so the
// cache records a palette conversion into the open pass, and the tests read it back from the
// packet.
class CopyTextures : public TextureCache {
protected:
    void SetUp() override {
        TextureCache::SetUp();
        // Saved slots hold whole sets of copy records, so one left by an earlier test could bring
        // its copies back.
        command_processor::detail::clear_state_slots();
        set_palette_texture_creators(&fake_palette, &fake_dynamic);
        g_palettes = g_dynamic = 0;
        gfx::reset_recording();
        gfx::begin_recording(&packet, 0);
    }
    // The recording is closed while the packet it writes into still exists; the packet is a member
    // and is destroyed only after this returns. The frame number goes back to 0, as copy upkeep
    // measures its interval from it.
    void TearDown() override {
        gfx::finish();
        gfx::end_recording(nullptr);
        gfx::reset_recording();
        set_palette_texture_creators(nullptr, nullptr);
        gfx::debug_set_current_frame(0);
        command_processor::detail::clear_state_slots();
        TextureCache::TearDown();
    }
    // An EFB copy of 8x4 at `address`, re-made `count` times so far.
    texture::TextureHandle copy_at(uint64_t address, uint32_t count, uint32_t last_use = 0) {
        efb::EfbCopyRecord& r = command_processor::g_register_state.efb_copies[address];
        // The texture is kept when the copy is made again, so a repeated copy shows only in its
        // count and not in its identity.
        if (!r.texture) r.texture = sized_texture(8, 4);
        r.copy_count = count;
        r.last_use_frame = last_use;
        return r.texture;
    }
    // Takes a bare number as address. With a copy recorded there it is just a key and is never
    // read as memory; without one it must be a real pointer.
    void load_indexed(uint64_t address, uint32_t format, uint32_t id) {
        command_processor::TexMapObject& o = command_processor::g_register_state.tex_maps[0].object;
        o = command_processor::TexMapObject{};
        o.image = address;
        o.width = 8;
        o.height = 4;
        o.format = format;
        o.tlut = 3;
        o.obj_id = id;
    }
    void load_tlut(uint32_t revision, uint32_t id = 40) {
        command_processor::TlutLoad& t = command_processor::g_register_state.tluts[3];
        t.data = reinterpret_cast<uintptr_t>(palette.data());
        t.format = 2;  // RGB5A3
        t.entries = 16;
        t.obj_id = id;
        t.revision = revision;
    }
    // Refers to the last pass of the packet, so a pass must exist, and a kept reference would not
    // survive a new pass being added.
    std::vector<gfx::PaletteConversion>& conversions() { return packet.passes.back().palette_conversions; }
    std::vector<uint8_t> palette = std::vector<uint8_t>(32, 0x44);
    gfx::detail::FramePacket packet;
};

TEST_F(CopyTextures, IndexedCopiesAreConvertedOncePerCopyAndPaletteRevision) {
    const uint64_t at = 0x80400000;
    const texture::TextureHandle copy = copy_at(at, 1);
    load_tlut(0);
    load_indexed(at, 9, 0);  // C8
    resolve_draw_textures(1);
    const texture::TextureHandle first = bound(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size.width, 8u);
    EXPECT_EQ(first->size.height, 4u);
    EXPECT_EQ(g_palette_entries, 16u);
    EXPECT_EQ(g_palette_format, 2u);
    ASSERT_EQ(conversions().size(), 1u);
    EXPECT_EQ(conversions()[0].kind, 1);
    EXPECT_EQ(conversions()[0].source, copy);
    EXPECT_EQ(conversions()[0].destination, first);
    ASSERT_TRUE(conversions()[0].palette);
    EXPECT_EQ(conversions()[0].palette->size.width, 16u);

    // The counts are running totals over the steps, and same_texture compares with the step
    // before, not with the first texture. A repeated copy converts again into the same
    // destination, while a new palette revision also makes a new palette and a new destination.
    struct Step {
        const char* what;
        uint32_t copy_count, tlut_revision;
        size_t conversions;
        int palettes, dynamic;
        bool same_texture;
    } steps[] = {
        {"nothing changed", 1, 0, 1, 1, 1, true},
        {"the copy was made again", 2, 0, 2, 1, 1, true},
        {"a new palette revision", 2, 1, 3, 2, 2, false},
        {"again unchanged", 2, 1, 3, 2, 2, true},
    };
    texture::TextureHandle last = first;
    for (const Step& s : steps) {
        copy_at(at, s.copy_count);
        load_tlut(s.tlut_revision);
        bump_texture_generation();
        resolve_draw_textures(1);
        EXPECT_EQ(conversions().size(), s.conversions) << s.what;
        EXPECT_EQ(g_palettes, s.palettes) << s.what;
        EXPECT_EQ(g_dynamic, s.dynamic) << s.what;
        EXPECT_EQ(bound(0) == last, s.same_texture) << s.what;
        // Holds for unchanged steps too: the bound texture is still the one the latest conversion
        // wrote.
        EXPECT_EQ(conversions().back().destination, bound(0)) << s.what;
        last = bound(0);
    }
    // C4 converts with the other kind.
    load_indexed(at, 8, 0);
    bump_texture_generation();
    resolve_draw_textures(1);
    EXPECT_EQ(conversions().back().kind, 2);
    EXPECT_EQ(g_created, 0) << "nothing is decoded on the CPU";
}

TEST_F(CopyTextures, WithoutAnOpenPassAnIndexedCopyBindsNothing) {
    copy_at(0x80400000, 1);
    load_tlut(0);
    load_indexed(0x80400000, 9, 0);
    // With the pass closed, the conversion has nowhere to be recorded. The map stays empty rather
    // than showing raw indices. TearDown calls finish a second time, which must do no harm.
    gfx::finish();
    resolve_draw_textures(1);
    EXPECT_FALSE(bound(0));
}

TEST_F(CopyTextures, ANewPaletteRevisionDropsStaticTexturesMadeWithTheOld) {
    std::vector<uint8_t> indices(32, 0);
    load_tlut(0);
    // Here the address is real memory, so this texture is decoded on the CPU and stored under
    // object id 7.
    load_indexed(reinterpret_cast<uintptr_t>(indices.data()), 9, 7);
    resolve_draw_textures(1);
    ASSERT_TRUE(bound(0));
    EXPECT_EQ(texture_cache_stats().id_entries, 1u);
    // The same palette object, reloaded with new data, used over a copy.
    copy_at(0x80400000, 1);
    load_tlut(1);
    load_indexed(0x80400000, 9, 0);
    resolve_draw_textures(1);
    // The copy was loaded with id 0 and adds no id entry, so 0 means that entry 7 went, although
    // no map used it at the time.
    EXPECT_EQ(texture_cache_stats().id_entries, 0u);
    // Palettes and their dynamic textures age out like objects.
    EXPECT_EQ(texture_cache_stats().tlut_entries, 1u);
    EXPECT_EQ(texture_cache_stats().dynamic_entries, 1u);
    // One aging more than kTextureEntryMaxAge, since an entry exactly that old is still kept.
    for (uint64_t f = 0; f <= kTextureEntryMaxAge; ++f) age_texture_cache();
    EXPECT_EQ(texture_cache_stats().tlut_entries, 0u);
    EXPECT_EQ(texture_cache_stats().dynamic_entries, 0u);
}

TEST_F(CopyTextures, InvalidatingAnAddressDropsItsPoolEntryDynamicTexturesAndSavedRecords) {
    const uint64_t at = 0x80400000;
    const texture::TextureHandle copy = copy_at(at, 1);
    // This pool entry shares its texture with the copy at the address, and that is the only link
    // between them. The next one has a texture of its own and must survive.
    command_processor::g_register_state.copy_pool[efb::CopyKey{0x1234}] = efb::EfbCopyRecord{copy, 1, 0};
    command_processor::g_register_state.copy_pool[efb::CopyKey{0x5678}] = efb::EfbCopyRecord{sized_texture(8, 4), 1, 0};
    load_tlut(0);
    load_indexed(at, 9, 0);
    resolve_draw_textures(1);
    EXPECT_EQ(texture_cache_stats().dynamic_entries, 1u);
    // Saved before the invalidation, so the slot holds the copy record that must be purged there
    // as well.
    command_processor::save_state_slot(0);
    const uint64_t generation = texture_generation();
    invalidate_texture(at);
    EXPECT_EQ(command_processor::g_register_state.efb_copies.count(at), 0u);
    EXPECT_EQ(command_processor::g_register_state.copy_pool.count(efb::CopyKey{0x1234}), 0u);
    EXPECT_EQ(command_processor::g_register_state.copy_pool.count(efb::CopyKey{0x5678}), 1u);
    EXPECT_EQ(texture_cache_stats().dynamic_entries, 0u);
    // The generation has to move, or a map bound earlier would go on using the dropped texture.
    EXPECT_GT(texture_generation(), generation);
    command_processor::restore_state_slot(0);
    EXPECT_EQ(command_processor::g_register_state.efb_copies.count(at), 0u) << "a restore brings no stale copy back";
}

TEST_F(CopyTextures, CopyUpkeepRunsEvery64FramesAndKeeps128Addresses) {
    command_processor::RegisterState& g = command_processor::g_register_state;
    g.copy_pool[efb::CopyKey{1}] = efb::EfbCopyRecord{sized_texture(4, 4), 1, 100};
    g.copy_pool[efb::CopyKey{2}] = efb::EfbCopyRecord{sized_texture(4, 4), 1, 10};
    // Last uses rise from 1000, so the first two addresses are the oldest, and exactly two are
    // over the limit.
    for (uint32_t i = 0; i < kMaxCopyAddresses + 2; ++i) copy_at(0x80000000 + i * 0x1000, 1, 1000 + i);

    gfx::debug_set_current_frame(63);
    age_copy_textures();
    EXPECT_EQ(g.copy_pool.size(), 2u);
    EXPECT_EQ(g.efb_copies.size(), kMaxCopyAddresses + 2) << "not yet 64 frames";

    gfx::debug_set_current_frame(1864);  // pool entry 2 unused for 1854 frames, 1 for 1764
    age_copy_textures();
    EXPECT_EQ(g.copy_pool.count(efb::CopyKey{1}), 1u);
    EXPECT_EQ(g.copy_pool.count(efb::CopyKey{2}), 0u);
    ASSERT_EQ(g.efb_copies.size(), kMaxCopyAddresses);
    EXPECT_EQ(g.efb_copies.count(0x80000000), 0u) << "the least recently used go";
    EXPECT_EQ(g.efb_copies.count(0x80001000), 0u);
    EXPECT_EQ(g.efb_copies.count(0x80002000), 1u);

    // Marking the entry as last used in frame 0 makes it long overdue, so only the interval
    // protects it here. At 1928, 64 frames after the check at 1864, it goes.
    gfx::debug_set_current_frame(1920);  // 56 frames later: no check
    g.copy_pool[efb::CopyKey{1}].last_use_frame = 0;
    age_copy_textures();
    EXPECT_EQ(g.copy_pool.count(efb::CopyKey{1}), 1u);
    gfx::debug_set_current_frame(1928);
    age_copy_textures();
    EXPECT_EQ(g.copy_pool.count(efb::CopyKey{1}), 0u);

    // A bound copy is a use: it stays when others are older.
    copy_at(0x90000000, 1, 0);
    load(0, nullptr, 5, 0);
    // load takes a host pointer, so the copy's address is written over the null image afterwards.
    g.tex_maps[0].object.image = 0x90000000;
    resolve_draw_textures(1);
    EXPECT_EQ(g.efb_copies[0x90000000].last_use_frame, 1928u);
    // Also while the binding is kept from draw to draw.
    gfx::debug_set_current_frame(1990);
    // There is no bump, so the lookup is skipped, yet the use must still be stamped on the copy.
    resolve_draw_textures(1);
    EXPECT_EQ(g.efb_copies[0x90000000].last_use_frame, 1990u);
    gfx::debug_set_current_frame(2000);
    // 72 frames after the last check, so upkeep runs with 129 addresses and has to drop one. With
    // its first stamp of 0 the bound copy would have been the oldest.
    age_copy_textures();
    EXPECT_EQ(g.efb_copies.count(0x90000000), 1u);
}

// A pack with one replacement, found by object or by content key.
TEST_F(CopyTextures, AClearRequestedFromAnyThreadTakesEffectAtTheFrameEnd) {
    const texture::TextureHandle copy = copy_at(0x80400000, 1);
    command_processor::g_register_state.copy_pool[efb::CopyKey{1}] = efb::EfbCopyRecord{copy, 1, 0};
    load(0, nullptr, 0, 0);
    command_processor::g_register_state.tex_maps[0].object.image = 0x80400000;
    resolve_draw_textures(1);
    ASSERT_EQ(bound(0), copy);
    request_copy_texture_clear();
    EXPECT_EQ(command_processor::g_register_state.efb_copies.size(), 1u) << "nothing changes before the frame end";
    end_texture_cache_frame();
    EXPECT_TRUE(command_processor::g_register_state.efb_copies.empty());
    EXPECT_TRUE(command_processor::g_register_state.copy_pool.empty());
    EXPECT_FALSE(bound(0));
    EXPECT_FALSE(command_processor::g_register_state.tex_bindings[0]);
    // Map, binding, pool and address record must each have let go. One forgotten owner would keep
    // the texture's memory in use after the clear.
    EXPECT_EQ(copy.use_count(), 1) << "only this test holds the copy now";
}

// A replacement source with a single texture. It records each key it is asked for, so tests can
// check both the key's content and whether a lookup happened at all.
struct OnePack : TextureReplacements {
    texture::TextureHandle texture = sized_texture(64, 64);
    uint32_t by_object = 0;    // object id answered by handle
    uint64_t wanted_hash = 0;  // level-0 hash answered by key
    bool on = true;
    std::vector<ReplacementKey> asked;
    int drained = 0;
    bool active() override { return on; }
    std::optional<ReplacementHit> find_by_handle(const command_processor::TexMapObject& o) override {
        // The test for a nonzero id matters: by_object is 0 by default and would otherwise match
        // objects that have no id.
        if (o.obj_id && o.obj_id == by_object) return ReplacementHit{texture, 0x77};
        return std::nullopt;
    }
    std::optional<ReplacementHit> find_replacement(const command_processor::TexMapObject&,
                                                   const ReplacementKey& k) override {
        // Recorded before the comparison, so keys that find nothing are listed too.
        asked.push_back(k);
        if (k.texture_hash == wanted_hash) return ReplacementHit{texture, 0x99};
        return std::nullopt;
    }
    ReplacementDrain drain_completed() override {
        ++drained;
        // Three different numbers, so a mix-up of the fields on their way into the frame
        // statistics would show.
        return ReplacementDrain{2, 1, 4096};
    }
};

TEST_F(TextureCache, AReplacementComesBeforeDecodingAndOthersDecodeAsBefore) {
    OnePack pack;
    pack.by_object = 7;
    set_texture_replacements(&pack);
    load(0, bytes.data(), 7, 0);
    load(1, same.data(), 8, 0);
    resolve_draw_textures(3);
    EXPECT_EQ(bound(0), pack.texture);
    EXPECT_TRUE(bound(1));
    EXPECT_NE(bound(1), pack.texture);
    EXPECT_EQ(g_created, 1);
    // By key: RGBA8 4x4 has one 64-byte level 0; the key hashes just that.
    std::vector<uint8_t> two_levels(64 + 64, 0x33);
    two_levels[100] = 0x44;  // level 1 differs: not part of the key
    // Byte 100 lies in the second level, bytes 64 to 127, so a key hashed over the whole image
    // would not match this hash of the first 64.
    pack.wanted_hash = XXH64(two_levels.data(), 64, 0);
    load(2, two_levels.data(), 9, 0);
    command_processor::g_register_state.tex_maps[2].object.flags = 1;   // mipmapped
    command_processor::g_register_state.tex_maps[2].mode1 = 0x10 << 8;  // max LOD 1: two levels
    resolve_draw_textures(4);
    ASSERT_FALSE(pack.asked.empty());
    const ReplacementKey& k = pack.asked.back();
    EXPECT_EQ(k.texture_hash, pack.wanted_hash);
    EXPECT_EQ(k.width, 4u);
    EXPECT_EQ(k.format, 6u);
    EXPECT_EQ(k.indexed, 0);
    EXPECT_EQ(k.tlut_hash, 0u);
    EXPECT_EQ(bound(2), pack.texture);
    EXPECT_EQ(g_created, 1) << "nothing decoded for a replaced texture";
    // Only the hit by key is counted; the texture answered by object id earlier does not appear in
    // this figure.
    EXPECT_EQ(texture_cache_stats().replacement_hits, 1u);
    // The object keeps its replacement until the pack evicts it.
    bump_texture_generation();
    resolve_draw_textures(4);
    EXPECT_EQ(texture_cache_stats().id_hits, 1u);
    const size_t asked = pack.asked.size();
    request_texture_cache_flush();
    resolve_draw_textures(4);
    // Map 2 is the only one in the mask, hence one more key. The flush takes effect without a
    // separate generation bump.
    EXPECT_EQ(pack.asked.size(), asked + 1) << "a flush looks every object up again";
    EXPECT_EQ(bound(2), pack.texture);
    // 0x99 is the hash the pack returned with its hit, not the hash of the image. The pack must
    // also stop answering, or the next lookup would find the same replacement again.
    evict_textures_by_hash(0x99);
    pack.wanted_hash = 0;
    bump_texture_generation();
    resolve_draw_textures(4);
    EXPECT_NE(bound(2), pack.texture);
    // The first decode was map 1's; this is map 2's own image, decoded now for the first time.
    EXPECT_EQ(g_created, 2);
    end_texture_cache_frame();
    EXPECT_EQ(pack.drained, 1);
    EXPECT_EQ(texture_frame_stats().replacements.in_flight, 2u) << "the frame keeps what the drain did";
    EXPECT_EQ(texture_frame_stats().replacements.upload_bytes, 4096u);
    // The cache was given the address of a local, so it has to be taken back before the pack goes
    // out of scope.
    set_texture_replacements(nullptr);
}

TEST_F(Palettes, ReplacementKeysOfIndexedTexturesHashOnlyThePaletteEntriesUsed) {
    OnePack pack;
    set_texture_replacements(&pack);
    std::vector<uint8_t> palette(2 * 16);
    // All 32 bytes differ, so a hash over a wrong range of entries can't match by chance of equal
    // content.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 5 + 1);
    command_processor::TlutLoad& t = command_processor::g_register_state.tluts[2];
    t.data = reinterpret_cast<uintptr_t>(palette.data());
    t.format = 1;
    t.entries = 16;
    t.obj_id = 41;
    struct Case {
        const char* name;
        uint32_t format;
        std::vector<uint8_t> indices;  // one 32-byte tile (8x8 C4, 8x4 C8, 4x4 C14X2)
        uint32_t lowest, highest;
    } cases[] = {
        {"c4 nibbles", 8, std::vector<uint8_t>(32, 0x53), 3, 5},
        {"c8 bytes", 9,
         [] {
             std::vector<uint8_t> v(32, 7);
             v[31] = 2;
             return v;
         }(),
         2, 7},
        {"c14x2 masked", 10,
         [] {
             // Indices are big-endian 16-bit values of which 14 bits count: 00 04 is 4, and C0 09
             // is 0xC009, masked to 9. The zeros in the rest of the tile make 0 the lowest.
             std::vector<uint8_t> v(32, 0);
             v[1] = 4;
             v[2] = 0xC0;
             v[3] = 9;
             return v;
         }(),
         0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pack.asked.clear();
        command_processor::TexMapObject& o = command_processor::g_register_state.tex_maps[0].object;
        o = command_processor::TexMapObject{};
        o.image = reinterpret_cast<uintptr_t>(c.indices.data());
        o.width = c.format == 10 ? 4 : 8;
        o.height = c.format == 8 ? 8 : c.format == 9 ? 4 : 4;
        o.format = c.format;
        o.tlut = 2;
        bump_texture_generation();
        resolve_draw_textures(1);
        // One lookup per case: each has different index bytes and no object id, so no earlier
        // entry can answer for it.
        ASSERT_EQ(pack.asked.size(), 1u);
        const ReplacementKey& k = pack.asked[0];
        EXPECT_EQ(k.indexed, 1);
        EXPECT_EQ(k.lowest, c.lowest);
        EXPECT_EQ(k.highest, c.highest);
        EXPECT_EQ(k.texture_hash, XXH64(c.indices.data(), 32, 0));
        // For the C4 case, 0x53 holds the nibbles 5 and 3, so the hash starts at byte 6 and covers
        // 2 * (5 - 3 + 1) = 6 bytes. Changes to unused entries therefore leave the key as it was.
        EXPECT_EQ(k.tlut_hash, XXH64(palette.data() + 2 * c.lowest, 2 * (c.highest - c.lowest + 1), 0));
    }
    // Indices past the palette: no palette part in the key.
    std::vector<uint8_t> high(32, 0xF0);
    command_processor::TexMapObject& o = command_processor::g_register_state.tex_maps[0].object;
    // Index 0xF0 is 240, but the palette has 16 entries. Hashing up to it would read from byte 480
    // of a 32-byte buffer, so the palette hash stays 0 while the pack is still asked.
    o.image = reinterpret_cast<uintptr_t>(high.data());
    o.format = 9;
    o.width = 8;
    o.height = 4;
    pack.asked.clear();
    bump_texture_generation();
    resolve_draw_textures(1);
    ASSERT_EQ(pack.asked.size(), 1u);
    EXPECT_EQ(pack.asked[0].tlut_hash, 0u);
    // Switched off: no keys are made.
    pack.on = false;
    pack.asked.clear();
    // New bytes rule out an answer from the content cache, so the empty list below is due to the
    // switch and not to a hit.
    high[0] = 1;
    bump_texture_generation();
    resolve_draw_textures(1);
    EXPECT_TRUE(pack.asked.empty());
    set_texture_replacements(nullptr);
}

}  // namespace
}  // namespace prism::draw
