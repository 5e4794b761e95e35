// The pipeline cache database. Files are forged and checked with the sqlite3
// program (and Python's sqlite3 module for a lock held by another process),
// not only through our code: old schemas, damaged and foreign files, rows
// whose checks fail, the seed merge, the bad list, the writer's batches, a
// database another instance holds, and a writer killed with SIGKILL again
// and again.
#include "prism/pipeline/pipeline_db.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "prism/base/log.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/pipeline/quarantine.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/pipeline/store_configs.h"
#include "tests/prism/pipeline/store_process.h"
#include "tests/support/hostile_files.h"
#include "tests/support/temp_dir.h"

namespace prism::pipeline {
namespace {

namespace fs = std::filesystem;
using store_test::Process;
using store_test::sqlite;

using store_test::valid_gx;

// Gives the bytes of an object as they lie in memory, padding included, two upper-case digits a
// byte with the high half first: the byte 0xA3 becomes "A3". The same text serves in an X'...'
// literal and compares equal to what SQLite's hex() prints, which is upper case as well.
template <typename T>
std::string hex_of(const T& v) {
    static const char* d = "0123456789ABCDEF";
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    std::string s;
    for (size_t i = 0; i < sizeof v; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// SQLite integers are signed 64-bit, and a larger decimal literal would turn into a floating-point
// value and lose digits. So a hash is written and compared as the signed number with the same
// bits: 0xFFFFFFFFFFFFFFFF becomes "-1".
std::string signed_text(uint64_t h) { return std::to_string(static_cast<int64_t>(h)); }

// The pipeline cache, its database and the bad list are global to the process, so SetUp and
// TearDown both reset them. Each test gets its own folder, and no rows or bad entries pass from
// one test to the next.
class PipelineDb : public ::testing::Test {
protected:
    void SetUp() override {
        test::clear_log();
        clear_bad_list();
        store_test::start_bare_cache();
        reset_pipeline_db();
        // Only the paths are set here. Neither file exists yet, so a test that wants an old
        // database or a seed writes it before open_and_load(). The paths outlast
        // reset_pipeline_db(), which is why reopen() need not set them again.
        set_pipeline_db_paths(db_path(), dir_ / "initial_pipeline_cache.db");
    }
    // The writer stops before the database closes, so that no request is still being written to
    // it. This runs after every test, also after those that never started the writer or have
    // closed the database themselves. The empty paths at the end leave nothing pointing into this
    // test's folder.
    void TearDown() override {
        stop_pipeline_db_writer();
        close_pipeline_cache_db();
        reset_pipeline_db();
        set_pipeline_db_paths({}, {});
        shutdown_pipeline_cache();
        clear_bad_list();
    }
    fs::path db_path() const { return dir_ / "pipeline_cache.db"; }

    // The start-up sequence of the pipeline cache: open, prune, load.
    uint32_t open_and_load() {
        // A database that can't be opened gives 0, the same as an empty one. Tests that must tell
        // the two apart also ask pipeline_db_open().
        if (!open_pipeline_cache_db()) return 0;
        // Pruning comes before loading, so rows of an old configuration version are gone before
        // the loads judge and count rows.
        prune_pipeline_cache();
        uint32_t n = 0;
        // Asked again before each load, because an earlier step may have given the database up;
        // the rest is then left out and the count so far is returned.
        if (!pipeline_db_disabled()) n += load_clear_configs();
        if (!pipeline_db_disabled()) n += load_gx_configs();
        return n;
    }
    // Stands for a restart of the program: the known configurations in memory are dropped and the
    // file stays as it is. It neither opens the database nor clears the log or the bad list; the
    // caller goes on with open_and_load().
    void reopen() {
        close_pipeline_cache_db();
        reset_pipeline_db();
        shutdown_pipeline_cache();
        initialize_pipeline_cache();
    }
    // Feeds the SQL to the sqlite3 program through a file, because one GX blob alone is over 5000
    // hex digits. It adds to a database that exists and creates one that doesn't. Paths stand in
    // single quotes, so they must not contain one. A failed ASSERT here leaves only this helper;
    // the calling test runs on.
    void script(const fs::path& db, const std::string& sql) {
        const fs::path file = dir_ / "script.sql";
        // The unnamed stream is closed at the end of this statement, so the whole script is on
        // disk before sqlite3 reads it.
        std::ofstream(file, std::ios::trunc) << sql;
        const test_support::CommandResult r =
            store_test::run("sqlite3 -batch '" + db.string() + "' < '" + file.string() + "' 2>&1");
        ASSERT_EQ(r.code, 0) << r.out;
    }
    // A row as the program writes it (type, config hash, version, blob).
    static std::string insert_row(int type, uint64_t hash, int version, const std::string& blob_hex, int64_t first,
                                  int64_t size = -1) {
        // Without a size the row states the true one: 5544 hex digits give 2772 bytes. A size
        // given by the caller, such as 12 for the same blob, makes a row whose size column
        // contradicts its blob.
        const int64_t n = size >= 0 ? size : static_cast<int64_t>(blob_hex.size() / 2);
        return format("INSERT INTO pipeline_cache VALUES ({}, {}, {}, {}, X'{}', {});\n", type, signed_text(hash),
                      version, n, blob_hex, first);
    }
    // Has the tables of a current file but not the index pipeline_cache_load_order_idx that a
    // newly made one gets. The key (type, hash) means that forged rows of one type need different
    // hashes, or the script fails.
    static const char* schema2() {
        return "CREATE TABLE prism_schema(value INTEGER); INSERT INTO prism_schema VALUES (2);"
               "CREATE TABLE pipeline_cache (type INTEGER NOT NULL, hash INTEGER NOT NULL, config_version INTEGER "
               "NOT NULL, config_size INTEGER NOT NULL, config BLOB NOT NULL, first_frame_used INTEGER NOT NULL, "
               "PRIMARY KEY (type, hash));"
               "CREATE TABLE pipeline_bad (type INTEGER NOT NULL, hash INTEGER NOT NULL, reason INTEGER NOT NULL, "
               "crashes INTEGER NOT NULL, PRIMARY KEY (type, hash));\n";
    }

    // A member of the fixture object, so it is still there during TearDown, and the database is
    // closed before the folder object goes.
    test_support::TempDir dir_{"pipeline-db"};
};

TEST_F(PipelineDb, ANewFileGetsSchemaTwoInWalMode) {
    EXPECT_EQ(open_and_load(), 0u);
    EXPECT_TRUE(pipeline_db_open());
    EXPECT_EQ(sqlite(db_path(), "SELECT value FROM prism_schema"), "2");
    EXPECT_EQ(sqlite(db_path(), "PRAGMA journal_mode"), "wal");
    // The order of the columns matters as well as their names, since rows are inserted without
    // naming columns. sqlite3 prints one row a line, hence the line breaks in the expected text.
    EXPECT_EQ(sqlite(db_path(), "SELECT name FROM pragma_table_info('pipeline_cache') ORDER BY cid"),
              "type\nhash\nconfig_version\nconfig_size\nconfig\nfirst_frame_used");
    EXPECT_EQ(sqlite(db_path(), "SELECT name FROM pragma_index_info('pipeline_cache_load_order_idx') ORDER BY seqno"),
              "type\nconfig_version\nfirst_frame_used");
    EXPECT_EQ(sqlite(db_path(), "SELECT name FROM pragma_table_info('pipeline_bad') ORDER BY cid"),
              "type\nhash\nreason\ncrashes");
}

TEST_F(PipelineDb, SchemaOneIsDroppedWithItsRows) {
    const command_processor::PipelineConfig c = valid_gx();
    // The hash is seeded with the row's type, 1 for GX and 0 for clear configurations.
    // Configuration and hash are both right here, so the row can be lost only through its schema.
    const uint64_t h = XXH3_64bits_withSeed(&c, sizeof c, 1);
    script(db_path(),
           "CREATE TABLE prism_schema(value INTEGER); INSERT INTO prism_schema VALUES (1);"
           "CREATE TABLE pipeline_cache (type INTEGER, hash INTEGER, config BLOB);"
           "CREATE TABLE pipeline_bad (type INTEGER, hash INTEGER, reason INTEGER, crashes INTEGER);"
           "INSERT INTO pipeline_bad VALUES (1, 5, 1, 0);" +
               format("INSERT INTO pipeline_cache VALUES (1, {}, X'{}');", signed_text(h), hex_of(c)));
    EXPECT_EQ(open_and_load(), 0u);
    EXPECT_EQ(sqlite(db_path(), "SELECT value FROM prism_schema"), "2");
    EXPECT_EQ(sqlite(db_path(), "SELECT COUNT(*) FROM pipeline_cache"), "0");
    EXPECT_EQ(sqlite(db_path(), "SELECT COUNT(*) FROM pipeline_bad"), "0");
    EXPECT_EQ(sqlite(db_path(), "SELECT COUNT(*) FROM pragma_table_info('pipeline_cache')"), "6");
    // The bad entry with hash 5 went with the old tables and did not reach the bad list in memory
    // either.
    EXPECT_FALSE(is_quarantined(5));
}

TEST_F(PipelineDb, ADamagedOrForeignFileIsReplacedWithOneWarning) {
    // The third case adds its zero byte as a separate character, because a string built from a
    // literal ends at the first zero. With it, the 16 bytes that open every SQLite file are right
    // and only what follows is wrong.
    const std::string cases[] = {
        std::string(9000, '\x5a'),                                         // random bytes
        "PK\x03\x04 not a database but an archive",                        // another format
        std::string("SQLite format 3") + '\0' + std::string(200, '\x01'),  // a header and nothing
    };
    for (const std::string& bytes : cases) {
        test::clear_log();
        // Closes the database that the round before left open, so that its files are not deleted
        // under a live connection.
        reopen();
        delete_database_files(db_path());
        std::ofstream(db_path(), std::ios::binary) << bytes;
        EXPECT_EQ(open_and_load(), 0u);
        EXPECT_TRUE(pipeline_db_open());
        EXPECT_EQ(test::log_count("is unusable; deleting and recreating it"), 1u);
        EXPECT_EQ(sqlite(db_path(), "PRAGMA quick_check"), "ok");
        EXPECT_EQ(sqlite(db_path(), "SELECT value FROM prism_schema"), "2");
    }
}

TEST_F(PipelineDb, RowsThatFailTheirChecksAreSkippedAndDeleted) {
    const command_processor::PipelineConfig good = valid_gx(3), other = valid_gx(4);
    command_processor::PipelineConfig broken = valid_gx(5);
    broken.shader.stage_count = 0;  // fails the configuration check
    // Taken over the final bytes, for the broken configuration too. Its checksum is therefore
    // right, and only the check of its contents can refuse it.
    const uint64_t hg = XXH3_64bits_withSeed(&good, sizeof good, 1);
    const uint64_t ho = XXH3_64bits_withSeed(&other, sizeof other, 1);
    const uint64_t hb = XXH3_64bits_withSeed(&broken, sizeof broken, 1);
    const gfx::ClearPipelineConfig clear_good{5, 1, 1, 1, 0};
    const uint64_t hc = XXH3_64bits_withSeed(&clear_good, 8, 0);
    // Eight rows: two load, four are invalid and two are pruned. The row with hash 77 also has a
    // wrong checksum but is reported for its size, so the size is checked first. Its size column
    // agrees with its 100-byte blob, so it is the expected 2772 bytes that it misses. 4294967296
    // is one more than 32 bits can hold.
    script(db_path(), std::string(schema2()) + insert_row(1, hg, 15, hex_of(good), 7) +
                          insert_row(1, ho ^ 1, 15, hex_of(other), 8) +            // checksum mismatch
                          insert_row(1, 77, 15, hex_of(good).substr(0, 200), 9) +  // size mismatch
                          insert_row(1, ho, 15, hex_of(other), 4294967296) +       // first frame out of range
                          insert_row(1, hb, 15, hex_of(broken), 10) +              // TEV stage count
                          insert_row(0, hc, 5, hex_of(clear_good), 3) +
                          insert_row(1, 99, 14, hex_of(good), 1) +  // old version: pruned
                          insert_row(0, 98, 4, hex_of(clear_good), 1));
    EXPECT_EQ(open_and_load(), 2u);
    for (const char* why : {"checksum mismatch", "size mismatch", "first frame out of range", "TEV stage count"})
        EXPECT_TRUE(test::log_contains(format("(type 1): {}", why), kLogWarning)) << why;
    // Four, not five: the version 14 row has a wrong hash as well, but was pruned before the load
    // could count it.
    EXPECT_TRUE(test::log_contains("pipeline cache: deleted 4 invalid entries of type 1", kLogWarning));
    EXPECT_EQ(sqlite(db_path(), "SELECT type, hash FROM pipeline_cache ORDER BY type, hash"),
              "0|" + signed_text(hc) + "\n1|" + signed_text(hg));
    EXPECT_EQ(find_known_config(hg)->first_frame, 7u);
    EXPECT_EQ(find_known_config(hc)->first_frame, 3u);
    // A configuration recorded as bad is not loaded, and leaves the file.
    reopen();
    // Entered while the database is closed, so it lands in the bad list in memory, and the load
    // that follows must consult that list. Type 1, reason 1, no crashes.
    load_bad_entry(1, hg, 1, 0);
    EXPECT_EQ(open_and_load(), 1u);
    EXPECT_TRUE(test::log_contains(format("{:016x} (type 1): recorded as bad", hg), kLogWarning));
    EXPECT_EQ(sqlite(db_path(), "SELECT type FROM pipeline_cache"), "0");
}

TEST_F(PipelineDb, TwentyInvalidClearRowsGiveSixteenWarningsAndOneSummary) {
    std::string sql = schema2();
    // The blobs repeat, as only two different ones exist, but the hashes 1000 to 1019 are
    // distinct, so the primary key accepts all twenty rows.
    for (int i = 0; i < 20; ++i) {
        const gfx::ClearPipelineConfig c{5, static_cast<uint8_t>(i & 1), 1, 1, 0};
        sql += insert_row(0, 1000 + i, 5, hex_of(c), i);  // wrong hashes
    }
    script(db_path(), sql);
    EXPECT_EQ(open_and_load(), 0u);
    // The limit is on the lines logged, not on the work: all twenty rows are deleted. The summary
    // says "entries", so it is not counted among the sixteen.
    EXPECT_EQ(test::log_count("pipeline cache: skipping invalid entry"), 16u);
    EXPECT_TRUE(test::log_contains("pipeline cache: deleted 20 invalid entries of type 0", kLogWarning));
    EXPECT_EQ(sqlite(db_path(), "SELECT COUNT(*) FROM pipeline_cache"), "0");
}

TEST_F(PipelineDb, TheSeedIsMergedKeepingTheEarlierFirstFrame) {
    const command_processor::PipelineConfig a = valid_gx(1), b = valid_gx(2), c = valid_gx(6);
    const uint64_t ha = XXH3_64bits_withSeed(&a, sizeof a, 1), hb = XXH3_64bits_withSeed(&b, sizeof b, 1),
                   hc = XXH3_64bits_withSeed(&c, sizeof c, 1);
    script(db_path(),
           std::string(schema2()) + insert_row(1, ha, 15, hex_of(a), 50) + insert_row(1, hb, 15, hex_of(b), 20));
    const fs::path seed = dir_ / "initial_pipeline_cache.db";
    // The last three rows fail on a negative first frame, on the type 300 and on a size of 12 for
    // 2772 bytes. The checksum is not looked at in a merge; a row with only a wrong hash would be
    // merged and refused later by the load.
    script(seed, std::string(schema2()) + insert_row(1, ha, 15, hex_of(a), 10) +  // earlier: taken
                     insert_row(1, hb, 15, hex_of(b), 90) +                       // later: left
                     insert_row(1, hc, 15, hex_of(c), 30) +                       // new
                     insert_row(1, 5, 15, hex_of(c), -1) +                        // skipped
                     insert_row(300, 6, 15, hex_of(c), 1) +                       // skipped
                     insert_row(1, 7, 15, hex_of(c), 1, 12));                     // size differs: skipped
    const auto seed_mtime = fs::last_write_time(seed);
    EXPECT_EQ(open_and_load(), 3u);
    EXPECT_TRUE(test::log_contains("rows merged, 3 rows skipped)", kLogInfo));
    // Six rows less three skipped. The count includes the row for hb, although its later frame 90
    // changed nothing and 20 stayed.
    EXPECT_TRUE(test::log_contains("(3 rows merged", kLogInfo));
    EXPECT_EQ(sqlite(db_path(), "SELECT first_frame_used FROM pipeline_cache WHERE hash = " + signed_text(ha)), "10");
    EXPECT_EQ(sqlite(db_path(), "SELECT first_frame_used FROM pipeline_cache WHERE hash = " + signed_text(hb)), "20");
    EXPECT_EQ(sqlite(db_path(), "SELECT first_frame_used FROM pipeline_cache WHERE hash = " + signed_text(hc)), "30");
    // The seed is only read: unchanged, no side files.
    EXPECT_EQ(fs::last_write_time(seed), seed_mtime);
    for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(seed.string() + side)) << side;

    // A seed of another schema is refused with one warning.
    reopen();
    // This also changes the bytes of the seed, so it is not passed over as one merged before, and
    // its schema is looked at again.
    script(seed, "UPDATE prism_schema SET value = 3;");
    test::clear_log();
    open_and_load();
    EXPECT_TRUE(test::log_contains("does not use schema version 2", kLogWarning));
}

// Invalid rows of the seed are merged, then found invalid and deleted. The
// next start must not merge them again (a large seed of such rows cost
// seconds at every start): the seed merged once is remembered by its bytes,
// and a changed seed is merged again.
TEST_F(PipelineDb, ASeedMergedOnceIsNotMergedAgainAtEveryStart) {
    const fs::path seed = dir_ / "initial_pipeline_cache.db";
    std::string sql = schema2();
    for (int i = 0; i < 50; ++i) {
        const gfx::ClearPipelineConfig c{5, static_cast<uint8_t>(i & 1), 1, 1, 0};
        sql += insert_row(0, 2000 + i, 5, hex_of(c), i);  // wrong hashes: invalid
    }
    script(seed, sql);
    open_and_load();
    EXPECT_TRUE(test::log_contains("(50 rows merged, 0 rows skipped)", kLogInfo));
    EXPECT_TRUE(test::log_contains("pipeline cache: deleted 50 invalid entries of type 0", kLogWarning));
    // Two starts, to show that the memory of the merged seed also survives a start in which
    // nothing was merged.
    for (int start = 0; start < 2; ++start) {
        reopen();
        test::clear_log();
        open_and_load();
        EXPECT_FALSE(test::log_contains("rows merged", kLogInfo)) << start;
        EXPECT_TRUE(test::log_contains("was merged before; not read again", kLogInfo)) << start;
        EXPECT_EQ(test::log_count("skipping invalid entry"), 0u) << start;
        EXPECT_EQ(sqlite(db_path(), "SELECT COUNT(*) FROM pipeline_cache"), "0");
    }
    // Another seed (one row more) is merged.
    const gfx::ClearPipelineConfig c{5, 0, 1, 1, 0};
    // The seed file still holds its 50 rows, so this makes 51. All of them are merged again, not
    // just the new one, because the seed is remembered as a whole and not row by row.
    script(seed, insert_row(0, 4000, 5, hex_of(c), 1));
    reopen();
    test::clear_log();
    open_and_load();
    EXPECT_TRUE(test::log_contains("(51 rows merged, 0 rows skipped)", kLogInfo));
}

// A named pipe or a link to /dev/zero where the shipped seed or the cache
// database is: the start goes on at once, without them.
TEST_F(PipelineDb, APipeOrADeviceInPlaceOfTheSeedOrTheDatabaseIsNotOpened) {
    const fs::path seed = dir_ / "initial_pipeline_cache.db";
    for (const fs::path& at : {seed, db_path()})
        for (int k = 0; k < 2; ++k) {
            // Both places are cleared in each of the four rounds, so that just one holds the pipe
            // or link. Removing a link leaves its target alone, and removing what isn't there is
            // no error.
            for (const fs::path& p : {seed, db_path()}) fs::remove(p);
            ASSERT_TRUE(k == 0 ? test_support::makeFifo(at) : test_support::linkTo(at, "/dev/zero"));
            // Opening a pipe for reading waits until someone writes to it, and /dev/zero has no
            // end. A start that opened either could hang, so it runs under a bound and must come
            // back by itself.
            const test_support::Bounded end = test_support::boundedRun([&] { open_and_load(); });
            EXPECT_EQ(end, test_support::Bounded::kReturned)
                << at << " " << k << ": " << test_support::boundedText(end);
        }
    for (const fs::path& p : {seed, db_path()}) fs::remove(p);
}

TEST_F(PipelineDb, ABadRowTakesItsConfigurationOutOfTheCache) {
    ASSERT_TRUE(open_pipeline_cache_db());
    const command_processor::PipelineConfig c = valid_gx();
    const uint64_t h = store_test::gx_hash(c);
    PipelineDbRequest up = store_test::upsert_request(c, 4);
    ASSERT_TRUE(apply_db_request(up));
    // Reason 2 marks a suspect after a crash, reason 1 a configuration known to be bad. Only the
    // second takes the cached row away. These requests carry no configuration, hence the empty
    // blob and version 0.
    PipelineDbRequest suspect{1, h, 0, {}, 0xFFFFFFFFu, PipelineDbRequest::kBad, 2, 1};
    ASSERT_TRUE(apply_db_request(suspect));
    EXPECT_EQ(sqlite(db_path(), "SELECT COUNT(*) FROM pipeline_cache"), "1");  // a suspect stays cached
    PipelineDbRequest bad{1, h, 0, {}, 0xFFFFFFFFu, PipelineDbRequest::kBad, 1, 1};
    ASSERT_TRUE(apply_db_request(bad));
    EXPECT_EQ(sqlite(db_path(), "SELECT COUNT(*) FROM pipeline_cache"), "0");
    // One row, not two: the second request took the place of the suspect's entry under the same
    // type and hash.
    EXPECT_EQ(sqlite(db_path(), "SELECT type, hash, reason, crashes FROM pipeline_bad"),
              "1|" + signed_text(h) + "|1|1");
    // Lifting the entry deletes only the row in pipeline_bad. The cached configuration does not
    // come back with it; the upserts below insert it anew with frame 9 and then lower that to 2.
    PipelineDbRequest lift{1, h, 0, {}, 0xFFFFFFFFu, PipelineDbRequest::kUnbad, 0, 0};
    ASSERT_TRUE(apply_db_request(lift));
    EXPECT_EQ(sqlite(db_path(), "SELECT COUNT(*) FROM pipeline_bad"), "0");
    // An upsert keeps the smaller first frame.
    up.first_frame_used = 9;
    ASSERT_TRUE(apply_db_request(up));
    up.first_frame_used = 2;
    ASSERT_TRUE(apply_db_request(up));
    EXPECT_EQ(sqlite(db_path(), "SELECT first_frame_used FROM pipeline_cache"), "2");
}

// A draw's key goes down to the database as the row the stored format holds:
// the canonical configuration's bytes, its seeded hash and its version (the
// first four bytes), and the draw's frame; the next start reads it back.
TEST_F(PipelineDb, ADrawsKeyIsStoredAsItsConfigurationsRow) {
    // Joins the cache to the writer: a configuration met for the first time by a draw is handed to
    // queue_config_write. The factories below return empty pipelines, so the test needs no
    // graphics device.
    PipelineStoreHooks hooks;
    hooks.queue_db_request = queue_config_write;
    set_pipeline_store_hooks(hooks);
    const auto nothing = [](const PipelineKey&) { return CompiledPipeline{}; };
    set_gx_pipeline_factory(nothing);
    set_clear_pipeline_factory(nothing);
    ASSERT_TRUE(open_pipeline_cache_db());
    start_pipeline_db_writer();
    gfx::RenderTargetLayout layout;
    layout.color_count = 1;
    layout.color_formats[0] = 22;
    // The layout carries a hash of its own contents, so it is computed again after the fields
    // change and before a key is made from it.
    gfx::rehash_layout(layout);
    command_processor::PipelineConfig drawn = valid_gx(4);
    drawn.dst_alpha = 128;  // canonical: 255
    // The expected row is built by hand from the drawn configuration, so that the test does not
    // rely on the code that makes it canonical.
    command_processor::PipelineConfig stored = drawn;
    stored.dst_alpha = 255;
    gfx::ClearPipelineConfig clear;
    clear.depth = 1;
    EXPECT_NE(resolve_draw_pipeline(draw_pipeline_key(drawn, layout)), 0u);
    EXPECT_NE(resolve_draw_pipeline(clear_pipeline_key(clear, layout)), 0u);
    // Stopping writes out what is still queued. Without it the query below could run before the
    // rows are there.
    stop_pipeline_db_writer();
    const uint64_t gx = XXH3_64bits_withSeed(&stored, sizeof stored, 1);
    const uint64_t cl = XXH3_64bits_withSeed(&clear, sizeof clear, 0);
    // Each line reads type, hash, version, size, blob and first frame. The clear row has version 5
    // and 8 bytes, the GX row version 15 and 2772 bytes, and both were drawn in frame 0.
    EXPECT_EQ(sqlite(db_path(),
                     "SELECT type, hash, config_version, config_size, hex(config), first_frame_used FROM "
                     "pipeline_cache ORDER BY type"),
              "0|" + signed_text(cl) + "|5|8|" + hex_of(clear) + "|0\n1|" + signed_text(gx) + "|15|2772|" +
                  hex_of(stored) + "|0");
    // TearDown does not undo the hooks and factories, so the test that set them takes them away,
    // or later tests would run with them.
    set_pipeline_store_hooks({});
    set_gx_pipeline_factory({});
    set_clear_pipeline_factory({});
    reopen();
    EXPECT_EQ(open_and_load(), 2u);
    ASSERT_TRUE(find_known_config(gx).has_value());
    EXPECT_EQ(std::memcmp(&find_known_config(gx)->key.gx(), &stored, sizeof stored), 0);
    EXPECT_EQ(find_known_config(cl)->key.type(), ShaderType::kClear);
}

TEST_F(PipelineDb, EverythingQueuedBeforeTheStopIsWritten) {
    ASSERT_TRUE(open_pipeline_cache_db());
    start_pipeline_db_writer();
    // The counters run on for the whole process, so only the difference between two readings says
    // anything about this test.
    const PipelineDbStats before = pipeline_db_stats();
    // Each number gives a different configuration and so a different hash. Equal ones would fall
    // together into one row, and the count of 1000 below would not be reached.
    for (uint32_t i = 0; i < 1000; ++i) queue_pipeline_db_request(store_test::upsert_request(valid_gx(3, i), i));
    stop_pipeline_db_writer();
    EXPECT_EQ(sqlite(db_path(), "SELECT COUNT(*) FROM pipeline_cache"), "1000");
    const PipelineDbStats after = pipeline_db_stats();
    EXPECT_EQ(after.requests_committed - before.requests_committed, 1000u);
    EXPECT_GE(after.batches_committed - before.batches_committed, 1u);
    // Batched: far fewer transactions than requests.
    EXPECT_LT(after.batches_committed - before.batches_committed, 1000u);
    // Closed: requests are dropped, not queued for ever.
    close_pipeline_cache_db();
    queue_pipeline_db_request(PipelineDbRequest{});
    EXPECT_TRUE(pipeline_db_disabled());
}

// A database another running instance holds locked is not deleted: this run
// goes on without it and the file keeps its rows.
TEST_F(PipelineDb, ADatabaseAnotherInstanceHoldsIsKept) {
    const command_processor::PipelineConfig a = valid_gx(1);
    // The row is valid, so loading nothing can only come from the lock.
    script(db_path(), std::string(schema2()) + insert_row(1, XXH3_64bits_withSeed(&a, sizeof a, 1), 15, hex_of(a), 1));
    Process holder;
    ASSERT_TRUE(store_test::hold_lock(holder, db_path(), dir_.path(), false));
    EXPECT_EQ(open_and_load(), 0u);
    EXPECT_FALSE(pipeline_db_open());
    EXPECT_TRUE(test::log_contains("it is kept, and this run goes on without it", kLogWarning));
    EXPECT_EQ(test::log_count("deleting and recreating"), 0u);
    // The empty line tells the other process to let go and end. The row count is read after that,
    // because sqlite3 would meet the same lock before.
    holder.send_line("");
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(sqlite(db_path(), "SELECT COUNT(*) FROM pipeline_cache"), "1");
}

// After a run that ended uncleanly the file is checked first: an intact one
// loads, one with a damaged page is made anew.
TEST_F(PipelineDb, AfterAnUncleanRunTheFileIsChecked) {
    const fs::path folder = dir_ / "run";
    fs::create_directories(folder);
    // Runs the helper program to its end and returns what it printed and its errors. The output is
    // read before waiting, since a child blocked on a full pipe never exits. EXPECT is used
    // because gtest's ASSERT can't stand in a function that returns a value.
    auto child = [&](const std::vector<std::string>& args) {
        Process p;
        std::vector<std::string> all{folder.string()};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_TRUE(p.start(STORE_CHILD, all, (dir_ / "child.txt").string()));
        const std::string out = p.read_all();
        EXPECT_EQ(p.wait(), 0);
        return std::make_pair(out, p.errors());
    };
    // No process is killed here. A script writes the journal that a run leaves behind when it ends
    // uncleanly, and the next run finds it.
    auto killed = [&] {
        ASSERT_EQ(store_test::run(std::string("python3 ") + JOURNAL_SCRIPT + " write '" +
                                  (folder / "pipeline_cache.journal").string() + "' 1 0 0")
                      .code,
                  0);
    };
    child({"run", "--configs", "20"});
    killed();
    auto [out, err] = child({"run"});
    EXPECT_NE(out.find("known 20"), std::string::npos) << out;
    EXPECT_EQ(err.find("integrity check failed"), std::string::npos) << err;

    // A page of the tables overwritten (the third): the check fails, the file
    // is made anew.
    const fs::path db = folder / "pipeline_cache.db";
    // Moves all pages from the write-ahead log into the main file and empties the log. A newer
    // copy of the page in the log would otherwise hide the damage. The answer starts with 0 when
    // nothing blocked the checkpoint.
    ASSERT_EQ(sqlite(db, "PRAGMA wal_checkpoint(TRUNCATE)").substr(0, 1), "0");
    ASSERT_GT(fs::file_size(db), 4096u * 4);
    {
        std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
        // With pages of 4096 bytes the third starts at byte 8192. Opening for both input and
        // output keeps the rest of the file; output alone would empty it.
        f.seekp(4096 * 2);
        const std::string junk(4096, '\x7f');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    ASSERT_NE(sqlite(db, "PRAGMA quick_check"), "ok");
    // Needed again, because the run before ended cleanly and the check is made only after an
    // unclean one.
    killed();
    std::tie(out, err) = child({"run"});
    EXPECT_NE(err.find("Pipeline cache integrity check failed"), std::string::npos) << err;
    EXPECT_NE(err.find("is unusable; deleting and recreating it"), std::string::npos) << err;
    EXPECT_EQ(sqlite(db, "PRAGMA quick_check"), "ok");
    // A clean previous run is not checked.
    std::tie(out, err) = child({"run"});
    EXPECT_EQ(err.find("integrity check"), std::string::npos);
}

// The writer killed with SIGKILL in the middle of its work, again and again:
// the file always opens, passes the check and holds every committed row.
TEST_F(PipelineDb, AWriterKilledAgainAndAgainKeepsEveryCommittedRow) {
    const fs::path folder = dir_ / "kills";
    fs::create_directories(folder);
    std::set<std::string> committed;
    // A fixed seed repeats the same batch counts and delays in every run of the test, though where
    // exactly each kill lands still depends on timing.
    std::mt19937 random(12345);
    constexpr int kKills = 25;
    for (int k = 0; k < kKills; ++k) {
        Process p;
        ASSERT_TRUE(p.start(STORE_CHILD, {folder.string(), "write", std::to_string(k + 1), "16"},
                            (dir_ / "writer.txt").string()));
        const int batches = 1 + static_cast<int>(random() % 12);
        std::string line;
        for (int b = 0; b < batches; ++b) {
            // Waits until the child reports a batch as committed. Only hashes from lines read here
            // are held against the file, so a batch cut off by the kill is not expected in it.
            ASSERT_TRUE(p.read_line(line)) << "kill " << k << ": " << p.errors();
            ASSERT_EQ(line.rfind("committed ", 0), 0u) << line;
            // Skips the ten characters of "committed ". The hashes are printed unsigned and stored
            // in the set as signed text, the form in which sqlite3 prints them below.
            std::istringstream words(line.substr(10));
            std::string h;
            while (words >> h) committed.insert(signed_text(std::stoull(h)));
        }
        // Killed while it writes its next batches.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        p.kill_now();
        // 128 plus signal 9 shows that the child died from the kill and had not ended by itself
        // earlier.
        EXPECT_EQ(p.wait(), 128 + 9);
    }
    const fs::path db = folder / "pipeline_cache.db";
    EXPECT_EQ(sqlite(db, "PRAGMA quick_check"), "ok");
    std::istringstream rows(sqlite(db, "SELECT hash FROM pipeline_cache"));
    std::set<std::string> stored;
    std::string h;
    while (rows >> h) stored.insert(h);
    size_t missing = 0;
    for (const std::string& c : committed) missing += stored.count(c) ? 0 : 1;
    EXPECT_EQ(missing, 0u) << "of " << committed.size() << " committed rows";
    // There may be more rows than were reported, because the child can commit further batches
    // between the last line read and the kill.
    EXPECT_GE(stored.size(), committed.size());
    // Our own open after all that: no damage, every row loads.
    set_pipeline_db_paths(db, dir_ / "none.db");
    test::clear_log();
    // The seed path names a file that doesn't exist, so every row counted comes from the database
    // that went through the kills.
    EXPECT_EQ(open_and_load(), stored.size());
    EXPECT_EQ(test::log_count("unusable"), 0u);
    // The shortened word matches both the warning for a single entry and the summary of deleted
    // entries.
    EXPECT_EQ(test::log_count("invalid entr"), 0u);
}

}  // namespace
}  // namespace prism::pipeline
