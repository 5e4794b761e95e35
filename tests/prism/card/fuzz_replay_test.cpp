// Damaged and hostile card data through the fuzz entry (run the suite under
// ASan to see stray reads and writes), plus inputs libFuzzer kept.
#include <random>

#include "card_test_util.h"
#include "prism/card/gci_folder.h"
#include "prism/card/raw_card.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using namespace prism::card;
using ct::Bytes;

// A 4-megabit card with two files, and one GCI file, as seeds.
std::vector<Bytes> seeds(const ct::TempDir& dir) {
    const fs::path image = dir / "seed.raw";
    CardRawFile card;
    card.set_codes("GQVE", "01");
    card.load(image);
    card.format(0, 4, 0);
    FileHandle h;
    card.create_file("save", 2 * 8192, h);
    const Bytes data = ct::pattern(2, 2 * 8192);
    card.write_file(h, data.data(), std::uint32_t(data.size()));
    card.create_file("opts", 8192, h);
    card.unload();
    Bytes raw = ct::readAll(image);
    raw.insert(raw.begin(), 0);
    Bytes gci(64 + 2 * 8192);
    CARDRawExportGci(image.c_str(), "GQVE", "01", "save", gci.data(), gci.size());
    gci.insert(gci.begin(), 1);
    return {raw, gci};
}

TEST(CardFuzzReplay, DamagedImagesAndGciFiles) {
    ct::TempDir dir;
    std::mt19937 rng(77);
    for (const Bytes& seed : seeds(dir)) {
        ASSERT_GT(seed.size(), 64u);
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
        for (int round = 0; round < 80; ++round) {
            Bytes bad = seed;
            // Flipped bits in the system blocks (or the GCI entry), sometimes a cut.
            const std::size_t span = std::min<std::size_t>(bad.size() - 1, seed[0] ? 64 : 5 * 8192);
            for (int k = 0; k < 1 + round % 12; ++k) bad[1 + rng() % span] ^= std::uint8_t(1u << (rng() % 8));
            if (round % 5 == 4) bad.resize(1 + rng() % (bad.size() - 1));
            LLVMFuzzerTestOneInput(bad.data(), bad.size());
        }
    }
    const std::uint8_t tiny[] = {0, 1, 2};
    LLVMFuzzerTestOneInput(tiny, sizeof tiny);
    const std::uint8_t tinyGci[] = {1, 1, 2};
    LLVMFuzzerTestOneInput(tinyGci, sizeof tinyGci);
    if (const char* out = std::getenv("CARD_FUZZ_SEEDS_OUT"); out && fs::is_directory(out)) {
        int i = 0;
        for (const Bytes& seed : seeds(dir)) ct::writeAll(fs::path(out) / ("seed_" + std::to_string(i++)), seed);
    }
    if (const char* corpus = std::getenv("CARD_FUZZ_CORPUS"); corpus && fs::is_directory(corpus))
        for (auto& e : fs::directory_iterator(corpus)) {
            const Bytes b = ct::readAll(e.path());
            LLVMFuzzerTestOneInput(b.data(), b.size());
        }
}

}  // namespace
