// Texture and palette copies in the tape: shared by content, checked
// against guest memory once a frame, left alone where an EFB copy backs the
// bytes, clipped at the end of MEM1 and dropped after 120 unused frames.
#include <cstring>
#include <functional>

#include "src/recomp/game/interp/capture_state.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "tests/recomp/game/interp/capture_fixture.h"

namespace {

using namespace interp_test;

constexpr u32 kImageA = 0x80160000, kImageB = 0x80170000;
constexpr u32 kObjA = 0x80180000, kObjB = 0x80180040, kObjC = 0x80180080;
constexpr u32 kRGBA8 = 6;

// The copy address of every texture load (0: reads guest memory), or the
// pointer of every palette load, in tape order.
std::vector<u64> loadAddresses(const ip::Tape& t, u16 sub) {
    std::vector<u64> out;
    const std::vector<u8>& b = t.bytes;
    const size_t field = sub == 0x30 ? 3 + 34 : 3 + 1;
    for (size_t i = 0; i + field + 8 <= b.size(); ++i)
        if (b[i] == 0x50 && readBE(&b[i + 1], 2) == sub) out.push_back(readBE(&b[i + field], 8));
    return out;
}

const u8* at(u64 address) { return reinterpret_cast<const u8*>(static_cast<uintptr_t>(address)); }

class Textures : public Capture {
protected:
    void fill(u32 image, u32 bytes, u8 seed) {
        for (u32 i = 0; i < bytes; ++i) wr8(image + i, static_cast<u8>(seed + i));
    }
    void init(u32 obj, u32 image, u32 w, u32 h) {
        call("GXInitTexObj", 0x80002000, {obj, image, w, h, kRGBA8, 0, 0, 0});
    }
    void load(u32 obj, u32 map) { call("GXLoadTexObj", 0x80002100, {obj, map}); }
    ip::TapeRef frame(const std::function<void()>& body) {
        ip::beginTape();
        body();
        endFrame(2);
        return ip::detail::lastTape();
    }
};

TEST_F(Textures, SameBytesShareOneCopyAndTheLengthIsPartOfTheContent) {
    fill(kImageA, 256, 1);
    fill(kImageB, 256, 1);
    init(kObjA, kImageA, 8, 8);
    init(kObjB, kImageB, 8, 8);
    init(kObjC, kImageB, 4, 8);  // the same first bytes, half as many
    const ip::TapeRef t = frame([&] {
        load(kObjA, 0);
        load(kObjA, 1);
        load(kObjB, 2);
        load(kObjC, 3);
    });
    const std::vector<u64> copies = loadAddresses(*t, 0x30);
    ASSERT_EQ(copies.size(), 4u);
    EXPECT_NE(copies[0], 0u);
    EXPECT_EQ(copies[1], copies[0]) << "the same object on two maps";
    EXPECT_EQ(copies[2], copies[0]) << "another object with the same bytes";
    EXPECT_NE(copies[3], copies[0]) << "the same bytes, another length";
    EXPECT_EQ(std::memcmp(at(copies[0]), hostp(kImageA), 256), 0);
    EXPECT_EQ(t->textures.size(), 2u) << "consecutive uses of a copy are kept once";
    EXPECT_EQ(t->textureBytes, 256u + 128u);
}

TEST_F(Textures, ATextureRewrittenInPlaceIsCopiedAgainNextFrame) {
    fill(kImageA, 256, 1);
    init(kObjA, kImageA, 8, 8);
    const ip::TapeRef first = frame([&] { load(kObjA, 0); });
    fill(kImageA, 256, 50);  // same object, same size, new pixels
    const ip::TapeRef second = frame([&] { load(kObjA, 0); });
    const ip::TapeRef third = frame([&] { load(kObjA, 0); });

    const u64 a = loadAddresses(*first, 0x30)[0], b = loadAddresses(*second, 0x30)[0];
    EXPECT_NE(a, b);
    EXPECT_EQ(at(a)[0], 1) << "the first tape keeps the pixels it drew";
    EXPECT_EQ(at(b)[0], 50) << "the second tape shows the new pixels";
    EXPECT_EQ(second->textureBytes, 256u);
    EXPECT_EQ(loadAddresses(*third, 0x30)[0], b) << "unchanged: served from the copy";
    EXPECT_EQ(third->textureBytes, 0u);
}

TEST_F(Textures, CopyBackedBytesAreLeftToTheRendererUntilTheGameOverwritesThem) {
    fill(kImageA, 256, 1);
    init(kObjA, kImageA, 8, 8);
    const ip::TapeRef backed = frame([&] {
        call("GXSetTexCopyDst", 0x80002200, {8, 8, kRGBA8, 0});
        call("GXCopyTex", 0x80002204, {kImageA, 0});
        load(kObjA, 0);
    });
    EXPECT_EQ(loadAddresses(*backed, 0x30)[0], 0u) << "an EFB copy made these bytes";
    EXPECT_TRUE(backed->textures.empty());

    fill(kImageA, 256, 9);  // the game draws its own picture there
    const ip::TapeRef mine = frame([&] { load(kObjA, 0); });
    ASSERT_NE(loadAddresses(*mine, 0x30)[0], 0u);
    EXPECT_EQ(at(loadAddresses(*mine, 0x30)[0])[0], 9);

    // 128 ranges are kept: a 129th drops the oldest.
    fill(kImageB, 256, 3);
    init(kObjB, kImageB, 8, 8);
    const ip::TapeRef crowded = frame([&] {
        ip::noteCopyRange(kImageB, 256);
        for (u32 i = 1; i <= 128; ++i) ip::noteCopyRange(0x80200000 + 0x1000 * i, 256);
        load(kObjB, 0);
    });
    EXPECT_NE(loadAddresses(*crowded, 0x30)[0], 0u);
}

TEST_F(Textures, PalettesImagesPastMem1AndUnusedCopies) {
    // A palette load reads its copy through the replaced pointer.
    const u32 palette = 0x80190000, tlut = 0x801A0000;
    fill(palette, 32, 7);
    call("GXInitTlutObj", 0x80002300, {tlut, palette, 2, 16});
    const ip::TapeRef p = frame([&] { call("GXLoadTlut", 0x80002304, {tlut, 0}); });
    const std::vector<u64> pointers = loadAddresses(*p, 0x31);
    ASSERT_EQ(pointers.size(), 1u);
    EXPECT_NE(at(pointers[0]), hostp(palette));
    EXPECT_EQ(std::memcmp(at(pointers[0]), hostp(palette), 32), 0);

    // 64x64 RGBA8 starting 256 bytes before the end of MEM1.
    init(kObjA, 0x817FFF00, 64, 64);
    const ip::TapeRef edge = frame([&] { load(kObjA, 0); });
    ASSERT_EQ(edge->textures.size(), 1u);
    EXPECT_EQ(edge->textureBytes, 256u) << "copied up to the end of MEM1 only";

    // Unused for more than 120 frames: gone from the maps at the next 32nd
    // frame, while the tape that holds the copy can still read it.
    ASSERT_GT(ip::detail::textureSnapshotCount(), 0u);
    for (int i = 0; i < 160; ++i) frame([] {});
    EXPECT_EQ(ip::detail::textureSnapshotCount(), 0u);
    EXPECT_EQ(std::memcmp(at(pointers[0]), hostp(palette), 32), 0);
}

TEST_F(Textures, WithTheGuestWindowSetTheRendererReadsTextureAndPaletteCopies) {
    const GuestWindow window;
    const u32 palette = 0x80190000, tlut = 0x801A0000;
    fill(kImageA, 256, 3);
    fill(palette, 32, 7);
    init(kObjA, kImageA, 8, 8);
    call("GXInitTlutObj", 0x80002300, {tlut, palette, 2, 16});
    ip::TapeRef t = frame([&] {
        load(kObjA, 0);
        call("GXLoadTlut", 0x80002304, {tlut, 0});
    });
    const std::vector<u64> textures = loadAddresses(*t, 0x30), palettes = loadAddresses(*t, 0x31);
    ASSERT_EQ(textures.size(), 1u);
    ASSERT_EQ(palettes.size(), 1u);
    ASSERT_NE(at(textures[0]), hostp(kImageA));
    EXPECT_TRUE(prism::gx::guest_range_ok(at(textures[0]), 256));
    EXPECT_FALSE(prism::gx::guest_range_ok(at(textures[0]), 257)) << "no further than the copy";
    EXPECT_TRUE(prism::gx::guest_range_ok(at(palettes[0]), 32));

    // Held by the tape after the maps dropped it; gone with the tape.
    for (int i = 0; i < 160; ++i) frame([] {});
    ASSERT_EQ(ip::detail::textureSnapshotCount(), 0u);
    EXPECT_TRUE(prism::gx::guest_range_ok(at(textures[0]), 256));
    t.reset();
    ip::detail::resetCaptureForTest();
    EXPECT_FALSE(prism::gx::guest_range_ok(at(textures[0]), 1));
    EXPECT_FALSE(prism::gx::guest_range_ok(at(palettes[0]), 1));
}

}  // namespace
