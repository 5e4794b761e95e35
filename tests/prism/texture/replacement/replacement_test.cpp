// Replacement textures without a device: the file-name rule, a real folder
// tree made once (ImageMagick DDS and PNG files, mip siblings, mixed case, a
// dumps folder, directory links that loop or leave it, a link that cannot
// be read), precedence and fallbacks, the texture workers and the drain's
// budget with a recording texture factory, the missing-key report and its
// dumps, the GX texture path finding a file named by xxhsum's key, and
// lookups, registration and drains at once (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "prism/command_processor/register_state.h"
#include "prism/draw/texture_cache.h"
#include "prism/gx/guest_window.h"
#include "prism/texture/replacement/gx_link.h"
#include "prism/texture/replacement/replacement.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/texture/replacement/files.h"
#include "tests/support/temp_dir.h"

// SDL keeps the text of its last error in a buffer per thread; a loader
// thread that set one and has ended leaves it behind, which the leak check
// may or may not find reachable at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\n"; }

using namespace prism;
using namespace prism::texture;
using namespace prism::texture::replacement;
using namespace replacement_test;

namespace {

constexpr uint32_t kBGRA8 = texture::wgpu_format::kBGRA8Unorm;
constexpr uint32_t kRGBA8 = texture::wgpu_format::kRGBA8Unorm;
constexpr uint32_t kBC1 = texture::wgpu_format::kBC1RGBAUnorm;
constexpr uint32_t kBC3 = texture::wgpu_format::kBC3RGBAUnorm;

// Leaves the palette fields at their defaults, so the key is named and printed without a palette
// part. Tests that need one go through palette_key.
RuntimeKey key(uint32_t w, uint32_t h, uint64_t tex, uint32_t fmt) {
    RuntimeKey k;
    k.width = w;
    k.height = h;
    k.tex_hash = tex;
    k.format = fmt;
    return k;
}
// Sets the hash and the flag together. The flag is what makes the key one with a palette, so
// kAnyPalette can be passed like a real hash.
RuntimeKey palette_key(uint32_t w, uint32_t h, uint64_t tex, uint64_t tlut, uint32_t fmt) {
    RuntimeKey k = key(w, h, tex, fmt);
    k.tlut_hash = tlut;
    k.has_tlut = true;
    return k;
}

// The empty object has no image bytes behind it, so the answer depends on the key alone. Tests
// that need texel or palette bytes call find_replacement with an object of their own.
std::optional<ReplacementResult> find(const RuntimeKey& k) {
    return find_replacement(command_processor::TexMapObject{}, k);
}

// ---- names ---------------------------------------------------------------------

TEST(ReplacementNames, TheRuleAcceptsAndRefusesByTable) {
    // An empty want means that the name must be refused.
    struct Case {
        const char* name;
        std::optional<RuntimeKey> want;
    };
    // After the size come either two tokens, texture and format, or three, texture, palette and
    // format. An "m" in front or an "arb" behind is dropped only if enough is left: "12_5_arb"
    // gives texture 0x12 and format 5, while "12_arb" leaves a single token and is refused.
    const Case cases[] = {
        {"tex1_64x32_00ff00ff00ff00ff_6.png", key(64, 32, 0x00ff00ff00ff00ffull, 6)},
        {"tex1_128x128_m_0123456789abcdef_$_9.dds", palette_key(128, 128, 0x0123456789abcdefull, kAnyPalette, 9)},
        {"tex1_8x8_abc_def_1_arb.dds", std::nullopt},  // four tokens after the size
        {"tex1_8x8_abc_def_9.dds", palette_key(8, 8, 0xabc, 0xdef, 9)},
        {"tex1_8x8_$_6.dds", key(8, 8, kAnyTexture, 6)},
        {"tex1_8x8_12_5_arb.dds", key(8, 8, 0x12, 5)},
        {"tex1_8x8_12_arb.dds", std::nullopt},  // the hash would be the format too
        {"tex1_8x8_m_abc_6.dds", key(8, 8, 0xabc, 6)},
        {"tex1_8x8_ABCdef_6.DDS", key(8, 8, 0xabcdef, 6)},
        {"tex1_8x8_abc_6.Png", key(8, 8, 0xabc, 6)},
        {"tex1_8x8_1234567890abcdef12_6.dds", key(8, 8, 0x34567890abcdef12ull, 6)},  // the last 16 digits
        {"tex1_4294967295x1_abc_6.dds", key(4294967295u, 1, 0xabc, 6)},
        {"TEX1_8x8_abc_6.dds", std::nullopt},
        {"tex1_8x8_abc_6.jpg", std::nullopt},
        {"tex1_8x8_abc_6", std::nullopt},
        {"tex1_4294967296x1_abc_6.dds", std::nullopt},
        {"tex1_8x_abc_6.dds", std::nullopt},
        {"tex1_8y8_abc_6.dds", std::nullopt},
        {"tex1_+8x8_abc_6.dds", std::nullopt},
        {"tex1_8x8_abg_6.dds", std::nullopt},
        {"tex1_8x8_abc_6x.dds", std::nullopt},
        {"tex1_8x8_abc.dds", std::nullopt},
        {"tex1_8x8__6.dds", std::nullopt},
        {"tex1_8x8_a_b_c_d.dds", std::nullopt},
        {"tex1_8x8_m_a_b_c_d.dds", std::nullopt},  // seven tokens
        {"tex1_.dds", std::nullopt},
        {"tex1.dds", std::nullopt},
        {"tex2_8x8_abc_6.dds", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RuntimeKey> got = parse_replacement_name(c.name);
        // Stops the test before the values are read, so below this line a parsed key means that
        // want holds one too. The trace names the row that failed.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_TRUE(*got == *c.want);
        }
    }
}

TEST(ReplacementNames, WrittenNamesParseBackAndKeysReadAsText) {
    const RuntimeKey plain = key(64, 32, 0x00ff00ff00ff00ffull, 6);
    const RuntimeKey indexed = palette_key(16, 8, 0xabc, 0x1234, 9);
    EXPECT_EQ(replacement_file_name(plain), "tex1_64x32_00ff00ff00ff00ff_6.dds");
    EXPECT_EQ(replacement_file_name(indexed), "tex1_16x8_0000000000000abc_0000000000001234_9.dds");
    // The wildcards take the round trip as well, so they have to be written in a form the parser
    // reads back. An empty parse result compares unequal to every key and fails here without being
    // dereferenced.
    for (const RuntimeKey& k : {plain, indexed, key(8, 8, kAnyTexture, 14), palette_key(8, 8, 1, kAnyPalette, 8)})
        EXPECT_TRUE(parse_replacement_name(replacement_file_name(k)) == k) << describe_key(k);
    EXPECT_EQ(describe_key(plain), "64x32 tex=00ff00ff00ff00ff fmt=6");
    EXPECT_EQ(describe_key(indexed), "16x8 tex=0000000000000abc tlut=0000000000001234 fmt=9");
    EXPECT_EQ(describe_key(palette_key(8, 8, kAnyTexture, kAnyPalette, 10)), "8x8 tex=$ tlut=$ fmt=10");
}

// ---- the registry on real folders ------------------------------------------------

class Replacement : public ::testing::Test {
protected:
    // Owned by the suite from SetUpTestSuite to TearDownTestSuite, and at() dereferences it, so
    // neither may be used outside that span. The tests share the tree and must not write into it;
    // those that need other files make a TempDir of their own.
    static inline test_support::TempDir* tree = nullptr;
    static fs::path at(const std::string& rel) { return tree->path() / rel; }

    // The tree every case reads; made once.
    static void SetUpTestSuite() {
        tree = new test_support::TempDir("replacement-tree");
        const fs::path pack = at("pack");
        // A failed ASSERT returns from this lambda only, so the files after a failed one are still
        // attempted and each failure names its own output path.
        auto pic = [](const std::string& args, const fs::path& out) { ASSERT_TRUE(magick(args, out)) << out; };
        // Six mipmaps below the 64x64 base, 32 down to 1, make the seven levels that the walk test
        // expects.
        pic("-size 64x64 gradient:red-blue -alpha on -define dds:compression=none -define dds:mipmaps=6",
            pack / "tex1_64x64_00000000000000a1_6.dds");
        // A mip sibling of the file above. Its name has a token too many for the rule, and the
        // walk must not turn it into a registration of its own.
        pic("-size 32x32 xc:red -alpha on -define dds:compression=none",
            pack / "tex1_64x64_00000000000000a1_6_mip1.dds");
        // The folder and the extension are in mixed case on purpose. At 128x128 the file is also
        // larger than a 64x64 preview, which the preview test relies on.
        pic("-size 128x128 gradient:green-white -alpha on -define dds:compression=dxt5 -define dds:mipmaps=7",
            pack / "Sub" / "tex1_128x128_00000000000000b2_14.Dds");
        // ImageMagick's own mip chain, down to 1x1.
        pic("-size 16x16 xc:orange -define dds:compression=dxt1", pack / "sub2" / "tex1_16x16_00000000000000c3_14.dds");
        pic("-size 16x16 gradient:black-white -colorspace Gray", pack / "pngs" / "tex1_16x16_00000000000000d4_1.png");
        // A PNG with colour indices, named with both a texture and a palette hash. It is still
        // expected to load as plain RGBA8.
        pic("-size 16x16 plasma:fractal -colors 16 -type Palette",
            pack / "pngs" / "tex1_16x16_00000000000000e5_000000000000005e_9.png");
        pic("-size 32x8 gradient:red-yellow -depth 16", pack / "pngs" / "tex1_32x8_00000000000000f6_5.PNG");
        pic("-size 8x8 xc:blue", pack / "pngs" / "TEX1_8x8_0000000000000007_6.png");
        // Sixteen bytes that are no picture; the extension alone has to keep the file out.
        write_file(pack / "pngs" / "tex1_8x8_0000000000000007_6.jpg", Bytes(16, 1));
        // One key twice: "A" sorts before "b" whatever the case.
        pic("-size 8x8 xc:white", pack / "A" / "tex1_8x8_0000000000000008_6.png");
        // The twin in "A" is a PNG and this one a DDS, so the extension in a texture's label tells
        // which of the two was loaded.
        write_file(pack / "b" / "tex1_8x8_0000000000000008_6.dds", rgba_dds(8, 8, 1));
        // The dumps folder (the cache folder is the pack here), in other case.
        write_file(pack / "Texture_Dumps" / "tex1_8x8_0000000000000009_6.dds", rgba_dds(8, 8, 1));
        // Links: a loop, one that cannot be read, one out of the pack, and
        // file links inside and outside.
        pic("-size 8x8 xc:gray", at("outside") / "tex1_8x8_000000000000000a_6.png");
        pic("-size 4x4 xc:gray", at("outside") / "elsewhere.png");
        pic("-size 4x4 xc:pink", pack / "pngs" / "real.png");
        // Points back at the pack itself. A walk that followed it would meet every file again
        // under loop/, loop/loop/ and so on.
        fs::create_directory_symlink(".", pack / "loop");
        // A link whose target is itself cannot be resolved, so asking for its type is an error and
        // not merely "not found".
        fs::create_symlink("self", pack / "self");
        // A relative target is resolved from the folder that holds the link, so this one leads to
        // the "outside" folder beside the pack.
        fs::create_directory_symlink("../outside", pack / "out");
        // The target's own name does not follow the rule, so key 0xb can come only from the name
        // of the link.
        fs::create_symlink("pngs/real.png", pack / "tex1_4x4_000000000000000b_6.png");
        fs::create_symlink("../outside/elsewhere.png", pack / "tex1_4x4_000000000000000c_6.png");

        // Four folders with one key, two of them with a second one.
        for (const char* folder : {"p0", "p1", "p2", "env"}) {
            // These folders lie beside the pack, so registering the pack does not pick them up.
            // Key 0xf1 is in all four, 0xf2 only in "p0" and "env".
            write_file(at(folder) / "tex1_8x8_00000000000000f1_6.dds", rgba_dds(8, 8, 1));
            if (std::string(folder) == "p0" || std::string(folder) == "env")
                write_file(at(folder) / "tex1_8x8_00000000000000f2_6.dds", rgba_dds(8, 8, 1));
        }
    }
    static void TearDownTestSuite() {
        delete tree;
        tree = nullptr;
    }

    void SetUp() override {
        // The registry, the log and the texture cache are global to the process, so whatever an
        // earlier test left must go before new settings are made.
        shutdown_replacement();
        test::clear_log();
        draw::reset_texture_cache();
        // The second value turns on the missing-key report and the dumps. It is off here, and the
        // tests for those configure it again.
        configure_replacement({at("pack"), false});
        // As the refusal cases show, the first value says whether BC formats are supported and the
        // last is the largest side in texels, where 0 gives a limit of 16384.
        set_device_support(DeviceSupport{true, false, 0});
    }
    void TearDown() override {
        // Shutdown comes first, so the settings below are put back when no load is using them. The
        // budget and the device support would otherwise carry over into the next test.
        shutdown_replacement();
        set_device_support(std::nullopt);
        set_resident_budget(kResidentBudget);
        configure_replacement({});
        draw::reset_texture_cache();
    }

    // The full loads and previews finish; one drain.
    static DrainStats settle() {
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A single drain
        // can leave finished loads behind when they exceed its budget, so callers look at
        // in_flight.
        EXPECT_TRUE(wait_for_workers(20000));
        return drain_completed();
    }
    // Looks a key up, frame after frame, until nothing more loads for it:
    // the texture it ends with.
    static texture::TextureHandle resolve(const RuntimeKey& k) {
        texture::TextureHandle t;
        // The texture is taken before the drain, so a load that ends in this round shows in the
        // next. For a 128x128 DDS the first round returns the 64x64 preview and creates one
        // texture; the second returns the full one, creates nothing and stops.
        for (int i = 0; i < 4; ++i) {
            const std::optional<ReplacementResult> r = find(k);
            // No result means that no registration matches. A registered key whose file is still
            // loading, or has failed, gives a result with a null texture instead.
            if (!r) return nullptr;
            t = r->texture;
            const DrainStats s = settle();
            if (s.created == 0 && s.in_flight == 0) break;
        }
        return t;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it outlives the
    // workers stopped there, and its record starts empty for each test.
    RecordingFactory factory;
};

TEST_F(Replacement, TheWalkRegistersNamedFilesAndPassesOverTheRest) {
    const std::vector<ReplacementHandle> handles = register_directory(at("pack"), 0);
    std::set<uint64_t> hashes;
    for (const ReplacementHandle& h : handles) hashes.insert(std::get<RuntimeKey>(h.key.value).tex_hash);
    // Not: the mip file, TEX1, .jpg, the second file of 0x8, the dumps
    // folder, what lies behind the directory links, the file link that leaves.
    EXPECT_EQ(hashes, (std::set<uint64_t>{0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x8, 0xb})) << handles.size();
    // The set above folds equal hashes together, so only this count shows that the second 0x8 file
    // did not add a handle.
    EXPECT_EQ(handles.size(), 8u);
    EXPECT_TRUE(test::log_contains("Loaded 8 texture replacement registrations from " + at("pack").string(), 1));
    // The link that cannot be read is one line; the walk goes on.
    EXPECT_TRUE(test::log_contains("texture_replacement: skipped " + (at("pack") / "self").string() + ": ", 2));
    // Exactly one line also means that the loop, the linked outside folder and the file link
    // leading out are passed over in silence.
    EXPECT_EQ(test::log_count("texture_replacement: skipped"), 1u);
    EXPECT_TRUE(replacement_active());

    // Each file loads: DDS from ImageMagick (BGRA with its mips, DXT5, DXT1)
    // and PNGs of three kinds, all as their own size.
    struct Want {
        RuntimeKey key;
        uint32_t format, width, height, mips;
    };
    // A full chain has one level more than the side can be halved: 64 gives 7, 128 gives 8 and 16
    // gives 5. A PNG without mip siblings has its base level only. Key 0x8 is checked below by
    // file name.
    const Want wants[] = {
        {key(64, 64, 0xa1, 6), kBGRA8, 64, 64, 7},
        {key(128, 128, 0xb2, 14), kBC3, 128, 128, 8},
        {key(16, 16, 0xc3, 14), kBC1, 16, 16, 5},
        {key(16, 16, 0xd4, 1), kRGBA8, 16, 16, 1},
        {palette_key(16, 16, 0xe5, 0x5e, 9), kRGBA8, 16, 16, 1},
        {key(32, 8, 0xf6, 5), kRGBA8, 32, 8, 1},
        {key(4, 4, 0xb, 6), kRGBA8, 4, 4, 1},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(describe_key(w.key));
        const texture::TextureHandle t = resolve(w.key);
        // Stops before a null texture would be dereferenced below.
        ASSERT_TRUE(t);
        EXPECT_EQ(t->format, w.format);
        EXPECT_EQ(t->size.width, w.width);
        EXPECT_EQ(t->size.height, w.height);
        EXPECT_EQ(t->mip_count, w.mips);
    }
    // The first of the two 0x8 files in sort order is the one loaded.
    factory.clear();
    // The record was cleared just before, so the last label in it must belong to this key and not
    // to one of the files loaded above.
    ASSERT_TRUE(resolve(key(8, 8, 0x8, 6)));
    ASSERT_FALSE(factory.made().empty());
    EXPECT_EQ(factory.made().back().label, "TextureReplacement tex1_8x8_0000000000000008_6.png");
}

TEST_F(Replacement, PrecedenceIsPriorityThenTheLatestAndUnregisteringWithdraws) {
    const auto p0 = register_directory(at("p0"), 0);
    const auto p1 = register_directory(at("p1"), 1);
    const auto p2 = register_directory(at("p2"), 2);
    const auto env = register_directory(at("env"), 0);  // as the pack manager does: last, at priority 0
    // Searches the caller's handles and not the registry, so it still answers for a folder that
    // has been unregistered. 0 stands for "not in this folder" and cannot pass for a registration,
    // as id 0 names none.
    auto id_of = [](const std::vector<ReplacementHandle>& hs, uint64_t tex) {
        for (const ReplacementHandle& h : hs)
            if (std::get<RuntimeKey>(h.key.value).tex_hash == tex) return h.id;
        return uint64_t(0);
    };
    const RuntimeKey shared = key(8, 8, 0xf1, 6), second = key(8, 8, 0xf2, 6);
    // "env" is registered after "p2", yet priority 2 beats priority 0; the time of registration
    // decides only between equal priorities.
    EXPECT_EQ(find(shared)->id, id_of(p2, 0xf1));
    // Only "p0" and "env" hold 0xf2, both at priority 0, so the later one wins.
    EXPECT_EQ(find(second)->id, id_of(env, 0xf2)) << "the environment folder beats only pack 0";
    unregister(p2);
    EXPECT_EQ(find(shared)->id, id_of(p1, 0xf1));
    unregister(p1);
    // Now only "p0" and "env" are left with 0xf1, and "env" is the later of the two.
    EXPECT_EQ(find(shared)->id, id_of(env, 0xf1));
    // The last registration of a key withdrawn: nothing found, and the GX
    // cache drops its lookups at the next frame end.
    unregister(env);
    unregister({ReplacementHandle{}});  // id 0: nothing
    EXPECT_EQ(find(second)->id, id_of(p0, 0xf2));
    // Read just before the final withdrawal, so the rise checked below is due to that call and not
    // to the earlier ones.
    const uint64_t generation = draw::texture_generation();
    unregister(p0);
    EXPECT_FALSE(find(shared));
    EXPECT_FALSE(find(second));
    EXPECT_GT(draw::texture_generation(), generation);
    EXPECT_FALSE(replacement_active());
    EXPECT_EQ(registry_stats().registrations, 0u);
}

TEST_F(Replacement, FallbacksTryThePaletteWildcardThenTheTextureWildcard) {
    test_support::TempDir dirs("replacement-fallback");
    const RuntimeKey k = palette_key(8, 8, 0x77, 0x55, 9);
    // Puts one file in a folder of its own, so each registration can be withdrawn alone and
    // element 0 of its handles is that file. The name is made from the key, which sends the
    // wildcards through the name rule as well.
    auto folder = [&dirs](const char* name, const RuntimeKey& file_key) {
        write_file(dirs / name / replacement_file_name(file_key), rgba_dds(8, 8, 1));
        return register_directory(dirs / name, 0);
    };
    const auto tex_any = folder("tex_any", palette_key(8, 8, kAnyTexture, 0x55, 9));
    const auto tlut_any = folder("tlut_any", palette_key(8, 8, 0x77, kAnyPalette, 9));
    const auto exact = folder("exact", k);
    // All three files match this key. As each match is withdrawn the lookup falls to the next: the
    // exact key, then 0x77 with any palette, then any texture with palette 0x55.
    EXPECT_EQ(find(k)->id, exact[0].id);
    unregister(exact);
    EXPECT_EQ(find(k)->id, tlut_any[0].id);
    unregister(tlut_any);
    EXPECT_EQ(find(k)->id, tex_any[0].id);
    // The texture wildcard keeps the palette hash it was asked with.
    RuntimeKey other = k;
    // The remaining file names palette 0x55. Asking for texture 0x77 with palette 0x56 therefore
    // finds nothing, although the texture part would match.
    other.tlut_hash = 0x56;
    EXPECT_FALSE(find(other));
    // A key without palette never tries the palette wildcard.
    folder("plain", palette_key(8, 8, 0x78, kAnyPalette, 6));
    // The file has the same size, texture hash and format as this key, so the missing palette is
    // the only thing that keeps them apart.
    EXPECT_FALSE(find(key(8, 8, 0x78, 6)));
}

TEST_F(Replacement, TheResidentBudgetDropsTheLeastRecentlyUsed) {
    test_support::TempDir dir("replacement-lru");
    for (uint64_t t : {1, 2, 3, 4}) write_file(dir / replacement_file_name(key(32, 32, t, 6)), rgba_dds(32, 32, 1));
    register_directory(dir.path(), 0);
    settle();  // each 32x32 file is its own complete preview
    // One 32x32 RGBA texture with a single level takes 4096 bytes, so this budget of 12288 holds
    // exactly three.
    set_resident_budget(3 * 32 * 32 * 4);
    // Leaves the order of use at 1, 2, 3, the oldest first.
    for (uint64_t t : {1, 2, 3}) ASSERT_TRUE(resolve(key(32, 32, t, 6)));
    EXPECT_EQ(registry_stats().resolved, 3u);
    // Using 1 again makes the order 2, 3, 1. Loading 4 then has to push out 2 and leaves 3, 1, 4.
    ASSERT_TRUE(resolve(key(32, 32, 1, 6)));  // 1 is the most recent now
    ASSERT_TRUE(resolve(key(32, 32, 4, 6)));
    EXPECT_EQ(registry_stats().resolved, 3u);
    EXPECT_EQ(registry_stats().resident_bytes, 3u * 4096);
    // 2 went: asked again, it is made again.
    const size_t made = factory.made().size();
    // Making 2 again passes the budget once more and pushes out 3, which leaves 1, 4, 2.
    ASSERT_TRUE(resolve(key(32, 32, 2, 6)));
    EXPECT_EQ(factory.made().size(), made + 1);
    // 3 was the least recent then.
    ASSERT_TRUE(resolve(key(32, 32, 1, 6)));
    EXPECT_EQ(factory.made().size(), made + 1) << "1 stayed resident";
}

TEST_F(Replacement, PreviewsShowAtOnceAndFullLoadsFollow) {
    register_directory(at("pack"), 0);
    // Without this wait the first lookup could come before the preview is read and return a null
    // texture.
    ASSERT_TRUE(wait_for_workers(20000));
    // 64x64 DDS: its preview is the whole texture, final at the first look.
    std::optional<ReplacementResult> r = find(key(64, 64, 0xa1, 6));
    ASSERT_TRUE(r && r->texture);
    EXPECT_EQ(r->texture->mip_count, 7u);
    EXPECT_EQ(drain_completed().in_flight, 0u) << "no full load for a complete preview";
    // 128x128 DXT5: the 64x64 level and below at once, the whole after a load.
    r = find(key(128, 128, 0xb2, 14));
    ASSERT_TRUE(r && r->texture);
    EXPECT_EQ(r->texture->size.width, 64u);
    // The file has eight levels; without the 128x128 one, seven remain.
    EXPECT_EQ(r->texture->mip_count, 7u);
    const DrainStats s = settle();
    EXPECT_EQ(s.created, 1u);
    r = find(key(128, 128, 0xb2, 14));
    ASSERT_TRUE(r && r->texture);
    EXPECT_EQ(r->texture->size.width, 128u);
    // A PNG has no preview: nothing until its load is drained.
    r = find(key(16, 16, 0xd4, 1));
    // A result with a null texture: the key is registered but nothing can be shown yet. The caller
    // keeps the game's own texture for now.
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->texture);
    // Asked again while in flight: nothing new is queued.
    find(key(16, 16, 0xd4, 1));
    const DrainStats png = settle();
    // Two lookups were made while the load was pending, and one texture came of them.
    EXPECT_EQ(png.created, 1u);
    EXPECT_EQ(png.in_flight, 0u);
    EXPECT_TRUE(find(key(16, 16, 0xd4, 1))->texture);
}

TEST_F(Replacement, TheDrainUploadsTheNewestRequestFirstWithinTwelveMiB) {
    test_support::TempDir dir("replacement-drain");
    // 1024 x 2048 RGBA: 8 MiB each; 2048 x 2560: 20 MiB.
    for (uint64_t t : {1, 2, 3})
        write_file(dir / replacement_file_name(key(1024, 2048, t, 6)), rgba_dds(1024, 2048, 1));
    write_file(dir / replacement_file_name(key(2048, 2560, 9, 6)), rgba_dds(2048, 2560, 1));
    register_directory(dir.path(), 0);
    // These files have no level small enough for a preview, so the texture is null. The lookups,
    // not the registration, start the full loads, so the request for 3 is the newest.
    for (uint64_t t : {1, 2, 3}) EXPECT_FALSE(find(key(1024, 2048, t, 6))->texture);
    // All three loads are done before the first drain, so what each frame creates depends on the
    // budget alone and not on the speed of the workers.
    ASSERT_TRUE(wait_for_workers(20000));
    std::vector<std::string> order;
    for (int frame = 0; frame < 3; ++frame) {
        const DrainStats s = drain_completed();
        EXPECT_EQ(s.created, 1u) << "frame " << frame << ": a second 8 MiB would pass 12 MiB";
        EXPECT_EQ(s.upload_bytes, 8u << 20);
        // Loads that are finished but not yet uploaded still count as in flight: 2, 1 and then 0.
        EXPECT_EQ(s.in_flight, uint64_t(2 - frame));
        order.push_back(factory.made().back().label);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"TextureReplacement " + replacement_file_name(key(1024, 2048, 3, 6)),
                                               "TextureReplacement " + replacement_file_name(key(1024, 2048, 2, 6)),
                                               "TextureReplacement " + replacement_file_name(key(1024, 2048, 1, 6))}));
    // Larger than the budget alone: still made, in one call.
    EXPECT_FALSE(find(key(2048, 2560, 9, 6))->texture);
    const DrainStats big = settle();
    EXPECT_EQ(big.created, 1u);
    // 2048 x 2560 x 4 bytes is 20 MiB. A strict limit would hold such a file back for good, so the
    // first upload of a drain goes through whatever its size.
    EXPECT_EQ(big.upload_bytes, 20u << 20);
}

TEST_F(Replacement, MipSiblingsExtendAChainUntilTheFirstGapOrMisfit) {
    test_support::TempDir dir("replacement-mips");
    // The levels expected include the base. With mips 1 and 3 the chain ends at the missing 2,
    // giving two levels. A 7x7 mip 1, where 16 halves to 8, ends it at once, so the correct 4x4
    // mip 2 is not used either.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> mips;  // level, its side
        uint32_t levels;
        const char* warning;
    } cases[] = {
        {"gap", {{1, 8}, {3, 2}}, 2, nullptr},
        {"full", {{1, 8}, {2, 4}, {3, 2}, {4, 1}}, 5, nullptr},
        {"misfit", {{1, 7}, {2, 4}}, 1, "got 7x7"},
    };
    uint64_t tex = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::clear_log();
        // A new texture hash for each case, because the folders of the earlier cases stay
        // registered.
        const RuntimeKey k = key(16, 16, ++tex, 6);
        const fs::path base = dir / c.name / replacement_file_name(k);
        fs::path png = base;
        // replacement_file_name ends in .dds, but these pictures are PNG files, which carry no
        // mips of their own.
        png.replace_extension(".png");
        ASSERT_TRUE(magick("-size 16x16 xc:teal", png));
        for (const auto& [level, side] : c.mips) {
            const std::string size = std::to_string(side) + "x" + std::to_string(side);
            // A sibling is the base file's name without its extension, then "_mip" and the level.
            ASSERT_TRUE(magick("-size " + size + " xc:navy",
                               png.parent_path() / (png.stem().string() + "_mip" + std::to_string(level) + ".png")));
        }
        register_directory(dir / c.name, 0);
        const texture::TextureHandle t = resolve(k);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->mip_count, c.levels);
        if (c.warning) {
            const fs::path mip1 = png.parent_path() / (png.stem().string() + "_mip1.png");
            EXPECT_TRUE(
                test::log_contains("texture_replacement: expected 8x8 for mip " + mip1.string() + ", " + c.warning, 2));
        }
    }
}

TEST_F(Replacement, FilesTooLargeOrDamagedAreRefusedWithALineAndNotRetried) {
    test_support::TempDir dir("replacement-refused");
    const fs::path scratch = dir / "scratch.bin";
    Bytes truncated_png;
    ASSERT_TRUE(magick("-size 64x64 plasma:", dir / "whole.png"));
    truncated_png = read_file(dir / "whole.png");
    // The header survives and still states 64x64, so the failure comes in the middle of decoding
    // and not from the name or the size.
    truncated_png.resize(truncated_png.size() / 2);
    ASSERT_TRUE(magick("-size 6x6 xc:red -define dds:compression=dxt1", dir / "odd.dds"));
    ASSERT_TRUE(magick("-size 8x8 xc:red -define dds:compression=dxt1", dir / "bc1.dds"));
    struct Case {
        const char* what;
        RuntimeKey key;
        const char* ext;
        Bytes bytes;
        DeviceSupport device;
        std::string line;  // after the file's path
    } cases[] = {
        // A header stating far more texels than the file holds.
        {"dds bomb", key(16384, 16384, 1, 6), ".dds", rgba_dds(16384, 16384, 0), {true, false, 0}, ""},
        {"png bomb",
         key(20000, 20000, 2, 6),
         ".png",
         png_header(20000, 20000, scratch),
         {true, false, 0},
         " because 20000x20000 is larger than the 16384 texels the device takes"},
        {"past the device",
         key(8192, 8192, 3, 6),
         ".png",
         png_header(8192, 8192, scratch),
         {true, false, 4096},
         " because 8192x8192 is larger than the 4096 texels the device takes"},
        {"cut png", key(64, 64, 4, 6), ".png", truncated_png, {true, false, 0}, ""},
        {"bc without bc",
         key(8, 8, 5, 14),
         ".dds",
         read_file(dir / "bc1.dds"),
         {false, false, 0},
         " due to unsupported format: 44"},
        {"odd blocks",
         key(6, 6, 6, 14),
         ".dds",
         read_file(dir / "odd.dds"),
         {true, false, 0},
         " because 6x6 is not aligned to 4x4 texel blocks for format 44"},
    };
    // Each case starts from an empty registry, so the failed count of 1 below belongs to its own
    // file. The device is set before the folder is registered because some files fail only for it:
    // 8192 texels fit the default limit but not 4096, and the 8x8 BC1 file is refused only where
    // BC is not supported.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shutdown_replacement();
        test::clear_log();
        set_device_support(c.device);
        fs::path file = dir / c.what / replacement_file_name(c.key);
        file.replace_extension(c.ext);
        write_file(file, c.bytes);
        register_directory(dir / c.what, 0);
        ASSERT_TRUE(wait_for_workers(20000));
        test::clear_log();  // previews fail quietly
        // A failed file keeps its registration: the lookup returns a result, but without a
        // texture.
        EXPECT_FALSE(find(c.key)->texture);
        const DrainStats s = settle();
        EXPECT_EQ(s.created, 0u);
        EXPECT_TRUE(test::log_contains("texture_replacement: failed to load texture " + file.string() + c.line, 2))
            << "no line for " << file;
        EXPECT_EQ(registry_stats().failed, 1u);
        // Failed: the game's own texture stays, and no load is queued again.
        EXPECT_FALSE(find(c.key)->texture);
        EXPECT_EQ(drain_completed().in_flight, 0u);
    }
    EXPECT_TRUE(factory.made().empty());
}

TEST_F(Replacement, WorkersAreCountedByTheMachineAndNamedWithinFifteenBytes) {
    // Half the hardware threads, but at least 1 and at most 4: 6 gives 3, and both 9 and 64 give
    // 4. The row for 0 matters because hardware_concurrency may return 0 when the number is not
    // known.
    const std::pair<uint32_t, uint32_t> table[] = {{0, 1}, {1, 1}, {2, 1},  {3, 1},  {4, 2},
                                                   {6, 3}, {9, 4}, {10, 4}, {16, 4}, {64, 4}};
    for (const auto& [threads, workers] : table) EXPECT_EQ(worker_count_for(threads), workers) << threads;
    register_directory(at("p0"), 0);
    ASSERT_TRUE(wait_for_workers(20000));
    const uint32_t n = worker_count_for(std::thread::hardware_concurrency());
    EXPECT_EQ(running_workers(), n);
    // The threads name themselves as they start.
    std::set<std::string> names;
    // Polls for up to 400 times 5 ms, two seconds, since a worker may be counted as running before
    // it has set its name. The set is emptied each round, so it is one snapshot of the threads.
    for (int wait = 0; wait < 400 && names.size() < n; ++wait) {
        names.clear();
        // On Linux this folder has one entry for each thread of the process, and the file comm in
        // it holds the thread's name.
        for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            // A match at position 0 is a test for the prefix. Workers that shared a name would
            // fall together in the set, and the count would then stay below n.
            if (name.rfind("PrismTexWorker", 0) == 0) names.insert(name);
        }
        if (names.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(names.size(), n) << "each worker has a name of its own";
    // Linux keeps 15 bytes of a thread's name and a closing zero. The prefix takes 14, which
    // leaves one for the number.
    for (const std::string& name : names) EXPECT_LE(name.size(), 15u) << name;
}

// ---- the missing-key report and dumps ----------------------------------------------

TEST_F(Replacement, AMissingKeyIsReportedOnceWithAtMostEightCandidates) {
    test_support::TempDir dir("replacement-report");
    const RuntimeKey missing = palette_key(16, 16, 0x1111, 0xaaaa, 9);
    // Twelve keys that each share something with the missing one but do not match it. The wildcard
    // entry is for palette 0xcccc, so it does not stand in for 0xaaaa.
    const RuntimeKey near[] = {
        palette_key(16, 16, 0x1111, 0xbbbb, 9),      palette_key(16, 16, 0x2222, 0xaaaa, 9),
        palette_key(16, 16, kAnyTexture, 0xcccc, 9), palette_key(16, 32, 0x1111, 0xaaaa, 9),
        palette_key(16, 32, 0x3333, 0xaaaa, 9),      palette_key(32, 16, 0x1111, 0xaaaa, 9),
        palette_key(16, 8, 0x4444, 0xaaaa, 9),       palette_key(16, 4, 0x4444, 0xaaaa, 9),
        palette_key(16, 64, 0x4444, 0xaaaa, 9),      palette_key(16, 128, 0x4444, 0xaaaa, 9),
        palette_key(16, 2, 0x4444, 0xaaaa, 9),       palette_key(16, 1, 0x4444, 0xaaaa, 9),
    };
    // Not candidates: the first shares neither width nor texture hash, the second has another
    // format and the third has no palette. With twelve near keys, 8 lines and 4 omitted below show
    // that none of these was counted.
    const RuntimeKey far[] = {palette_key(32, 16, 0x5555, 0xaaaa, 9), palette_key(16, 16, 0x1111, 0xaaaa, 8),
                              key(16, 16, 0x1111, 9)};
    for (const RuntimeKey& k : near) write_file(dir / "pack" / replacement_file_name(k), rgba_dds(4, 4, 1));
    for (const RuntimeKey& k : far) write_file(dir / "pack" / replacement_file_name(k), rgba_dds(4, 4, 1));
    // Off: nothing is said.
    register_directory(dir / "pack", 0);
    // Registration writes lines of its own, so the log is cleared between it and the lookup.
    test::clear_log();
    EXPECT_FALSE(find(missing));
    EXPECT_EQ(test::log_count("texture_replacement:"), 0u);

    // Empties the registry, so the same folder can be registered again without standing in it
    // twice.
    shutdown_replacement();
    configure_replacement({dir / "cache", true});
    register_directory(dir / "pack", 0);
    test::clear_log();
    EXPECT_FALSE(find(missing));  // an object without bytes: reported, not dumped
    const std::string text = "16x16 tex=0000000000001111 tlut=000000000000aaaa fmt=9";
    EXPECT_EQ(test::log_count("texture_replacement: missing runtime key " + text), 1u);
    EXPECT_EQ(test::log_count("texture_replacement: candidate ("), 8u);
    EXPECT_EQ(test::log_count("texture_replacement: omitted 4 additional candidate(s) for missing key " + text), 1u);
    std::map<std::string, int> labels;
    for (const test::LogLine& l : test::log_lines()) {
        const size_t open = l.text.find("candidate (");
        // "candidate (" is 11 characters long, so this cuts out the text between the brackets.
        if (open != std::string::npos) ++labels[l.text.substr(open + 11, l.text.find(')') - open - 11)];
        // Hash 0x5555 belongs to one of the far keys, so no line may mention it.
        EXPECT_EQ(l.text.find("5555"), std::string::npos) << l.text;
    }
    for (const auto& [label, n] : labels)
        EXPECT_TRUE(label == "same texture/dimensions" || label == "same dimensions" || label == "same texture hash" ||
                    label == "same width/format")
            << label;
    test::clear_log();
    EXPECT_FALSE(find(missing));
    EXPECT_EQ(test::log_count("texture_replacement:"), 0u) << "reported once a run";
    // A dump, if one had been queued, would be written by now, so the missing file below is not a
    // matter of timing.
    ASSERT_TRUE(wait_for_workers(20000));
    EXPECT_FALSE(fs::exists(dir / "cache" / "texture_dumps" / replacement_file_name(missing)));
}

// RGB565 to 8 bits a channel, by the format's public rule.
std::array<uint8_t, 4> rgb565(uint16_t v) {
    const uint8_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    // The top bits are repeated below, so that the full value becomes 255 and not 248: 31 gives
    // 248 | 7 = 255, and 16 gives 128 | 4 = 132. Green has six bits, so 63 gives 252 | 3 = 255.
    return {uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2), 255};
}

TEST_F(Replacement, ADumpFollowsTheHeaderTableAndReplacesItsTextureFromAPack) {
    test_support::TempDir dir("replacement-dump");
    configure_replacement({dir / "cache", true});
    // One 8x4 C8 tile (row by row), indices 40 to 71, and a 256-entry
    // big-endian RGB565 palette.
    Bytes indices(32), palette(512);
    for (int i = 0; i < 32; ++i) indices[i] = uint8_t(40 + i);
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 puts i into both bytes, so all 256 entries differ. For i = 40 that is
        // 0x2828, and 0x7272 after the XOR.
        const uint16_t v = uint16_t(i * 257 ^ 0x5A5A);
        palette[2 * i] = uint8_t(v >> 8);
        palette[2 * i + 1] = uint8_t(v);
    }
    command_processor::reset_register_state();
    command_processor::TlutLoad& slot = command_processor::g_register_state.tluts[3];
    // The slot and the object below hold plain addresses of the local vectors, which must not be
    // resized or destroyed while they are in use. The reset at the end of the test clears the
    // slot.
    slot.data = reinterpret_cast<uintptr_t>(palette.data());
    slot.format = gx::GX_TL_RGB565;
    slot.entries = 256;
    command_processor::TexMapObject object;
    object.image = reinterpret_cast<uintptr_t>(indices.data());
    object.width = 8;
    object.height = 4;
    object.format = 9;
    // Names the palette slot filled above.
    object.tlut = 3;
    // The key as xxhsum computes it: the tile, and palette entries 40 to 71.
    const uint64_t tex = hex64(xxhsum64(indices, dir / "indices.bin"));
    // An entry takes two bytes, so entries 40 to 71 are bytes 80 up to but not including 144. The
    // key covers only the span of the palette that the indices use, not all 512 bytes.
    const uint64_t tlut = hex64(xxhsum64(Bytes(palette.begin() + 80, palette.begin() + 144), dir / "palette.bin"));
    const RuntimeKey k = palette_key(8, 4, tex, tlut, 9);

    // A miss with dumps turned on and real bytes behind the object, which is what queues the dump.
    EXPECT_FALSE(find_replacement(object, k));
    ASSERT_TRUE(wait_for_workers(20000));
    const fs::path dump = dir / "cache" / "texture_dumps" / replacement_file_name(k);
    const Bytes file = read_file(dump);
    // 128 bytes of magic and header, then 32 texels of four bytes: 256 in all.
    ASSERT_EQ(file.size(), 128u + 8 * 4 * 4) << dump;
    // Pairs of byte offset and 32-bit value. The height stands before the width, and the row pitch
    // of 32 is 8 texels of 4 bytes. The colour masks put red in the lowest byte, the order that
    // rgb565 above returns.
    const std::pair<size_t, uint32_t> header[] = {
        {0, 0x20534444}, {4, 124},           {8, 0x100F},  {12, 4}, {16, 8},  {20, 32},   {24, 0},
        {28, 1},         {76, 32},           {80, 0x41},   {84, 0}, {88, 32}, {92, 0xFF}, {96, 0xFF00},
        {100, 0xFF0000}, {104, 0xFF000000u}, {108, 0x1000}};
    for (const auto& [offset, value] : header) {
        uint32_t got = 0;
        // Copied because the bytes carry no promise of alignment for a 32-bit read.
        std::memcpy(&got, &file[offset], 4);
        EXPECT_EQ(got, value) << "offset " << offset;
    }
    for (size_t i : {32u, 72u, 112u, 116u, 124u}) EXPECT_EQ(file[i], 0) << "reserved byte " << i;
    for (int t = 0; t < 32; ++t) {
        // Looks the index up and joins the two palette bytes, high byte first. The picture is a
        // single tile, so texel t of the file is index t of the guest's data.
        const uint16_t v = uint16_t(palette[2 * indices[t]] << 8 | palette[2 * indices[t] + 1]);
        const auto want = rgb565(v);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), file.begin() + 128 + 4 * t)) << "texel " << t;
    }
    // Put into a pack unchanged, it names the same key and replaces it.
    fs::create_directories(dir / "pack");
    fs::copy_file(dump, dir / "pack" / dump.filename());
    EXPECT_TRUE(parse_replacement_name(dump.filename().string()) == k);
    const std::vector<ReplacementHandle> handles = register_directory(dir / "pack", 0);
    ASSERT_EQ(handles.size(), 1u);
    // The same call that missed before the pack was registered.
    const std::optional<ReplacementResult> r = find_replacement(object, k);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, handles[0].id);
    command_processor::reset_register_state();
}

// ---- through the GX texture path ------------------------------------------------------

int g_decoded = 0;
// Stands in for the creator of the game's own textures. It returns a texture without device
// objects that has only size, format and levels, so the count tells how often the cache fell back
// to the game's data.
texture::TextureHandle count_decode(uint32_t w, uint32_t h, uint32_t levels, uint32_t, const uint8_t*, uint64_t,
                                    const char*) {
    ++g_decoded;
    return std::make_shared<texture::TextureRef>(nullptr, nullptr, nullptr, WGPUExtent3D{w, h, 1}, kRGBA8, levels,
                                                 texture::kNoGxFormat);
}

TEST_F(Replacement, TheGxPathFindsTheFileNamedByXxhsumsKey) {
    test_support::TempDir dir("replacement-gx");
    command_processor::reset_register_state();
    // Both hooks are global and are taken out again at the end of the test, so later tests do not
    // reach this counter.
    draw::set_static_texture_creator(&count_decode);
    draw::set_texture_replacements(gx_replacements());
    g_decoded = 0;
    // A 16x16 RGB565 texture (512 bytes in four-by-four tiles) and an 8x4 C8
    // tile with a palette whose entries 0 to 31 it uses.
    Bytes rgb(512), c8(32), palette(64);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + 3);
    // The indices run from 31 down to 0, so all 32 palette entries are used and the palette hash
    // covers the whole 64 bytes.
    for (size_t i = 0; i < c8.size(); ++i) c8[i] = uint8_t(31 - i);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 11);
    const std::string rgb_hash = xxhsum64(rgb, dir / "rgb.bin");
    const std::string c8_hash = xxhsum64(c8, dir / "c8.bin"), tlut_hash = xxhsum64(palette, dir / "tlut.bin");
    ASSERT_EQ(rgb_hash.size(), 16u);
    // The name carries the guest's 16x16 and the picture is 32x32, so the size seen later tells
    // which of the two is bound. Being a PNG it has no preview, so the first draw has nothing to
    // show.
    ASSERT_TRUE(magick("-size 32x32 xc:lime", dir / "pack" / ("tex1_16x16_" + rgb_hash + "_4.png")));
    ASSERT_TRUE(magick("-size 16x8 xc:gold", dir / "pack" / ("tex1_8x4_" + c8_hash + "_" + tlut_hash + "_9.png")));
    ASSERT_EQ(register_directory(dir / "pack", 0).size(), 2u);

    command_processor::TlutLoad& slot = command_processor::g_register_state.tluts[1];
    slot.data = reinterpret_cast<uintptr_t>(palette.data());
    slot.format = gx::GX_TL_RGB565;
    slot.entries = 32;
    slot.obj_id = 90;
    // Clears the object before filling it, so nothing from an earlier load remains. Both objects
    // name palette slot 1, but only the C8 one has a palette in its key.
    auto load = [](uint32_t map, const Bytes& bytes, uint32_t w, uint32_t h, uint32_t format, uint32_t id) {
        command_processor::TexMapObject& o = command_processor::g_register_state.tex_maps[map].object;
        o = command_processor::TexMapObject{};
        o.image = reinterpret_cast<uintptr_t>(bytes.data());
        o.width = w;
        o.height = h;
        o.format = format;
        o.tlut = 1;
        o.obj_id = id;
    };
    load(0, rgb, 16, 16, 4, 1);
    load(1, c8, 8, 4, 9, 2);
    draw::resolve_draw_textures(3);
    // Still loading: the game's own textures are drawn meanwhile.
    EXPECT_EQ(g_decoded, 2);
    ASSERT_TRUE(wait_for_workers(20000));
    // The end of the frame runs the drain; until then the finished loads are not textures.
    draw::end_texture_cache_frame();
    EXPECT_EQ(draw::texture_frame_stats().replacements.created, 2u);
    draw::resolve_draw_textures(3);
    const texture::TextureHandle a = command_processor::g_register_state.tex_maps[0].texture,
                                 b = command_processor::g_register_state.tex_maps[1].texture;
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size.width, 32u) << "the replacement's own size";
    EXPECT_EQ(b->size.width, 16u);
    // Still the two from the first resolve: taking up the replacements decoded nothing again.
    EXPECT_EQ(g_decoded, 2);
    draw::set_texture_replacements(nullptr);
    draw::set_static_texture_creator(nullptr);
    command_processor::reset_register_state();
}

// ---- threads ------------------------------------------------------------------------

TEST_F(Replacement, LookupsRegistrationAndDrainsRunTogether) {
    test_support::TempDir dir("replacement-threads");
    // Odd files have the full chain of an 8x8 picture, four levels, and even ones a single level.
    for (uint64_t t = 1; t <= 24; ++t)
        write_file(dir / "small" / replacement_file_name(key(8, 8, t, 6)), rgba_dds(8, 8, t % 2 ? 4 : 1));
    // All eight levels of a 128x128 picture, so this key goes through a preview and a full load.
    write_file(dir / "big" / replacement_file_name(key(128, 128, 99, 6)), rgba_dds(128, 128, 8));
    std::atomic<bool> stop{false};
    std::thread lookups([&] {
        // Odd i asks for the big file and even i for a small one, such as hash 3 for i = 26. The
        // results are ignored, as a folder may be withdrawn at that moment and the key then finds
        // nothing.
        for (uint64_t i = 0; !stop; ++i) find(key(i % 2 ? 128 : 8, i % 2 ? 128 : 8, i % 2 ? 99 : 1 + i % 24, 6));
    });
    std::thread drains([&] {
        while (!stop) {
            drain_completed();
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 30; ++round) {
        const auto a = register_directory(dir / "small", round % 3);
        const auto b = register_directory(dir / "big", 1);
        // Odd rounds give the workers up to 50 ms, and running out of time is no failure. Even
        // rounds withdraw the folders at once, while previews and loads may still be under way.
        if (round % 2) wait_for_workers(50);
        unregister(a);
        unregister(b);
    }
    register_directory(dir / "small", 0);
    // Waits at most 200 times 5 ms, one second, for five textures. The check below asks for one
    // only, so a slow machine or a sanitizer build does not fail it.
    for (int i = 0; i < 200 && registry_stats().resolved < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    // Both threads use the local stop by reference, so they must be joined before the test
    // returns, and the counts are read once nothing else changes them.
    lookups.join();
    drains.join();
    // Every round withdrew what it had registered, so the 24 small files of the last call are all
    // that may remain.
    EXPECT_EQ(registry_stats().registrations, 24u);
    EXPECT_GE(registry_stats().resolved, 1u);
}

}  // namespace
