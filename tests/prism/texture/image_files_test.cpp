// DDS and PNG files against ImageMagick and PIL: files we write are read
// back by ImageMagick with the same pixels, files they make load with the
// pixels they hold, and the BC1 fallback decodes as ImageMagick does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "prism/base/log.h"
#include "prism/texture/dds.h"
#include "prism/texture/gx_decode.h"
#include "prism/texture/png_image.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/texture/gx_encoder.h"

using namespace prism::texture;
namespace fs = std::filesystem;
namespace wf = prism::texture::wgpu_format;
using Bytes = std::vector<uint8_t>;

namespace {

// Each test gets its own scratch folder. Files pass through it between the code under test and the
// outside tools, and the helpers turn a tool's answer back into plain bytes for comparison.
class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at once apart. Tests within one process
        // reuse the same path, which works because TearDown removes the folder before the next
        // SetUp.
        dir_ = fs::temp_directory_path() / ("prism_texture_test_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        prism::test::clear_log();
    }
    // This also runs after a failed ASSERT, which leaves only the test body, so tool output is
    // removed with the test's own files.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }

    // The result is the status from std::system, so callers compare it with 0 only. The command
    // goes through a shell, which is why callers put paths in single quotes.
    static int run(const std::string& command) { return std::system((command + " 2>&1").c_str()); }

    // ImageMagick's decoding of an image file as 8-bit RGBA.
    Bytes magick_rgba(const fs::path& image) {
        const fs::path out = image.string() + ".magick.rgba";
        // ASSERT cannot be used in a function that returns a value, so a failed command is
        // recorded and the read goes on. "-depth 8 rgba:" gives headerless bytes, four a pixel, so
        // the size is exactly width x height x 4.
        EXPECT_EQ(run(std::string(TEX_TEST_CONVERT) + " '" + image.string() + "' -depth 8 rgba:'" + out.string() + "'"),
                  0);
        return read(out);
    }

    // PIL's decoding, which reads the channel masks of uncompressed DDS files.
    Bytes pil_rgba(const fs::path& image) {
        const fs::path out = image.string() + ".pil.rgba";
        // The script path is joined by the compiler from adjacent literals, so TEX_TEST_SOURCE_DIR
        // has to be a string literal.
        EXPECT_EQ(run(std::string(TEX_TEST_PYTHON) + " '" TEX_TEST_SOURCE_DIR "/pil_rgba.py' '" + image.string() +
                      "' '" + out.string() + "'"),
                  0);
        return read(out);
    }

    static Bytes read(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        // A file that cannot be opened gives an empty vector rather than an error; callers notice
        // through their size or content checks.
        return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // The stream is flushed and closed when the function returns, so a tool started next sees the
    // whole file.
    static void write(const fs::path& p, const Bytes& b) {
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }

    fs::path dir_;
};

Bytes random_bytes(size_t n, uint32_t seed) {
    // A fixed seed gives the same bytes on every run and platform, so a failure can be repeated.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = uint8_t(rng());
    return b;
}

// A DDS header of our own for the parser's edge cases.
Bytes dds_header(uint32_t w, uint32_t h, uint32_t mips, uint32_t flags, uint32_t caps, const char* fourcc,
                 uint32_t caps2 = 0) {
    // 128 bytes are the 4-byte magic and the 124-byte header. Fields not set below stay zero, and
    // no texel data follows: callers append what they need.
    Bytes f(128, 0);
    auto put = [&](size_t at, uint32_t v) {
        // Least significant byte first whatever the host's order: 0x1007 is stored as 07 10 00 00.
        for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(f.data(), "DDS ", 4);
    put(4, 124);
    put(8, flags);
    put(12, h);
    put(16, w);
    // The count is stored as given, even 0 or one that disagrees with flags and caps, because
    // those combinations are what the tests try.
    put(28, mips);
    put(76, 32);
    put(80, 4);
    // Exactly four bytes are copied without a terminator, so fourcc must point to at least four;
    // the channel mask case passes four zero bytes.
    std::memcpy(&f[84], fourcc, 4);
    put(108, caps);
    put(112, caps2);
    return f;
}

}  // namespace

TEST_F(ImageFiles, Bc1FallbackDecodesAsImageMagickDoes) {
    // 16x12 blocks: both colour modes (a random pair is ordered either way;
    // every fourth block has equal colours).
    std::mt19937 rng(21);
    const uint32_t w = 64, h = 48;
    Bytes blocks((w / 4) * (h / 4) * 8);
    for (size_t b = 0; b < blocks.size(); b += 8) {
        for (int i = 0; i < 8; ++i) blocks[b + i] = uint8_t(rng());
        // b moves in steps of 8, so this hits blocks 0, 4, 8 and so on. Copying the first colour
        // over the second forces BC1's three-colour mode, where index 3 means transparent black.
        if (b % 32 == 0) blocks[b + 2] = blocks[b], blocks[b + 3] = blocks[b + 1];
    }
    const fs::path file = path("blocks.dds");
    write(file, tex_test::dxt1_dds(w, h, 1, blocks));
    const Bytes magick = magick_rgba(file);
    // The raw blocks go straight to the converter, without the DDS header. With default
    // TextureCaps the result is expected as RGBA8, which the format check below confirms before
    // pixels are compared.
    const ConvertedTexture ours =
        convert_texture(GX_TF_BC1_PC, w, h, 1, ByteSpan{blocks.data(), uint32_t(blocks.size())}, TextureCaps{});
    ASSERT_EQ(ours.format, wf::kRGBA8Unorm);
    // Both should hold 64 x 48 x 4 = 12288 bytes. The loop indexes both buffers by one size, so a
    // mismatch has to stop the test here.
    ASSERT_EQ(magick.size(), ours.data.size());
    for (size_t i = 0; i < magick.size(); ++i)
        ASSERT_EQ(int(ours.data[i]), int(magick[i])) << "texel " << i / 4 << " channel " << i % 4;
    // The loader hands the blocks through untouched.
    const ImageData img = prism::texture::dds::load_file(file);
    ASSERT_TRUE(img.valid);
    EXPECT_EQ(img.format, wf::kBC1RGBAUnorm);
    EXPECT_EQ(img.data, blocks);
}

TEST_F(ImageFiles, WrittenDdsReadsBackInImageMagick) {
    // An odd size, a single row and a single pixel show up row padding or rounding to blocks.
    // Naming the pair type once lets the later braces become pairs too.
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{7, 5}, {64, 1}, {1, 1}}) {
        // The seed differs for each size: 705, 6401 and 101.
        const Bytes pixels = random_bytes(size_t(w) * h * 4, w * 100 + h);
        const fs::path file = path("dump_" + std::to_string(w) + "x" + std::to_string(h) + ".dds");
        ASSERT_TRUE(prism::texture::dds::write_rgba8_file(file, w, h, pixels));
        EXPECT_EQ(pil_rgba(file), pixels) << w << "x" << h;
        // ImageMagick 6 reads uncompressed DDS pixels as B, G, R, A whatever the
        // masks say: the same bytes, red and blue trading places.
        Bytes swapped = pixels;
        // A pixel stored as 1, 2, 3, 4 becomes 3, 2, 1, 4; green and alpha stay in place.
        for (size_t i = 0; i < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
        EXPECT_EQ(magick_rgba(file), swapped) << w << "x" << h;
        const Bytes bytes = read(file);
        // For 7x5 that is 128 + 140 = 268 bytes: one level, no row padding. It also guarantees
        // that the header offsets read below exist.
        ASSERT_EQ(bytes.size(), 128 + pixels.size());
        // Pairs of byte offset from the file start and expected value. Offset 20 is the length of
        // a row in bytes, 28 for the 7-pixel width.
        const uint32_t expect_header[][2] = {{4, 124},           {8, 0x100F},  {12, h},      {16, w},
                                             {20, w * 4},        {28, 1},      {76, 32},     {80, 0x41},
                                             {88, 32},           {92, 0xFF},   {96, 0xFF00}, {100, 0xFF0000},
                                             {104, 0xFF000000u}, {108, 0x1000}};
        for (const auto& [at, v] : expect_header) {
            uint32_t got = 0;
            // memcpy avoids an unaligned read. It takes the host's byte order, so the comparison
            // relies on a little-endian machine.
            std::memcpy(&got, &bytes[at], 4);
            EXPECT_EQ(got, v) << "header offset " << at;
        }
        const ImageData back = prism::texture::dds::load(bytes);
        ASSERT_TRUE(back.valid);
        EXPECT_EQ(back.format, wf::kRGBA8Unorm);
        EXPECT_EQ(back.data, pixels);
    }
    // Too few pixels for the size, or no size: nothing is written.
    EXPECT_FALSE(prism::texture::dds::write_rgba8_file(path("short.dds"), 4, 4, Bytes(63)));
    // 64 bytes are more than a zero-width image needs, so the refusal comes from the size and not
    // from missing pixels.
    EXPECT_FALSE(prism::texture::dds::write_rgba8_file(path("empty.dds"), 0, 4, Bytes(64)));
    EXPECT_FALSE(fs::exists(path("short.dds")));
}

TEST_F(ImageFiles, ImageMagickDdsFilesWithMipsLoad) {
    // A 32x16 gradient, as uncompressed DDS and as DXT1, each with mips.
    const fs::path src = path("src.png");
    ASSERT_EQ(run(std::string(TEX_TEST_CONVERT) + " -size 32x16 gradient:red-blue '" + src.string() + "'"), 0);
    const fs::path plain = path("plain.dds"), dxt1 = path("dxt1.dds");
    ASSERT_EQ(run(std::string(TEX_TEST_CONVERT) + " '" + src.string() +
                  "' -alpha on -define dds:compression=none -define dds:mipmaps=5 '" + plain.string() + "'"),
              0);
    ASSERT_EQ(run(std::string(TEX_TEST_CONVERT) + " '" + src.string() +
                  "' -define dds:compression=dxt1 -define dds:mipmaps=5 '" + dxt1.string() + "'"),
              0);

    const ImageData p = prism::texture::dds::load_file(plain);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.width, 32u);
    EXPECT_EQ(p.height, 16u);
    // The mipmaps=5 setting counts the levels below the base, so there are six: 32x16, 16x8, 8x4,
    // 4x2, 2x1 and 1x1.
    EXPECT_EQ(p.mip_count, 6u);
    ASSERT_EQ(p.data.size(), texture_data_size(p.format, 32, 16, 6));
    // Level 0 as ImageMagick reads it, in whichever channel order the file has.
    const Bytes level0 = magick_rgba(plain);
    // The raw output must hold the base level alone, 2048 bytes, since the loop below walks it in
    // step with the start of p.data.
    ASSERT_EQ(level0.size(), 32u * 16 * 4);
    for (size_t i = 0; i < level0.size(); i += 4) {
        const uint8_t* q = &p.data[i];
        const uint8_t r = p.format == wf::kBGRA8Unorm ? q[2] : q[0], b = p.format == wf::kBGRA8Unorm ? q[0] : q[2];
        // The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments, and int makes a failure print numbers instead of characters.
        ASSERT_EQ((std::vector<int>{r, q[1], b, q[3]}),
                  (std::vector<int>{level0[i], level0[i + 1], level0[i + 2], level0[i + 3]}))
            << "texel " << i / 4;
    }
    // From the 8x4 level on: four levels left, not the base.
    const ImageData m = prism::texture::dds::load_file_mip(plain, 8);
    ASSERT_TRUE(m.valid);
    EXPECT_FALSE(m.is_base_level);
    EXPECT_EQ(m.width, 8u);
    EXPECT_EQ(m.height, 4u);
    EXPECT_EQ(m.mip_count, 4u);
    // The two skipped levels take (512 + 128) x 4 = 2560 bytes. The remaining 43 texels, 172
    // bytes, must follow unchanged, so levels are packed without gaps.
    EXPECT_EQ(m.data, Bytes(p.data.begin() + (32 * 16 + 16 * 8) * 4, p.data.end()));
    // The in-memory and file routes must choose the same levels for the same limit.
    EXPECT_EQ(prism::texture::dds::load_mip(read(plain), 8).data, m.data);
    // A limit equal to the larger side skips nothing, so the result still counts as the base
    // level.
    EXPECT_TRUE(prism::texture::dds::load_mip(read(plain), 32).is_base_level);

    const ImageData d = prism::texture::dds::load_file(dxt1);
    ASSERT_TRUE(d.valid);
    EXPECT_EQ(d.format, wf::kBC1RGBAUnorm);
    EXPECT_EQ(d.mip_count, 6u);
    EXPECT_EQ(d.data.size(), texture_data_size(wf::kBC1RGBAUnorm, 32, 16, 6));
    // Only level 0 is decoded: 8 x 4 blocks of 8 bytes are 32 * 16 / 2 = 256 bytes, and the mips
    // after them in d.data are left out.
    const ConvertedTexture dec =
        convert_texture(GX_TF_BC1_PC, 32, 16, 1, ByteSpan{d.data.data(), 32 * 16 / 2}, TextureCaps{});
    EXPECT_EQ(tex_test::bytes_of(dec.data), magick_rgba(dxt1));
}

TEST_F(ImageFiles, DdsHeadersTheLoaderRefuses) {
    // kMips is added to the flags and kCaps goes in the caps field. A mip chain loads only with
    // both: the cases below drop one at a time and expect a refusal.
    const uint32_t kMips = 0x20000, kCaps = 0x400008;
    auto with_blocks = [](Bytes header, size_t n) {
        header.resize(header.size() + n, 0xAB);
        return header;
    };
    // One level and no mip flags loads; five levels without the count flag do not.
    EXPECT_TRUE(prism::texture::dds::load(with_blocks(dds_header(8, 8, 1, 0x1007, 0x1000, "DXT1"), 32)).valid);
    // A stored count of 0 is read as one level; 8x8 needs four blocks, 32 bytes.
    EXPECT_TRUE(prism::texture::dds::load(with_blocks(dds_header(8, 8, 0, 0x1007, 0x1000, "DXT1"), 32)).valid);
    // Five levels of 16x16 need 128 + 32 + 8 + 8 + 8 = 184 bytes, so 512 is ample and the refusal
    // rests on the header alone.
    EXPECT_FALSE(
        prism::texture::dds::parse(with_blocks(dds_header(16, 16, 5, 0x1007, kCaps, "DXT1"), 512)).has_value());
    EXPECT_FALSE(prism::texture::dds::parse(with_blocks(dds_header(16, 16, 5, 0x1007 | kMips, 0x1008, "DXT1"), 512))
                     .has_value());
    // 16 halves to 1 in five levels (16, 8, 4, 2, 1), so this is the longest chain accepted and a
    // count of six is refused.
    EXPECT_TRUE(
        prism::texture::dds::parse(with_blocks(dds_header(16, 16, 5, 0x1007 | kMips, kCaps, "DXT1"), 512)).has_value());
    // More levels than the size has.
    EXPECT_FALSE(
        prism::texture::dds::parse(with_blocks(dds_header(16, 16, 6, 0x1007 | kMips, kCaps, "DXT1"), 512)).has_value());
    // 256x256 DXT1 with nine levels, at most 64: seven levels from 64x64.
    const Bytes big = with_blocks(dds_header(256, 256, 9, 0x1007 | kMips, kCaps, "DXT1"),
                                  texture_data_size(wf::kBC1RGBAUnorm, 256, 256, 9));
    const ImageData m = prism::texture::dds::load_mip(big, 64);
    ASSERT_TRUE(m.valid);
    EXPECT_EQ(m.width, 64u);
    EXPECT_EQ(m.mip_count, 7u);
    EXPECT_FALSE(m.is_base_level);
    // The levels from 64x64 down take 2048 + 512 + 128 + 32 + 8 + 8 + 8 = 2744 bytes; the last
    // three each still fill a whole block.
    EXPECT_EQ(m.data.size(), texture_data_size(wf::kBC1RGBAUnorm, 64, 64, 7));
    // No level has a side of 0, so there is nothing to choose.
    EXPECT_FALSE(prism::texture::dds::load_mip(big, 0).valid);
    // From a file: only the header and the chosen levels are read; a tail
    // after them changes nothing, a file cut short is refused.
    Bytes padded = big;
    padded.resize(padded.size() + 100000, 0xEE);
    write(path("big.dds"), padded);
    EXPECT_EQ(prism::texture::dds::load_file_mip(path("big.dds"), 64).data, m.data);
    EXPECT_EQ(prism::texture::dds::load_file(path("big.dds")).data, prism::texture::dds::load(big).data);
    write(path("cut.dds"), Bytes(big.begin(), big.end() - 1));
    EXPECT_FALSE(prism::texture::dds::load_file(path("cut.dds")).valid);
    EXPECT_FALSE(prism::texture::dds::load_file_mip(path("cut.dds"), 64).valid);
    // With a limit of 1 just the last level is wanted, the very one that lost its byte.
    EXPECT_FALSE(prism::texture::dds::load_file_mip(path("cut.dds"), 1).valid);
    // One byte short of the levels.
    EXPECT_FALSE(prism::texture::dds::load(Bytes(big.begin(), big.end() - 1)).valid);
    EXPECT_FALSE(prism::texture::dds::load_mip(Bytes(big.begin(), big.end() - 1), 64).valid);
    // Cube maps, volumes, zero and oversized sizes, other FourCCs, bad magic.
    EXPECT_FALSE(
        prism::texture::dds::parse(with_blocks(dds_header(8, 8, 1, 0x1007, 0x1000, "DXT1", 0x200), 32)).has_value());
    EXPECT_FALSE(
        prism::texture::dds::parse(with_blocks(dds_header(8, 8, 1, 0x1007, 0x1000, "DXT1", 0x200000), 32)).has_value());
    EXPECT_FALSE(prism::texture::dds::parse(with_blocks(dds_header(0, 8, 1, 0x1007, 0x1000, "DXT1"), 32)).has_value());
    EXPECT_FALSE(
        prism::texture::dds::parse(with_blocks(dds_header(65536, 65536, 1, 0x1007, 0x1000, "DXT1"), 32)).has_value());
    EXPECT_FALSE(prism::texture::dds::parse(with_blocks(dds_header(8, 8, 1, 0x1007, 0x1000, "DXT3"), 32)).has_value());
    Bytes bad = with_blocks(dds_header(8, 8, 1, 0x1007, 0x1000, "DXT1"), 32);
    bad[0] = 'X';
    EXPECT_FALSE(prism::texture::dds::parse(bad).has_value());
    EXPECT_FALSE(prism::texture::dds::parse(Bytes(bad.begin(), bad.begin() + 127)).has_value());
    // These formats use 16 bytes a block, so the four blocks of 8x8 need 64 bytes where DXT1
    // needed 32.
    EXPECT_EQ(prism::texture::dds::parse(with_blocks(dds_header(8, 8, 1, 0x1007, 0x1000, "DXT5"), 64))->format,
              wf::kBC3RGBAUnorm);
    EXPECT_EQ(prism::texture::dds::parse(with_blocks(dds_header(8, 8, 1, 0x1007, 0x1000, "ATI2"), 64))->format,
              wf::kBC5RGUnorm);

    // DX10: the 20-byte extension, 2D and one layer, a DXGI format we know.
    auto dx10 = [&](uint32_t dxgi, uint32_t dim, uint32_t layers) {
        Bytes f = dds_header(8, 8, 1, 0x1007, 0x1000, "DX10");
        // 128 + 20 = 148 bytes with no texels after them. parse accepts that, so it judges the
        // header only; the data length is checked when loading.
        f.resize(148, 0);
        auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
        };
        put(128, dxgi);
        put(132, dim);
        put(140, layers);
        return f;
    };
    // Pairs of DXGI code and expected format. The last six formats are given as bare numbers, so
    // they must be kept in step with the format values by hand.
    const std::pair<uint32_t, uint32_t> dxgi[] = {{28, wf::kRGBA8Unorm},
                                                  {71, wf::kBC1RGBAUnorm},
                                                  {77, wf::kBC3RGBAUnorm},
                                                  {83, wf::kBC5RGUnorm},
                                                  {87, wf::kBGRA8Unorm},
                                                  {98, wf::kBC7RGBAUnorm},
                                                  {134, 68},
                                                  {135, 69},
                                                  {138, 70},
                                                  {147, 75},
                                                  {186, 94},
                                                  {187, 95}};
    for (const auto& [code, format] : dxgi) {
        const auto info = prism::texture::dds::parse(dx10(code, 3, 1));
        ASSERT_TRUE(info.has_value()) << "DXGI " << code;
        EXPECT_EQ(info->format, format) << "DXGI " << code;
        // Texels start after the extension, not at 128 as in a file without it.
        EXPECT_EQ(info->data_offset, 148u);
    }
    // Several of these sit right beside accepted codes: 29 after 28, 136 and 137 between 135 and
    // 138, 188 after 187. They catch a parser that accepts ranges.
    for (uint32_t code : {0u, 29u, 136u, 137u, 188u})
        EXPECT_FALSE(prism::texture::dds::parse(dx10(code, 3, 1)).has_value()) << "DXGI " << code;
    // Format 28 was accepted above with dimension 3 and one layer, so this refusal comes from the
    // dimension, and the next from the six layers.
    EXPECT_FALSE(prism::texture::dds::parse(dx10(28, 2, 1)).has_value());
    EXPECT_FALSE(prism::texture::dds::parse(dx10(28, 3, 6)).has_value());
    const Bytes dx = dx10(28, 3, 1);
    EXPECT_FALSE(prism::texture::dds::parse(Bytes(dx.begin(), dx.begin() + 147)).has_value());
    // RGB masks: RGBA and BGRA order only.
    Bytes rgb = dds_header(2, 2, 1, 0x100F, 0x1000, "\0\0\0\0");
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) rgb[at + i] = uint8_t(v >> (8 * i));
    };
    // Replaces the value dds_header stored for FourCC files with the one write_rgba8_file uses, so
    // the format is taken from the masks.
    put(80, 0x41);
    put(88, 32);
    // Red's mask covers the third byte and blue's the first, so a pixel lies in memory as B, G, R,
    // A.
    put(92, 0xFF0000), put(96, 0xFF00), put(100, 0xFF), put(104, 0xFF000000u);
    EXPECT_EQ(prism::texture::dds::parse(rgb)->format, wf::kBGRA8Unorm);
    put(88, 24);
    EXPECT_FALSE(prism::texture::dds::parse(rgb).has_value());
    // The bit count goes back to 32 first, so the only thing wrong is red's mask, which now equals
    // green's.
    put(88, 32), put(92, 0xFF00);
    EXPECT_FALSE(prism::texture::dds::parse(rgb).has_value());
    // A missing file.
    EXPECT_FALSE(prism::texture::dds::load_file(path("missing.dds")).valid);
    EXPECT_FALSE(prism::texture::dds::load_file_mip(path("missing.dds"), 64).valid);
}

TEST_F(ImageFiles, PilAndImageMagickPngsDecodeToTheirPixels) {
    // The script must run first: it makes both the PNGs and the .rgba files of expected pixels
    // that the steps below read.
    ASSERT_EQ(run(std::string(TEX_TEST_PYTHON) + " '" TEX_TEST_SOURCE_DIR "/make_images.py' '" + dir_.string() + "'"),
              0);
    // The same RGB image interlaced, by ImageMagick.
    ASSERT_EQ(run(std::string(TEX_TEST_CONVERT) + " '" + path("rgb.png").string() +
                  "' -interlace PNG 'PNG24:" + path("rgb_interlaced.png").string() + "'"),
              0);
    // Interlacing changes the order pixels are stored in, not their values, so the plain image's
    // pixels are the expected result.
    fs::copy_file(path("rgb.rgba"), path("rgb_interlaced.rgba"));
    for (const char* name : {"gray16", "palette_trns", "gray_alpha", "gray1", "rgb", "rgba16", "rgb_interlaced"}) {
        const ImageData img = prism::texture::png::load_file(path(std::string(name) + ".png"));
        ASSERT_TRUE(img.valid) << name;
        EXPECT_EQ(img.format, wf::kRGBA8Unorm);
        // 13 is not a multiple of 8, so a row of the 1-bit image ends in a partly used byte: 13
        // bits in 2 bytes.
        EXPECT_EQ(img.width, 13u) << name;
        EXPECT_EQ(img.height, 7u) << name;
        EXPECT_EQ(img.mip_count, 1u);
        EXPECT_EQ(img.data, read(path(std::string(name) + ".rgba"))) << name;
    }
}

TEST_F(ImageFiles, DamagedPngsAreErrorsNotCrashes) {
    ASSERT_EQ(run(std::string(TEX_TEST_PYTHON) + " '" TEX_TEST_SOURCE_DIR "/make_images.py' '" + dir_.string() + "'"),
              0);
    const Bytes good = read(path("rgb.png"));
    // 12 bytes are the 8-byte signature and the IHDR chunk's length field, so the file passes as a
    // PNG and then ends inside its first chunk.
    EXPECT_FALSE(prism::texture::png::load(Bytes(good.begin(), good.begin() + 12)).valid);
    EXPECT_TRUE(prism::test::log_contains("libpng unable to read IHDR", prism::kLogError));
    prism::test::clear_log();
    // The closing IEND chunk takes 12 bytes, so a cut of 40 also reaches into the data before it
    // while the start stays whole.
    EXPECT_FALSE(prism::texture::png::load(Bytes(good.begin(), good.end() - 40)).valid);
    EXPECT_TRUE(prism::test::log_contains("libpng encountered an error", prism::kLogError));
    EXPECT_FALSE(prism::texture::png::load(Bytes(100, 0x42)).valid);
    // A header asking for 20000 x 20000 pixels is refused before the rows are
    // allocated.
    Bytes huge = good;
    for (int i = 0; i < 2; ++i) {
        const uint32_t v = 20000;
        // IHDR keeps width at bytes 16 to 19 and height at 20 to 23, most significant byte first:
        // 20000 becomes 00 00 4E 20.
        huge[16 + 4 * i] = uint8_t(v >> 24), huge[17 + 4 * i] = uint8_t(v >> 16), huge[18 + 4 * i] = uint8_t(v >> 8),
                      huge[19 + 4 * i] = uint8_t(v);
    }
    EXPECT_FALSE(prism::texture::png::load(huge).valid);
    prism::test::clear_log();
    EXPECT_FALSE(prism::texture::png::load_file(path("missing.png")).valid);
    EXPECT_TRUE(prism::test::log_contains("failed to open file: " + path("missing.png").string(), prism::kLogError));
}
