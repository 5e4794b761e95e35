// The disc catalogue over the fixture tree on a real disc image, read through
// prism's DVD layer on this (the main) thread: the listing, the time-sliced
// scan, nested archives, hostile archives and the file providers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "port/viewer/archive_entries.h"
#include "port/viewer/catalogue.h"
#include "port/viewer/disc_files.h"
#include "prism/dvd/dvd.h"
#include "src/recomp/console/dvd/providers/virtual_file.h"
#include "src/recomp/game/viewer/model_files.h"
#include "tests/port/viewer/fixture_disc.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace recomp::viewer;

class Catalogue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir("viewer-disc");
        viewertest::writeDisc(dir_->path() / "disc.iso", disctest::makeDol(7, 0x400, 0x200));
    }
    static void TearDownTestSuite() { delete dir_; }
    void SetUp() override { ASSERT_TRUE(prism::dvd::open_disc((dir_->path() / "disc.iso").c_str())); }
    void TearDown() override { prism::dvd::shutdown(); }

    // Steps until complete (a bound keeps a broken scan from hanging the test);
    // the log lines the steps printed.
    static std::string scan(DiscCatalogue& c, double budgetMs, int* steps = nullptr) {
        testing::internal::CaptureStdout();
        int n = 0;
        while (!c.complete && n < 10000) stepCatalogue(c, budgetMs), ++n;
        if (steps) *steps = n;
        return testing::internal::GetCapturedStdout();
    }
    static const CatalogueFile* row(const DiscCatalogue& c, const std::string& path) {
        for (const CatalogueFile& f : c.catalogue)
            if (f.path == path) return &f;
        return nullptr;
    }
    static std::vector<std::string> names(const CatalogueFile* f) {
        std::vector<std::string> out;
        if (f)
            for (const CatalogueModel& m : f->models) out.push_back(m.name);
        return out;
    }

    static test_support::TempDir* dir_;
};
test_support::TempDir* Catalogue::dir_ = nullptr;

TEST_F(Catalogue, ListsByExtensionInAnyCaseToDepthSixWithoutCvs) {
    DiscCatalogue c;
    testing::internal::CaptureStdout();
    stepCatalogue(c, 1000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(c.listed);
    EXPECT_EQ(c.next, 0u) << "the listing step examines nothing";
    EXPECT_EQ(out, "");
    const std::vector<std::string> expected = {
        "/Caps/MODEL.MDL",   "/Caps/ROOM.ARC",    "/Chara/olloe.arc",     "/Deep/a/b/c/d/e/six.bmd",
        "/Ghost/teresa.arc", "/Hostile/bomb.szp", "/Hostile/corrupt.szp", "/Hostile/fanout.arc",
        "/Hostile/huge.szp", "/Hostile/many.arc", "/Kinopio/kinopio.arc", "/Misc/notes.bin",
        "/Nest/folders.arc", "/Nest/nest.arc",    "/Plain/plain.bdl",     "/Sel/anims.arc",
        "/Sel/furn.arc",     "/Sel/j3d.arc",      "/Sel/joint.arc",       "/Sel/pair.arc",
    };
    EXPECT_EQ(c.files, expected);
}

TEST_F(Catalogue, ScansFilesIntoModelsAndLogsTheEndOnce) {
    DiscCatalogue c;
    int steps = 0;
    const std::string out = scan(c, 0, &steps);
    // Budget 0: the listing, then one file a step, then the step that finds none left.
    EXPECT_EQ(steps, int(c.files.size()) + 2);
    const std::string line = "[viewer] catalogue: " + std::to_string(c.modelCount) + " models in " +
                             std::to_string(c.catalogue.size()) + " of 20 disc files\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find("[viewer] catalogue: ", out.find(line) + 1), std::string::npos) << "once: " << out;
    testing::internal::CaptureStdout();
    stepCatalogue(c, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "complete: nothing more";

    // A plain model file is one unnamed model; the disc's capitals pass the
    // listing, a member's ".BIN" is no bin model.
    EXPECT_EQ(names(row(c, "/Caps/MODEL.MDL")), std::vector<std::string>{""});
    EXPECT_EQ(row(c, "/Caps/MODEL.MDL")->models[0].kind, kMdl);
    EXPECT_EQ(row(c, "/Caps/ROOM.ARC"), nullptr);
    EXPECT_EQ(names(row(c, "/Plain/plain.bdl")), std::vector<std::string>{""});
    EXPECT_EQ(row(c, "/Misc/notes.bin"), nullptr);
    EXPECT_EQ(names(row(c, "/Kinopio/kinopio.arc")), std::vector<std::string>{"kinopio.bmd"});
    // Nested archives (some compressed) are opened down to the fourth level;
    // the archive inside that one stays a plain member.
    EXPECT_EQ(names(row(c, "/Nest/nest.arc")),
              (std::vector<std::string>{"m0.bmd", "l1.arc/m1.bmd", "l1.arc/l2.arc/m2.bmd",
                                        "l1.arc/l2.arc/l3.arc/m3.bmd", "l1.arc/l2.arc/l3.arc/l4.arc/m4.bmd"}));
    // Folders 16 deep are read, the 17th is not; a folder is expanded where
    // it stands, before the files after it.
    EXPECT_EQ(names(row(c, "/Nest/folders.arc")),
              (std::vector<std::string>{"f1/f2/f3/f4/f5/f6/f7/f8/f9/f10/f11/f12/f13/f14/f15/at15.bmd",
                                        "f1/f2/f3/f4/f5/f6/f7/f8/f9/f10/f11/at11.bmd", "f1/f2/f3/f4/f5/f6/f7/at7.bmd",
                                        "f1/f2/f3/at3.bmd"}));
    EXPECT_EQ(row(c, "/Sel/anims.arc"), nullptr) << "only animations";
    int total = 0;
    for (const CatalogueFile& f : c.catalogue) total += int(f.models.size());
    EXPECT_EQ(total, c.modelCount);
    EXPECT_TRUE(std::is_sorted(c.catalogue.begin(), c.catalogue.end(),
                               [](const CatalogueFile& a, const CatalogueFile& b) { return a.path < b.path; }));
}

TEST_F(Catalogue, HostileArchivesFinishAtOnceWithALine) {
    DiscCatalogue c;
    const auto start = std::chrono::steady_clock::now();
    const std::string out = scan(c, 1000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0) << "a bound for a hang, not a speed goal";
    // Folders that list the next one ten times over (and the root again):
    // each read once, so each model once.
    const CatalogueFile* fan = row(c, "/Hostile/fanout.arc");
    ASSERT_NE(fan, nullptr);
    EXPECT_EQ(fan->models.size(), 16u);
    EXPECT_NE(out.find("[viewer] catalogue: /Hostile/fanout.arc: folders of its archive are listed more than once; "
                       "each was read once\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[viewer] catalogue: /Hostile/many.arc: more than 65536 members; the rest was not read\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[viewer] catalogue: /Hostile/huge.szp: compressed data states 4294967295 unpacked bytes, "
                       "more than the 8388608 left to this file\n"),
              std::string::npos)
        << out;
    // Ten members of 2 MiB each in a file of a few kilobytes: three fit the
    // 8 MiB the file may unpack to.
    EXPECT_NE(
        out.find(
            "[viewer] catalogue: /Hostile/bomb.szp: compressed data states 2097152 unpacked bytes, more than the "),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("corrupt.szp"), std::string::npos) << "corrupt data says nothing: " << out;
}

TEST_F(Catalogue, BombEntriesAndTheBudget) {
    std::string problem;
    const std::vector<ArchiveEntry> entries = archiveEntries(readDiscFile("/Hostile/bomb.szp"), &problem);
    ASSERT_EQ(entries.size(), 10u);
    std::size_t whole = 0, empty = 0, unpacked = 0;
    for (const ArchiveEntry& e : entries) {
        whole += e.bytes.size() == (2u << 20);
        empty += e.bytes.empty();
        unpacked += e.bytes.size();
    }
    EXPECT_EQ(whole, 3u);
    EXPECT_EQ(empty, 7u);
    EXPECT_LE(unpacked, unpackBudget(readDiscFile("/Hostile/bomb.szp").size()));
    EXPECT_EQ(unpackBudget(1000), 8u << 20);
    EXPECT_EQ(unpackBudget(1u << 20), 64u << 20);
    EXPECT_EQ(unpackBudget(100u << 20), 256u << 20);
}

TEST_F(Catalogue, GhostPathsMarkRows) {
    DiscCatalogue c;
    c.ghostPaths = {"/Ghost/teresa.arc", "/Nowhere/x.arc"};
    scan(c, 1000);
    for (const CatalogueFile& f : c.catalogue) EXPECT_EQ(f.ghost, f.path == "/Ghost/teresa.arc") << f.path;
}

// A provider that serves one disc path: the catalogue reads what the game
// would read, not the disc's own file.
TEST_F(Catalogue, ReadsThroughTheFileProviders) {
    static const Bytes replaced = [] {
        Bytes b(160, 0);
        b[0] = 0x04, b[1] = 0xB4;
        return b;
    }();
    recomp::dvd::VirtualFileProvider p;
    p.open = [](const char* path) { return std::string(path) == "/Sel/anims.arc" ? 0x30000001 : -1; };
    p.isId = [](recomp::dvd::VirtualFileId id) { return id == 0x30000001; };
    p.size = [](recomp::dvd::VirtualFileId) { return std::uint32_t(replaced.size()); };
    p.read = [](recomp::dvd::VirtualFileId, void* dst, std::uint32_t length, std::uint32_t offset) {
        if (std::uint64_t(offset) + length > replaced.size()) return -1;
        std::memcpy(dst, replaced.data() + offset, length);
        return int32_t(length);
    };
    recomp::dvd::setVirtualFileProvider(recomp::dvd::ProviderSlot::LooseFiles, &p);
    EXPECT_EQ(readDiscFile("/Sel/anims.arc"), replaced);
    EXPECT_FALSE(readDiscFile("/Sel/pair.arc").empty()) << "others from the disc";
    EXPECT_TRUE(readDiscFile("/Sel/none.arc").empty());
    DiscCatalogue c;
    scan(c, 1000);
    recomp::dvd::setVirtualFileProvider(recomp::dvd::ProviderSlot::LooseFiles, nullptr);
    EXPECT_EQ(names(row(c, "/Sel/anims.arc")), std::vector<std::string>{""}) << "now a plain mdl model";
}

}  // namespace
