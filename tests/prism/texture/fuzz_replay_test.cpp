// The fuzz entries over the kept corpus and over damaged copies of it (run
// the suite under ASan/UBSan to see stray reads).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "prism/texture/dds.h"
#include "prism/texture/png_image.h"
#include "tests/prism/texture/fuzz_entries.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

std::vector<Bytes> corpus(const char* kind) {
    std::vector<Bytes> files;
    for (const auto& e : fs::directory_iterator(fs::path(TEX_TEST_SOURCE_DIR) / "corpus" / kind)) {
        std::ifstream f(e.path(), std::ios::binary);
        files.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    return files;
}

void replay(const char* kind, int (*entry)(const uint8_t*, size_t), bool (*valid)(const Bytes&)) {
    const std::vector<Bytes> files = corpus(kind);
    ASSERT_GE(files.size(), 5u);
    std::mt19937 rng(99);
    for (const Bytes& seed : files) {
        // The seeds are good files: a damaged copy must fail, not the seed.
        EXPECT_TRUE(valid(seed));
        EXPECT_EQ(entry(seed.data(), seed.size()), 0);
        for (int round = 0; round < 200; ++round) {
            Bytes bad = seed;
            for (int k = 0; k < 1 + round % 8; ++k) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
            if (round % 4 == 3) bad.resize(rng() % bad.size());
            // Header fields set to extremes: sizes, counts, offsets.
            if (round % 7 == 6 && bad.size() >= 32) {
                const size_t at = (rng() % (bad.size() / 4 < 36 ? bad.size() / 4 : 36)) * 4;
                for (int i = 0; i < 4; ++i) bad[at + i] = 0xFF;
            }
            entry(bad.data(), bad.size());
        }
    }
    entry(nullptr, 0);
}

}  // namespace

TEST(TextureFuzzReplay, DdsCorpusAndDamagedCopies) {
    replay("dds", fuzz_dds, [](const Bytes& b) { return prism::texture::dds::load(b).valid; });
}

TEST(TextureFuzzReplay, PngCorpusAndDamagedCopies) {
    replay("png", fuzz_png, [](const Bytes& b) { return prism::texture::png::load(b).valid; });
}

// Inputs libFuzzer kept for the paths they reach; mostly damaged files.
TEST(TextureFuzzReplay, KeptFuzzerInputs) {
    using Entry = int (*)(const uint8_t*, size_t);
    const std::pair<const char*, Entry> kinds[] = {{"dds_kept", fuzz_dds}, {"png_kept", fuzz_png}};
    for (const auto& [kind, entry] : kinds) {
        const std::vector<Bytes> files = corpus(kind);
        EXPECT_GE(files.size(), 10u) << kind;
        for (const Bytes& input : files) EXPECT_EQ(entry(input.data(), input.size()), 0);
    }
}
