// The fuzz target's corpus and seeded mutations of it, replayed in blocks
// that end at an inaccessible page: decoding must end cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "fuzz_input.h"
#include "guarded_block.h"
#include "prism/base/log.h"
#include "prism/command_processor/command_processor.h"

namespace prism::command_processor {
namespace {

namespace fs = std::filesystem;

std::vector<std::vector<uint8_t>> corpus() {
    std::vector<std::vector<uint8_t>> out;
    std::vector<fs::path> files;
    for (const char* dir :
         {static_cast<const char*>(TANDRY_CP_FUZZ_CORPUS), static_cast<const char*>(std::getenv("CP_FUZZ_CORPUS"))}) {
        if (!dir || !fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        std::ifstream f(p, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return out;
}

void replay(const std::vector<uint8_t>& input) {
    const std::vector<uint8_t> bytes(input.begin(), input.begin() + std::min(input.size(), test::kMaxFuzzInput));
    test::decode_fuzz_input(bytes.data(), bytes.size());
    test::GuardedBlock block(bytes);
    test::decode_fuzz_block(block.data(), block.size());
}

class FuzzReplay : public ::testing::Test {
protected:
    FuzzReplay() : level_(log_min_level()) { set_log_min_level(kLogFatal); }
    ~FuzzReplay() override { set_log_min_level(level_); }
    int level_;
};

// The inputs with which the target once made the processor follow a pointer
// from the game's bytes (an array base or texture command, then an indexed
// load: a crash in the XF writer): each now meets refusals and ends cleanly.
TEST_F(FuzzReplay, HostOnlyCommandsOfTheOldCrashesAreRefused) {
    int seen = 0;
    for (int i = 1; i <= 5; ++i) {
        const fs::path p = fs::path(TANDRY_CP_FUZZ_CORPUS) / ("host_only_crash_" + std::to_string(i));
        std::ifstream f(p, std::ios::binary);
        ASSERT_TRUE(f) << p;
        const std::vector<uint8_t> input{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        test::decode_fuzz_input(input.data(), input.size());
        EXPECT_GT(command_processor::refusal_count(), 0u) << p;
        ++seen;
    }
    EXPECT_EQ(seen, 5);
}

TEST_F(FuzzReplay, CorpusAndMutations) {
    const auto seeds = corpus();
    ASSERT_GE(seeds.size(), 4u);
    std::mt19937 rng(2026);
    for (const auto& seed : seeds) {
        replay(seed);
        for (int round = 0; round < 1000; ++round) {
            std::vector<uint8_t> m = seed;
            const int edits = 1 + round % 6;
            for (int k = 0; k < edits && !m.empty(); ++k) {
                const size_t at = rng() % m.size();
                switch (rng() % 4) {
                    case 0:
                        m[at] ^= uint8_t(1u << (rng() % 8));
                        break;
                    case 1:
                        m[at] = uint8_t(rng());
                        break;
                    case 2:
                        m.erase(m.begin() + at);
                        break;
                    default:
                        m.resize(at);
                        break;  // a cut block
                }
            }
            replay(m);
        }
    }
}

}  // namespace
}  // namespace prism::command_processor
