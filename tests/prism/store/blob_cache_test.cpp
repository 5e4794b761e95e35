// Dawn's blob cache called as Dawn calls it, its file read and forged with
// the sqlite3 program and its compressed blobs unpacked by the zstd program:
// the two-call protocol, damaged rows, compression only where it helps,
// schema changes, sessions and pruning, damaged, foreign and locked files,
// and loads from many threads while another stores.
#include "prism/store/blob_cache.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "prism/base/log.h"
#include "prism/platform/folders.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/pipeline/store_process.h"
#include "tests/support/hostile_files.h"
#include "tests/support/temp_dir.h"

namespace prism::store::blob_cache {
namespace {

namespace fs = std::filesystem;
using store_test::sqlite;

std::vector<uint8_t> compressible(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i / 64) + seed);
    return v;
}

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::mt19937 r(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(r());
    return v;
}

// The key column of a key, as SQLite shows a blob in hex.
std::string key_hex(const std::string& key) {
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, XXH3_128bits_withSeed(key.data(), key.size(), 0));
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (unsigned char b : c.digest) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

int journal_calls = 0;
bool unclean_journal() {
    ++journal_calls;
    return true;
}
bool clean_journal() {
    ++journal_calls;
    return false;
}

class BlobCache : public ::testing::Test {
protected:
    void SetUp() override {
        test::clear_log();
        reset();
        platform::set_cache_dir(dir_.path().string());
        set_journal_hook(clean_journal);
        journal_calls = 0;
    }
    void TearDown() override {
        reset();
        set_journal_hook(nullptr);
        platform::set_cache_dir("");
        unsetenv("PRISM_CACHE_QUICK_CHECK");
    }
    fs::path db() const { return dir_ / "dawn_cache.db"; }
    void store(const std::string& key, const std::vector<uint8_t>& value) {
        store_data(key.data(), key.size(), value.data(), value.size());
    }
    // Both of Dawn's calls; empty when the first says miss.
    std::vector<uint8_t> load(const std::string& key) {
        const size_t n = load_data(key.data(), key.size(), nullptr, 0);
        if (n == 0) return {};
        std::vector<uint8_t> out(n);
        EXPECT_EQ(load_data(key.data(), key.size(), out.data(), out.size()), n);
        return out;
    }
    // A new run: the file closed, the counters and the journal step anew.
    void new_run() {
        reset();
        set_journal_hook(clean_journal);
    }
    test_support::TempDir dir_{"blob-cache"};
};

TEST_F(BlobCache, DawnsTwoCallsCountOneLoadAndQueryOnce) {
    const std::vector<uint8_t> v = compressible(5000, 3);
    store("shader A", v);
    EXPECT_EQ(get_stats().stored, 1u);
    EXPECT_EQ(journal_calls, 1);
    const Stats before = get_stats();
    EXPECT_EQ(load_data("shader A", 8, nullptr, 0), v.size());
    EXPECT_EQ(get_stats().loaded, before.loaded);
    EXPECT_EQ(get_stats().missed, before.missed);
    // The second call takes the value kept by the first: the row may go meanwhile.
    ASSERT_EQ(sqlite(db(), "DELETE FROM cache"), "");
    std::vector<uint8_t> out(v.size());
    EXPECT_EQ(load_data("shader A", 8, out.data(), out.size()), v.size());
    EXPECT_EQ(out, v);
    EXPECT_EQ(get_stats().loaded, before.loaded + 1);
    // A miss counts as one.
    EXPECT_EQ(load_data("shader B", 8, nullptr, 0), 0u);
    EXPECT_EQ(get_stats().missed, before.missed + 1);
    EXPECT_EQ(journal_calls, 1);
}

TEST_F(BlobCache, AWrongSizeAfterTheFirstCallGetsNothing) {
    const std::vector<uint8_t> v = noise(300, 1);
    store("k", v);
    ASSERT_EQ(load_data("k", 1, nullptr, 0), 300u);
    std::vector<uint8_t> small(100);
    EXPECT_EQ(load_data("k", 1, small.data(), small.size()), 0u);
    // Without a kept value the true size comes back, nothing copied.
    std::vector<uint8_t> other(100, 0xEE);
    EXPECT_EQ(load_data("k", 1, other.data(), other.size()), 300u);
    EXPECT_EQ(other, std::vector<uint8_t>(100, 0xEE));
}

TEST_F(BlobCache, CompressesOnlyWhatGetsSmallerAndZstdReadsIt) {
    const std::vector<uint8_t> packed = compressible(20000, 9), raw = noise(2000, 4);
    store("packed", packed);
    store("raw", raw);
    EXPECT_EQ(sqlite(db(),
                     "SELECT compressed, size, length(value) < size, typeof(key), length(key) FROM cache WHERE key "
                     "= X'" +
                         key_hex("packed") + "'"),
              "1|20000|1|blob|16");
    EXPECT_EQ(sqlite(db(), "SELECT compressed, size, length(value) FROM cache WHERE key = X'" + key_hex("raw") + "'"),
              "0|2000|2000");
    EXPECT_EQ(sqlite(db(), "SELECT checksum FROM cache WHERE key = X'" + key_hex("raw") + "'"),
              std::to_string(static_cast<int64_t>(XXH3_64bits_withSeed(raw.data(), raw.size(), 0))));
    // The compressed blob is one plain zstd frame.
    const fs::path blob = dir_ / "blob.zst";
    ASSERT_EQ(store_test::run("sqlite3 '" + db().string() + "' \"SELECT writefile('" + blob.string() +
                              "', value) FROM cache WHERE key = X'" + key_hex("packed") + "'\"")
                  .code,
              0);
    const test_support::CommandResult unpacked = store_test::run("zstd -d -c -q '" + blob.string() + "'");
    ASSERT_EQ(unpacked.code, 0);
    EXPECT_EQ(std::vector<uint8_t>(unpacked.out.begin(), unpacked.out.end()), packed);
    new_run();
    EXPECT_EQ(load("packed"), packed);
    EXPECT_EQ(load("raw"), raw);
}

TEST_F(BlobCache, ADamagedRowIsDeletedAndCountsAsAMiss) {
    struct Case {
        const char* what;
        const char* sql;  // run on the row
        const char* reason;
    };
    const Case cases[] = {
        {"size 0", "UPDATE cache SET size = 0", "bad size"},
        {"too large", "UPDATE cache SET size = 2000000000", "bad size"},
        {"empty blob", "UPDATE cache SET value = X''", "bad size"},
        {"truncated zstd", "UPDATE cache SET value = substr(value, 1, length(value) - 4)", "decompression failed"},
        {"wrong checksum", "UPDATE cache SET checksum = checksum + 1", "checksum mismatch"},
        {"raw size mismatch", "UPDATE cache SET compressed = 0", "size mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        new_run();
        test::clear_log();
        store("row", compressible(4000, 1));
        ASSERT_EQ(sqlite(db(), c.sql), "");
        const uint32_t missed = get_stats().missed;
        EXPECT_EQ(load_data("row", 3, nullptr, 0), 0u);
        EXPECT_EQ(get_stats().missed, missed + 1);
        EXPECT_TRUE(test::log_contains(format("Dawn cache entry damaged ({}); deleting it", c.reason), kLogWarning));
        EXPECT_EQ(sqlite(db(), "SELECT COUNT(*) FROM cache"), "0");
    }
}

// Rows that each claim a gigabyte, with a true zstd frame of that size (a
// gigabyte of zeros packs into some 32 KiB): refused by what they claim,
// before anything is unpacked. The child that loads them may not map half a
// gigabyte, so unpacking even one of them would end it.
TEST_F(BlobCache, ARowClaimingAGigabyteIsRefusedBeforeItIsUnpacked) {
    const fs::path frame = dir_ / "zeros.zst";
    ASSERT_EQ(store_test::run("head -c 1073741824 /dev/zero | zstd -q -c > '" + frame.string() + "'").code, 0);
    store("row", compressible(4000, 1));
    ASSERT_EQ(
        sqlite(db(), "UPDATE cache SET value = readfile('" + frame.string() + "'), size = 1073741824, compressed = 1"),
        "");
    // A row claiming 256 times its packed size or more, though within the
    // largest size, is refused the same way.
    store("packed tight", compressible(4000, 2));
    ASSERT_EQ(sqlite(db(), "UPDATE cache SET size = 32 * 1048576, value = substr(value, 1, 64) WHERE key = X'" +
                               key_hex("packed tight") + "'"),
              "");
    new_run();
    const test_support::Bounded end = test_support::boundedRun(
        [this] {
            if (load_data("row", 3, nullptr, 0) != 0) std::_Exit(3);
            if (load_data("packed tight", 12, nullptr, 0) != 0) std::_Exit(4);
            if (!test::log_contains("Dawn cache entry damaged (bad size); deleting it", kLogWarning)) std::_Exit(5);
        },
        20, 512);
    EXPECT_EQ(end, test_support::Bounded::kReturned) << test_support::boundedText(end);
    EXPECT_EQ(sqlite(db(), "SELECT COUNT(*) FROM cache"), "0");
}

TEST_F(BlobCache, AnotherSchemaDropsTheRowsAndAMissingColumnIsAdded) {
    store("a", compressible(1000, 1));
    new_run();
    ASSERT_EQ(sqlite(db(), "UPDATE prism_schema SET value = 2"), "");
    EXPECT_TRUE(load("a").empty());
    EXPECT_EQ(sqlite(db(), "SELECT value FROM prism_schema"), "3");
    EXPECT_EQ(sqlite(db(), "SELECT COUNT(*) FROM cache"), "0");

    // Version 3 without last_used: the column is added, the rows stay.
    store("b", compressible(1000, 2));
    new_run();
    ASSERT_EQ(sqlite(db(),
                     "CREATE TABLE c2 AS SELECT key, value, size, compressed, checksum FROM cache; DROP TABLE "
                     "cache; ALTER TABLE c2 RENAME TO cache"),
              "");
    EXPECT_EQ(load("b"), compressible(1000, 2));
    EXPECT_EQ(sqlite(db(), "SELECT name FROM pragma_table_info('cache') WHERE name = 'last_used'"), "last_used");
}

TEST_F(BlobCache, EachOpenIsASessionAndPruneKeepsFiveSessionsOfUse) {
    for (int i = 0; i < 20; ++i) store("key " + std::to_string(i), compressible(800, static_cast<uint8_t>(i)));
    EXPECT_EQ(get_stats().session, 1u);
    for (uint32_t s = 2; s <= 10; ++s) {
        new_run();
        EXPECT_TRUE(load("no such key").empty());
        EXPECT_EQ(get_stats().session, s);
    }
    EXPECT_EQ(sqlite(db(), "SELECT value FROM prism_session"), "10");
    // Rows last used in sessions 0..8 (two each) and 9 (the last two).
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(sqlite(db(), "UPDATE cache SET last_used = " + std::to_string(i < 18 ? i / 2 : 9) +
                                   " WHERE key = X'" + key_hex("key " + std::to_string(i)) + "'"),
                  "");
    // This run (session 10) uses key 0 (last used in session 0).
    EXPECT_FALSE(load("key 0").empty());
    test::clear_log();
    prune();
    // Deleted: last used in sessions 0..5 and not used now: keys 1..11.
    EXPECT_TRUE(test::log_contains("Pruned 11 Dawn cache entries unused for 5 sessions", kLogInfo));
    EXPECT_EQ(sqlite(db(), "SELECT COUNT(*) FROM cache"), "9");
    EXPECT_EQ(sqlite(db(), "SELECT last_used FROM cache WHERE key = X'" + key_hex("key 0") + "'"), "10");
    // More than a quarter went: the file was compacted.
    EXPECT_EQ(sqlite(db(), "PRAGMA freelist_count"), "0");
    test::clear_log();
    prune();
    EXPECT_TRUE(test::log_contains("Dawn cache prune completed; no stale entries found", kLogDebug));
}

TEST_F(BlobCache, UsedRowsAreStampedWhenTheCacheCloses) {
    store("x", compressible(900, 1));
    store("y", compressible(900, 2));
    for (int s = 0; s < 3; ++s) {
        new_run();
        EXPECT_TRUE(load("none").empty());
    }
    new_run();
    EXPECT_FALSE(load("x").empty());  // a session that only reads
    EXPECT_EQ(get_stats().session, 5u);
    close();
    EXPECT_EQ(sqlite(db(), "SELECT last_used FROM cache WHERE key = X'" + key_hex("x") + "'"), "5");
    EXPECT_EQ(sqlite(db(), "SELECT last_used FROM cache WHERE key = X'" + key_hex("y") + "'"), "1");
}

TEST_F(BlobCache, ADamagedOrForeignFileIsMadeAnew) {
    std::ofstream(db(), std::ios::binary) << std::string(5000, '\x33');
    store("a", compressible(1000, 1));
    EXPECT_EQ(test::log_count("Dawn cache database is unusable; deleting and recreating it"), 1u);
    EXPECT_FALSE(get_stats().disabled);
    EXPECT_EQ(sqlite(db(), "PRAGMA quick_check"), "ok");
    EXPECT_EQ(sqlite(db(), "SELECT COUNT(*) FROM cache"), "1");

    // With the integrity check asked for, a file with a damaged page fails
    // it and is made anew, empty.
    for (int i = 0; i < 200; ++i) store("b" + std::to_string(i), noise(3000, static_cast<uint32_t>(i)));
    new_run();
    ASSERT_EQ(sqlite(db(), "PRAGMA wal_checkpoint(TRUNCATE)").substr(0, 1), "0");
    {
        std::fstream f(db(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096 * 2);
        const std::string junk(4096 * 4, '\x7f');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    setenv("PRISM_CACHE_QUICK_CHECK", "1", 1);
    test::clear_log();
    EXPECT_TRUE(load("b7").empty());
    EXPECT_TRUE(test::log_contains("Dawn cache integrity check failed", kLogError));
    EXPECT_EQ(get_stats().rows_at_open, 0u);
    EXPECT_EQ(sqlite(db(), "SELECT COUNT(*) FROM cache"), "0");
}

TEST_F(BlobCache, AFileAnotherInstanceHoldsIsKeptAndTheCacheStaysOff) {
    store("kept", compressible(1000, 1));
    new_run();
    store_test::Process holder;
    ASSERT_TRUE(store_test::hold_lock(holder, db(), dir_.path(), true));
    EXPECT_TRUE(load("kept").empty());
    EXPECT_TRUE(get_stats().disabled);
    EXPECT_TRUE(test::log_contains("SQLite DB init failed", kLogError));
    EXPECT_EQ(test::log_count("deleting and recreating"), 0u);
    holder.send_line("");
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(sqlite(db(), "SELECT COUNT(*) FROM cache"), "1");
}

// A pipe, a device or a link where the cache file or a companion of it
// goes belongs to someone else: the cache stays off for the run, at once,
// and the file behind a link keeps every byte.
TEST_F(BlobCache, APipeOrALinkInPlaceOfTheFileKeepsTheCacheOff) {
    const fs::path victim = dir_ / "victim.txt";
    const std::string kept(5000, 'v');
    struct Case {
        const char* what;
        fs::path at;
        std::function<bool(const fs::path&)> make;
    } cases[] = {
        {"a named pipe", db(), [](const fs::path& p) { return test_support::makeFifo(p); }},
        {"a link to /dev/zero", db(), [](const fs::path& p) { return test_support::linkTo(p, "/dev/zero"); }},
        {"a link to a file", db(), [&](const fs::path& p) { return test_support::linkTo(p, victim); }},
        {"a linked companion", dir_ / "dawn_cache.db-wal",
         [&](const fs::path& p) { return test_support::linkTo(p, victim); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        new_run();
        std::ofstream(victim, std::ios::binary | std::ios::trunc) << kept;
        for (const char* f : {"dawn_cache.db", "dawn_cache.db-wal", "dawn_cache.db-shm"}) fs::remove(dir_ / f);
        ASSERT_TRUE(c.make(c.at));
        const test_support::Bounded end = test_support::boundedRun([this] {
            store("k", noise(100, 1));
            if (!get_stats().disabled || load("k").size() != 0) std::_Exit(3);
        });
        EXPECT_EQ(end, test_support::Bounded::kReturned) << test_support::boundedText(end);
        std::ifstream in(victim, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kept);
        fs::remove(c.at);
    }
}

TEST_F(BlobCache, AnUncleanPreviousSessionIsSaid) {
    set_journal_hook(unclean_journal);
    store("a", compressible(100, 1));
    EXPECT_TRUE(test::log_contains("The previous session did not exit cleanly", kLogInfo));
    EXPECT_EQ(journal_calls, 1);
}

TEST_F(BlobCache, ManyThreadsLoadWhileOneStores) {
    constexpr int kKeys = 64;
    for (int i = 0; i < kKeys; ++i) store("k" + std::to_string(i), compressible(3000, static_cast<uint8_t>(i)));
    new_run();
    std::atomic<int> wrong{0}, hits{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round)
                for (int i = 0; i < kKeys; ++i) {
                    const int k = (i * 7 + t) % kKeys;
                    const std::vector<uint8_t> v = load("k" + std::to_string(k));
                    if (v.empty()) continue;
                    ++hits;
                    if (v != compressible(3000, static_cast<uint8_t>(k))) ++wrong;
                }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) store("new" + std::to_string(i), noise(1000, static_cast<uint32_t>(i)));
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(hits.load(), 6 * 5 * kKeys);
    EXPECT_EQ(get_stats().stored, 100u);
    EXPECT_EQ(sqlite(db(), "SELECT COUNT(*) FROM cache"), "164");
}

TEST_F(BlobCache, DeleteFilesRemovesTheDatabaseAndItsSideFiles) {
    store("a", compressible(100, 1));
    ASSERT_TRUE(fs::exists(db()));
    delete_files();
    for (const char* s : {"", "-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(db().string() + s)) << s;
    store("b", compressible(100, 2));
    EXPECT_EQ(sqlite(db(), "SELECT COUNT(*) FROM cache"), "1");
}

}  // namespace
}  // namespace prism::store::blob_cache
