// The precache list against files written by a Python script from the
// documented format (precache_fixtures.py): every refusal of a file or a
// row, with its one warning; the rows of good files becoming known
// configurations; and an export that loads back to the same set (read by the
// script as well).
#include "prism/pipeline/precache_list.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "prism/base/log.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/pipeline/quarantine.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/pipeline/store_configs.h"
#include "tests/support/hostile_files.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

namespace prism::pipeline {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The rows of a list as the script reads them: type, first frame and the
// config bytes' CRC-32.
struct Row {
    int type, version, size;
    uint32_t first;
    uint32_t crc;
    bool operator<(const Row& o) const {
        return std::tie(type, first, crc, version, size) < std::tie(o.type, o.first, o.crc, o.version, o.size);
    }
    bool operator==(const Row& o) const = default;
};

class PrecacheList : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir("precache-fixtures");
        const test_support::CommandResult r =
            test_support::runCommand(std::string("python3 ") + FIXTURE_SCRIPT + " " + dir_->path().string());
        ASSERT_EQ(r.code, 0) << r.out;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        test::clear_log();
        clear_bad_list();
        store_test::start_bare_cache();
    }
    void TearDown() override {
        shutdown_pipeline_cache();
        clear_bad_list();
    }
    static fs::path fixture(const std::string& name) { return dir_->path() / name; }

    static std::vector<Row> read_with_script(const fs::path& file, std::string& head) {
        const test_support::CommandResult r =
            test_support::runCommand(std::string("python3 ") + FIXTURE_SCRIPT + " --read " + file.string());
        EXPECT_EQ(r.code, 0) << r.out;
        std::istringstream in(r.out);
        std::vector<Row> rows;
        std::string word;
        while (in >> word) {
            if (word == "list") {
                std::string v, f, n, ok;
                in >> v >> f >> n >> ok;
                head = v + " " + f + " " + n + " " + ok;
            } else if (word == "row") {
                Row row{};
                int crc_ok = 0;
                in >> row.type >> row.version >> row.size >> row.first >> crc_ok >> row.crc;
                EXPECT_EQ(crc_ok, 1);
                rows.push_back(row);
            }
        }
        return rows;
    }

    // The known configurations as rows (the CRC of the bytes the cache holds).
    static std::vector<Row> known_rows() {
        std::vector<Row> rows;
        for (const KnownConfig& k : known_configs()) {
            Row row{};
            row.type = static_cast<int>(k.key.type());
            row.first = k.first_frame;
            if (k.key.type() == ShaderType::kGx) {
                row.version = 15;
                row.size = 2772;
                row.crc = crc32_of(&k.key.gx(), 2772);
            } else {
                row.version = 5;
                row.size = 8;
                row.crc = crc32_of(&k.key.clear(), 8);
            }
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    static test_support::TempDir* dir_;
};
test_support::TempDir* PrecacheList::dir_ = nullptr;

// A named pipe or a link to /dev/zero in place of pipelines.bin: no list,
// at once.
TEST_F(PrecacheList, APipeOrADeviceInPlaceOfTheListLoadsNothingAtOnce) {
    test_support::TempDir dir("precache-hostile");
    const fs::path list = dir.path() / "pipelines.bin";
    for (int k = 0; k < 2; ++k) {
        fs::remove(list);
        ASSERT_TRUE(k == 0 ? test_support::makeFifo(list) : test_support::linkTo(list, "/dev/zero"));
        const test_support::Bounded end = test_support::boundedRun([&] {
            if (load_precache_list(list) != 0) std::_Exit(3);
        });
        EXPECT_EQ(end, test_support::Bounded::kReturned) << k << ": " << test_support::boundedText(end);
    }
}

TEST_F(PrecacheList, Crc32IsZlibs) {
    EXPECT_EQ(crc32_of("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_of(nullptr, 0), 0u);
}

// Each fixture's counts and the one warning (or info line) it gives.
TEST_F(PrecacheList, EachFileIsJudgedAsTheFormatSays) {
    struct Case {
        const char* file;
        const char* line;  // a line the load must write ("" for none beyond the summary)
        int level;
        size_t times = 1;
    };
    const Case cases[] = {
        {"valid_v1.bin", "", -1},
        {"valid_v2.bin", "", -1},
        {"valid_v1_zstd.bin", "", -1},
        {"valid_v2_zstd.bin", "", -1},
        {"short_23.bin", "No pipeline precache list at", kLogInfo},
        {"no_such_file.bin", "No pipeline precache list at", kLogInfo},
        {"version_3.bin", "has an unknown format", kLogWarning},
        {"bad_magic.bin", "has an unknown format", kLogWarning},
        {"payload_too_big.bin", "has an unknown format", kLogWarning},
        {"cut_28.bin", "is truncated", kLogWarning},
        {"short_decompress.bin", "failed to decompress", kLogWarning},
        {"payload_crc_bad.bin", "fails its checksum; checking each row", kLogWarning},
        {"rows_missing.bin", "is truncated", kLogWarning},
        {"row_cut.bin", "is truncated", kLogWarning},
        {"gx_version_14.bin", "", -1},
        {"clear_size_9.bin", "", -1},
        {"type_2_twenty.bin", "rejected: unknown type", kLogWarning, 16},
        {"row_crc_bad.bin", "row 0 rejected: checksum mismatch", kLogWarning},
        {"clear_flags_bad.bin", "rejected: clear flags", kLogWarning, 2},
    };
    std::map<std::string, std::vector<int>> expected;
    std::ifstream manifest(fixture("manifest.txt"));
    std::string name;
    int a, o, i;
    while (manifest >> name >> a >> o >> i) expected[name] = {a, o, i};
    expected["no_such_file.bin"] = {0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(expected.count(c.file));
        test::clear_log();
        const auto& want = expected[c.file];
        const uint32_t total_before = precache_list_total();
        EXPECT_EQ(load_precache_list(fixture(c.file)), static_cast<uint32_t>(want[0]));
        EXPECT_EQ(precache_list_total() - total_before, static_cast<uint32_t>(want[0]));
        if (c.line[0]) {
            EXPECT_EQ(test::log_count(c.line), c.times);
            EXPECT_TRUE(test::log_contains(c.line, c.level));
        }
        const std::string summary = format(
            "Pipeline precache list '{}': {} configs ({} for another Prism version "
            "skipped, {} invalid)",
            fixture(c.file).string(), want[0], want[1], want[2]);
        // A refused file ends with its one line and no summary.
        const bool refused = want[0] == 0 && want[1] == 0 && want[2] == 0;
        EXPECT_EQ(test::log_contains(summary, kLogInfo), !refused) << summary;
        // Another version's rows are counted, never warned about one by one.
        if (want[1] > 0) {
            EXPECT_EQ(test::log_count("rejected"), 0u);
        }
    }
}

// Every reason of the GX configuration check, each from one change to a
// valid configuration at the documented offset.
TEST_F(PrecacheList, EachReasonOfTheConfigurationCheckRejectsItsRow) {
    std::ifstream reasons(fixture("reasons.txt"));
    std::string line;
    int n = 0;
    while (std::getline(reasons, line)) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string file = line.substr(0, tab), reason = line.substr(tab + 1);
        SCOPED_TRACE(file + ": " + reason);
        test::clear_log();
        EXPECT_EQ(load_precache_list(fixture(file)), 0u);
        EXPECT_TRUE(test::log_contains("row 0 rejected: " + reason, kLogWarning));
        ++n;
    }
    EXPECT_EQ(n, 27);
}

TEST_F(PrecacheList, AcceptedRowsBecomeKnownWithTheirFirstFrames) {
    std::string head;
    std::vector<Row> want = read_with_script(fixture("valid_v2.bin"), head);
    ASSERT_EQ(want.size(), 3u);
    ASSERT_EQ(load_precache_list(fixture("valid_v2_zstd.bin")), 3u);
    // The file's configurations are canonical already: the cache holds them
    // byte for byte.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(known_rows(), want);
    // Loading the same list again adds nothing.
    EXPECT_EQ(load_precache_list(fixture("valid_v1.bin")), 3u);
    EXPECT_EQ(known_rows().size(), 3u);
}

TEST_F(PrecacheList, ARowRecordedAsBadIsSkipped) {
    const std::vector<uint8_t> file = read_bytes(fixture("valid_v1.bin"));
    // The first row's config: after the 24-byte header and 13-byte row head.
    const uint64_t hash = XXH3_64bits_withSeed(file.data() + 24 + 13, 2772, 1);
    load_bad_entry(1, hash, 1, 0);
    EXPECT_EQ(load_precache_list(fixture("valid_v1.bin")), 2u);
    EXPECT_TRUE(test::log_contains("row 0 rejected: recorded as bad", kLogWarning));
    // A crash suspect (reason 2) is not refused here.
    clear_bad_list();
    load_bad_entry(1, hash, 2, 1);
    EXPECT_EQ(load_precache_list(fixture("valid_v1.bin")), 3u);
}

TEST_F(PrecacheList, AnExportLoadsBackToTheSameSet) {
    ASSERT_EQ(load_precache_list(fixture("valid_v2.bin")), 3u);
    // A configuration the game used, not from the list.
    gfx::ClearPipelineConfig extra;
    extra.color = 1;
    note_config_used(clear_pipeline_key(extra), 40, false);
    const std::vector<Row> before = known_rows();
    ASSERT_EQ(before.size(), 4u);

    test_support::TempDir out("precache-export");
    const fs::path path = out / "exported.bin";
    ASSERT_TRUE(export_precache_list(path));
    EXPECT_TRUE(test::log_contains(format("Exported 4 pipeline configs to '{}'", path.string()), kLogInfo));
    std::string head;
    std::vector<Row> read = read_with_script(path, head);
    EXPECT_EQ(head, "2 0 4 1");  // version 2, not compressed, four rows, payload CRC right
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, before);

    shutdown_pipeline_cache();
    initialize_pipeline_cache();
    ASSERT_TRUE(known_rows().empty());
    EXPECT_EQ(load_precache_list(path), 4u);
    EXPECT_EQ(known_rows(), before);
}

TEST_F(PrecacheList, AnExportThatCannotBeWrittenSaysSoAndLeavesNoFile) {
    note_config_used(clear_pipeline_key(gfx::ClearPipelineConfig{5, 1, 1, 1, 0}), 1, false);
    test_support::TempDir out("precache-export");
    { std::ofstream(out / "a file") << "not a folder"; }
    const fs::path path = out / "a file" / "exported.bin";
    EXPECT_FALSE(export_precache_list(path));
    EXPECT_TRUE(test::log_contains("Could not write the pipeline precache list", kLogWarning));
    EXPECT_FALSE(fs::exists(path));
    // An existing list is replaced whole.
    const fs::path good = out / "list.bin";
    { std::ofstream(good) << "old contents"; }
    ASSERT_TRUE(export_precache_list(good));
    EXPECT_EQ(load_precache_list(good), 1u);
}

}  // namespace
}  // namespace prism::pipeline
